#pragma once

#include <functional>

/// The PC's clock in microseconds since 1970-01-01 00:00:00 UTC.
long long pcClockMicroseconds();

/// The PC's clock as whole seconds since 1970-01-01 00:00:00 UTC (the
/// fraction dropped).
long long pcClockSeconds();

/// The PC's clock rounded to the nearest whole second: x.49 gives x, x.5
/// gives x + 1.
long long pcClockRoundedSeconds();

/// Makes the PC clock read what `microseconds` returns (tests); an empty
/// function restores the system clock.
void overridePcClock(std::function<long long()> microseconds);
