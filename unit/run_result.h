#pragma once

// What a run found of each unit of its list: one record per unit, in list
// order, which everything shown of the run is taken from: the summary block
// and the notification, the tree's time columns and marks, the clock history.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nodes/node_params.h"
#include "unit/unit_outcome.h"

/// What a run did with its units.
enum class RunKind {
    synchronisation, ///< Synchronize and the unattended run: set the time
    check,           ///< Check: read the time
};

/// One unit of a run.
struct UnitResult {
    size_t group = 0;     ///< its group's place in the run's list
    size_t index = 0;     ///< its place in that group
    std::uint64_t id = 0; ///< the record's id (NodeParams::id), 0 outside the tree
    /// What the run concluded: for a synchronisation, how setting its time
    /// ended as judged with its read-back (judgedSet); for a check, how
    /// reading it ended.
    UnitOutcome outcome = UnitOutcome::notReached;
    /// How reading its time ended (Check, or the read-back after a set);
    /// nothing when the run did not read it.
    std::optional<UnitOutcome> readOutcome;
    /// The second its delivered set-time request carried (the last one,
    /// where its time was set again at a second's start).
    std::optional<long long> sentSecond;
    /// Its clock as read, with the PC's clock at the reply: the Check, or the
    /// read-back after the set (the last one, where it was set again).
    std::optional<TimeReading> reading;
    /// How reading its clock just before its time was set ended
    /// (ReadBeforeSet=1); nothing where it was not read before.
    std::optional<UnitOutcome> beforeOutcome;
    /// Its clock as read just before its time was set.
    std::optional<TimeReading> before;
    /// Its time was set once more at a second's start, its first read-back
    /// not proving it within the tolerance (PreciseReadings=1).
    bool setAgain = false;

    /// Whether the run read its time: its time columns show what it found.
    bool read() const { return reading.has_value(); }
};

/// A whole run: each unit's result, in list order (groups one after the other).
struct RunResult {
    RunKind kind = RunKind::synchronisation;
    /// Cancel (or the window's closing) ended the run before its end.
    bool cancelled = false;
    std::vector<UnitResult> units;
    /// Why no unit was contacted, when none was on purpose (the PC's clock):
    /// narrow text without a line end; empty when the run ran.
    std::string notRun;
    /// The user chose not to set units from a PC clock that is not
    /// synchronised: nothing was done and nothing is summed up.
    bool declined = false;
    /// The units the clock history flags after the run.
    int needingAttention = 0;
    /// The summary notification's text (narrow); empty for a check.
    std::string notification;
    /// Why the run's events are not in the clock history, as narrow text
    /// naming the file and the reason; empty when they are.
    std::string historyProblem;

    /// The units the run contacted (the notification's total).
    int started() const;
    /// The units whose time was set (a synchronisation) or read (a check).
    int done() const;
};

/// The results of a run over `list` that reached no unit: each unit not reached.
std::vector<UnitResult> unitsNotReached(const NodeList& list);

/// The unit record a result is about, in the run's `list`.
const NodeParams& nodeOf(const NodeList& list, const UnitResult& unit);
