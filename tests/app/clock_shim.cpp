// A stand-in for the PC's clock under the real program, loaded with
// LD_PRELOAD by the program tests: this machine's kernel clock cannot be made
// synchronised (it has no time source) nor set to another year for a test.
// It answers the kernel's clock discipline calls (adjtimex, ntp_adjtime) and
// moves the wall clock (CLOCK_REALTIME, gettimeofday, time) as told by the
// environment; every other clock, and everything not told, stays the real one.
//
//   CALDRIS_FAKE_CLOCK_STATE    "synchronised:<estimated error in µs>",
//                               "unsynchronised", or "failing" (the call fails)
//   CALDRIS_FAKE_CLOCK_SECONDS  the wall clock's second (UTC) at the process's
//                               start; it runs on from there
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <sys/time.h>
#include <sys/timex.h>
#include <time.h>

namespace {

using ClockGettime = int (*)(clockid_t, struct timespec*);

ClockGettime realClockGettime() {
    static const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
    return real;
}

/// Seconds added to the real wall clock.
long long wallOffset() {
    static const long long offset = [] {
        const char* fake = std::getenv("CALDRIS_FAKE_CLOCK_SECONDS");
        if (!fake || !*fake)
            return 0LL;
        struct timespec now {};
        realClockGettime()(CLOCK_REALTIME, &now);
        return std::atoll(fake) - static_cast<long long>(now.tv_sec);
    }();
    return offset;
}

bool isWallClock(clockid_t id) {
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE;
}

} // namespace

extern "C" {

int adjtimex(struct timex* state) noexcept {
    const char* fake = std::getenv("CALDRIS_FAKE_CLOCK_STATE");
    if (!fake || !*fake) {
        using Real = int (*)(struct timex*);
        static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "adjtimex"));
        return real(state);
    }
    if (std::strcmp(fake, "failing") == 0) {
        errno = EPERM;
        return -1;
    }
    std::memset(state, 0, sizeof *state);
    if (std::strncmp(fake, "synchronised:", 13) == 0) {
        state->esterror = std::atol(fake + 13);
        state->maxerror = state->esterror * 2 + 1000;
        state->status = STA_PLL;
        return TIME_OK;
    }
    state->esterror = 16000000;
    state->maxerror = 16000000;
    state->status = STA_UNSYNC;
    return TIME_ERROR;
}

int ntp_adjtime(struct timex* state) noexcept {
    return adjtimex(state);
}

int clock_gettime(clockid_t id, struct timespec* now) noexcept {
    const int result = realClockGettime()(id, now);
    if (result == 0 && isWallClock(id))
        now->tv_sec += wallOffset();
    return result;
}

int gettimeofday(struct timeval* now, void* zone) noexcept {
    struct timespec wall {};
    if (clock_gettime(CLOCK_REALTIME, &wall) != 0)
        return -1;
    now->tv_sec = wall.tv_sec; // never null (glibc declares it so)
    now->tv_usec = wall.tv_nsec / 1000;
    if (zone)
        std::memset(zone, 0, sizeof(struct timezone));
    return 0;
}

time_t time(time_t* out) noexcept {
    struct timespec wall {};
    clock_gettime(CLOCK_REALTIME, &wall);
    if (out)
        *out = wall.tv_sec;
    return wall.tv_sec;
}
}
