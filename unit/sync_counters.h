#pragma once

#include <vector>

#include "unit/unit_outcome.h"

/// Counts of one synchronisation run, taken from its units' outcomes.
struct SyncCounters {
    int total = 0;          ///< units tried
    int succeeded = 0;      ///< units whose set-time command was delivered
    bool cancelled = false; ///< Cancel ended the run before its end
    /// For each unit of the list, in order: whether the run finished it (every
    /// unit, unless Cancel ended the run).
    std::vector<bool> finished;
    /// For each unit of the list, in order: how its conversation ended.
    std::vector<UnitOutcome> outcomes;
    /// For each unit of the list, in order: what its clock showed (the clock history).
    std::vector<UnitClock> clocks;
    /// The units the clock history flags after the run (the unattended run's summary).
    int needingAttention = 0;

    /// Adds a run's outcomes: the counts grow, the rest is replaced.
    void add(const RunOutcomes& run) {
        cancelled = run.cancelled;
        outcomes = run.units;
        clocks = run.clocks;
        finished.clear();
        for (const UnitOutcome outcome : run.units) {
            total += wasStarted(outcome);
            succeeded += timeWasSet(outcome);
            finished.push_back(ranToItsEnd(outcome));
        }
    }
};
