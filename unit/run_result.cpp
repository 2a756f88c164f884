/*
 * Settles what a run concludes about each unit and counts the results. judgedSet() merges the
 * outcome of setting a unit's time with that of its read-back, while started() and done() count
 * from the stored outcomes. unitsNotReached() and nodeOf() rely on the same group and index
 * positions in the run's list.
 */
#include "unit/run_result.h"

#include <cstdlib>

UnitOutcome judgedSet(UnitOutcome set, std::optional<UnitOutcome> read,
                      const std::optional<TimeReading>& reading) {
    if (!timeWasSet(set))
        return set;
    // A read-back that Cancel cut short, or never started, tells nothing.
    if (!read || *read == UnitOutcome::notReached || *read == UnitOutcome::interrupted)
        return set;
    // A read-back that ran but failed overrides a successful set, since nothing then proves the
    // unit's time.
    if (*read != UnitOutcome::checked || !reading)
        return UnitOutcome::timeNotConfirmed;
    const long long difference = reading->pcSeconds - reading->unitSeconds;
    // The sign is dropped, so a unit ahead or behind is treated alike, and a difference equal to
    // kSetTolerance still keeps `set`.
    return std::llabs(difference) <= kSetTolerance ? set : UnitOutcome::timeNotConfirmed;
}

int RunResult::started() const {
    int count = 0;
    for (const UnitResult& unit : units)
        count += wasStarted(unit.outcome);
    return count;
}

int RunResult::done() const {
    int count = 0;
    for (const UnitResult& unit : units)
        count += kind == RunKind::synchronisation ? timeWasSet(unit.outcome)
                                                  : unit.outcome == UnitOutcome::checked;
    return count;
}

std::vector<UnitResult> unitsNotReached(const NodeList& list) {
    std::vector<UnitResult> units;
    for (size_t group = 0; group < list.size(); ++group)
        for (size_t index = 0; index < list[group].nodes.size(); ++index) {
            UnitResult unit;
            unit.group = group;
            unit.index = index;
            unit.id = list[group].nodes[index].id;
            units.push_back(unit);
        }
    return units;
}

// The positions are not checked, so `list` must have the order it had when the result was made.
// The reference points into `list` and lasts no longer than that record.
const NodeParams& nodeOf(const NodeList& list, const UnitResult& unit) {
    return list[unit.group].nodes[unit.index];
}
