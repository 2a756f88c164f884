#pragma once

#include <optional>
#include <string>

#include <curl/curl.h>

#include "base/log_sink.h"
#include "nodes/node_params.h"

/// The set-time request text for `seconds` (UTC seconds since 1970).
std::string setTimeText(long long seconds);

/// The request texts of the real-time clock write and the time check.
extern const char* const kRtcText;     // json={"cmd":"sys2hwclock"}
extern const char* const kNtpListText; // json={"cmd":"ntplist"}

// The per-unit operations one by one, each a conversation (unit/conversation.h)
// driven on `handle`, its log text appended to `log` whole.

/// Logs in to the unit and sends it the PC's clock (read once, after the
/// login, and rounded to the nearest second). True only when the set-time
/// command was delivered.
bool syncNodeTime(NodeParams node, CURL* handle, LogSink& log);

/// Logs in again and asks the unit to copy its system time into its real-time
/// clock. True when the command was delivered.
bool writeNodeRtc(CURL* handle, const NodeParams& node, LogSink& log);

/// Reads the unit's clock with ntplist; on success writes checkTime, unitTime
/// and timeDiff of `node` and returns true. On any failure the three fields
/// keep what they held.
bool checkNodeTime(CURL* handle, NodeParams& node, LogSink& log);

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
