#pragma once

#include <ctime>

/// `t` in the PC's local time (its time zone and daylight-saving rules);
/// false when the platform cannot convert it.
bool toLocalTime(std::time_t t, std::tm& local);
