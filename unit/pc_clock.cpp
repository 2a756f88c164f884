#include "unit/pc_clock.h"

#include <ctime>
#include <utility>

namespace {

std::function<long long()>& clockOverride() {
    static std::function<long long()> clock;
    return clock;
}

} // namespace

long long pcClockSeconds() {
    if (clockOverride())
        return clockOverride()();
    // time() counts UTC seconds; time_t is 64 bits wide on every supported build.
    return static_cast<long long>(std::time(nullptr));
}

void overridePcClock(std::function<long long()> clock) {
    clockOverride() = std::move(clock);
}
