#pragma once

#include <functional>

/// The PC's clock as whole seconds since 1970-01-01 00:00:00 UTC.
long long pcClockSeconds();

/// Makes pcClockSeconds() return what `clock` returns (tests); an empty
/// function restores the system clock.
void overridePcClock(std::function<long long()> clock);
