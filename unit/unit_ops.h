#pragma once

// The texts of the unit API's requests, and what the program reads from and
// shows of their replies.

#include <optional>
#include <string>

/// The set-time request text for `seconds` (UTC seconds since 1970).
std::string setTimeText(long long seconds);

/// The request texts of the real-time clock write and the time check.
extern const char* const kRtcText;     // json={"cmd":"sys2hwclock"}
extern const char* const kNtpListText; // json={"cmd":"ntplist"}

/// The difference in seconds as "[-][D дней ]HH:MM:SS".
std::string formatTimeDiff(long long seconds);

/// The unit time in an ntplist reply: the integer after the first "systime"
/// and its ":" (blanks before it skipped). Nothing when there is no
/// "systime" (`noSystime` set), no ":" after it, no digits, a negative value,
/// or one that does not fit in 64 bits.
std::optional<long long> unitTimeInReply(const std::string& reply, bool& noSystime);

/// `seconds` since 1970 as the PC's local time "%d/%m/%y %H:%M:%S"; nothing
/// when the platform cannot convert it.
std::optional<std::string> localTimeText(long long seconds);
