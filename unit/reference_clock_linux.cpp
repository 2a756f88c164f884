// The PC's clock on Linux: the kernel's clock discipline, read with
// adjtimex() (the call changes nothing when asked for nothing). The kernel
// counts the clock's maximum error up by 500 µs every second it hears from no
// time source, and takes the clock for unsynchronised (STA_UNSYNC) once that
// reaches 16 s; a time daemon keeps it low. As timedatectl ("System clock
// synchronized"), the clock counts as synchronised while the maximum error
// is below 16 s, whatever STA_UNSYNC says (a daemon may set it only to keep
// the kernel from writing the hardware clock); the estimated error is the
// kernel's.
#include "unit/reference_clock.h"

#include <sys/timex.h>

namespace {

constexpr long kUnsynchronisedError = 16000000; // µs, the kernel's NTP_PHASE_LIMIT bound

} // namespace

ReferenceClock readSystemReferenceClock() {
    struct timex state {};
    state.modes = 0; // read only
    if (::adjtimex(&state) < 0)
        return {ClockSync::unknown, -1};
    if (state.maxerror >= kUnsynchronisedError)
        return {ClockSync::notSynchronised, -1};
    return {ClockSync::synchronised, state.esterror >= 0 ? static_cast<long long>(state.esterror) : -1};
}
