#pragma once

// The block each run ends with, in the log pane, on the console and in the
// run log: how many units were set (or read) out of how many, the units that
// failed grouped by reason with their group, and the summary notification's
// text. Built from the run's list and its units' outcomes.

#include <optional>
#include <string>
#include <vector>

#include "base/log_sink.h"
#include "nodes/node_params.h"
#include "unit/run_result.h"
#include "unit/unit_outcome.h"

/// Why a unit failed, as the summary groups the units.
enum class FailureReason {
    unreachable,        ///< the login failed
    noAnswer,           ///< a command went unanswered
    refused,            ///< the unit answered with an HTTP error status
    wrongReply,         ///< the time in its reply could not be read
    passwordUnreadable, ///< its stored password could not be unprotected: never contacted
    rtcNotWritten,      ///< its time was set, but not copied into its real-time clock
    notConfirmed,       ///< its time was sent, but reading it back found it not set
    pastLastSecond,     ///< no time was sent: the second to send was past the last a unit can read back
    notReached,         ///< Cancel ended the run before it, or during it
};

/// The group a unit's outcome falls under; nothing for a unit that did what
/// the run asked of it.
std::optional<FailureReason> failureReason(UnitOutcome outcome);

/// The summary block of `run` over its `list` as narrow text, each line
/// ending in "\n": how many units were set (or read) out of how many, the
/// units that failed grouped by reason, then `notes` (further lines without
/// their line end: a record of the run that could not be written, the units
/// that need attention) and the notification's text.
std::string summaryBlock(const NodeList& list, const RunResult& run,
                         const std::vector<std::string>& notes = {});
