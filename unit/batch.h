#pragma once

#include <vector>

#include "base/log_sink.h"
#include "base/progress.h"
#include "nodes/node_params.h"

/// Counts of one synchronisation run.
struct SyncCounters {
    int total = 0;          ///< units tried
    int succeeded = 0;      ///< units whose set-time command was delivered
    bool cancelled = false; ///< Cancel ended the run before its end
    /// For each unit of the list, in order: whether the run finished it (every
    /// unit, unless Cancel ended the run).
    std::vector<bool> finished;
};

/// Sets the clock of every unit of a checked-node list, group by group, and
/// copies it into each unit's real-time clock; logs to `log` (each unit's
/// text in one piece), shows `progress`, and only increments the counts of
/// `counters`. Cancel, noticed between units, ends the whole run: no later
/// unit is contacted and no later group heading written. With `parallel`
/// above 1 it works on that many units at once (fleet mode).
void syncNodes(NodeList list, SyncCounters& counters, LogSink& log, ProgressSink& progress, int parallel = 1);

/// Reads the clock of every unit of `list` and fills its unitTime, checkTime
/// and timeDiff in place; Cancel and `parallel` as for syncNodes.
void checkNodes(LogSink& log, ProgressSink& progress, NodeList& list, int parallel = 1);

/// The groups and units of `list` that a synchronisation finished, in order
/// (all of them unless it was cancelled); groups left without units are left
/// out.
NodeList finishedUnits(const NodeList& list, const SyncCounters& counters);
