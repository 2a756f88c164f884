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
#include "unit/sync_counters.h"
#include "unit/unit_outcome.h"

/// What a run did with its units.
enum class RunKind {
    synchronisation, ///< Synchronize and the unattended run: set the time
    check,           ///< Check: read the time
};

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

/// What the summary of one run says.
struct RunSummary {
    RunKind kind = RunKind::synchronisation;
    /// Each unit's outcome, in list order (groups one after the other).
    std::vector<UnitOutcome> outcomes;
    /// Why no unit was contacted, when none was on purpose (the PC's clock):
    /// narrow text without a line end; empty when the run ran.
    std::string notRun;
    /// Further lines before the notification's text, each narrow text
    /// without a line end. Other parts of the program add theirs here (a run
    /// log that could not be written; the units that need attention).
    std::vector<std::string> notes;
    /// The summary notification's text, the block's last line; empty where no
    /// notification is shown (Check).
    std::string notification;
};

/// The summary block as narrow text, each line ending in "\n".
std::string summaryBlock(const NodeList& list, const RunSummary& summary);

/// After Synchronize has read its units back (`check`, over
/// finishedUnits(list, sync)): each unit whose time was set but whose clock
/// the read-back found more than kSetTolerance seconds off the PC's is named
/// in `log`, with its difference, as not set. Returns the synchronisation's
/// outcomes with those units as UnitOutcome::timeNotConfirmed.
std::vector<UnitOutcome> confirmByReadBack(const NodeList& list, const SyncCounters& sync,
                                           const RunOutcomes& check, LogSink& log);
