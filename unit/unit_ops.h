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

// The pieces of the per-unit operations below, shared with the fleet run,
// which makes the same requests on a handle of each unit's own.

/// The heading of a synchronisation: the unit's name and "\n".
std::string syncHeading(const NodeParams& node);
/// The heading of the RTC write and of the time check: name, " ", ip, "\n".
std::string unitHeading(const NodeParams& node);
/// For a unit whose stored password could not be unprotected: logs why it is
/// skipped and answers true. Such a unit is never contacted.
bool skipForUnreadablePassword(const NodeParams& node, LogSink& log);
/// Logs the outcome of the set-time command; answers `delivered`.
bool logSetTime(bool delivered, const std::string& reply, LogSink& log);
/// Logs the outcome of the RTC write command; answers `delivered`.
bool logRtcWrite(bool delivered, LogSink& log);
/// Logs the outcome of the ntplist command and, when the reply holds a
/// readable time, fills checkTime, unitTime and timeDiff of `node` (the PC
/// clock is read now); true when it did.
bool takeCheckReply(bool delivered, const std::string& reply, NodeParams& node, LogSink& log);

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
