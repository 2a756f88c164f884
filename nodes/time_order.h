#pragma once

#include <optional>
#include <string>

/// The difference a time check wrote into `timeDiff` ("00:00:05",
/// "-00:01:30", "2 дней 03:00:00"; narrow text), in seconds; nothing for any
/// other text, an empty one among them.
std::optional<long long> timeDiffSeconds(const std::string& text);

/// A time text of a time check ("dd/mm/yy HH:MM:SS", as `checkTime` and
/// `unitTime` hold it) as a number that orders as the instants do: two-digit
/// years from 70 are taken as 19yy, the others as 20yy. Nothing for any other
/// text, an empty one among them.
std::optional<long long> timeTextOrder(const std::string& text);
