#include "unit/pc_clock.h"

#include <chrono>
#include <utility>

namespace {

constexpr long long kMicroseconds = 1000000;

std::function<long long()>& clockOverride() {
    static std::function<long long()> clock;
    return clock;
}

// Division rounding towards minus infinity (an instant before 1970 too).
long long floorDiv(long long a, long long b) {
    const long long q = a / b;
    return q * b > a ? q - 1 : q;
}

} // namespace

long long pcClockMicroseconds() {
    if (clockOverride())
        return clockOverride()();
    // The system clock counts UTC time since 1970 on every supported platform.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

long long pcClockSeconds() {
    return floorDiv(pcClockMicroseconds(), kMicroseconds);
}

long long pcClockRoundedSeconds() {
    return floorDiv(pcClockMicroseconds() + kMicroseconds / 2, kMicroseconds);
}

void overridePcClock(std::function<long long()> microseconds) {
    clockOverride() = std::move(microseconds);
}
