#pragma once

#include "base/log_sink.h"
#include "base/progress.h"
#include "nodes/node_params.h"

/// Counts of one synchronisation run.
struct SyncCounters {
    int total = 0;          ///< units tried
    int succeeded = 0;      ///< units whose set-time command was delivered
    bool cancelled = false; ///< Cancel ended the run: only the first `total` units of the list were tried
};

/// Sets the clock of every unit of a checked-node list, group by group, and
/// copies it into each unit's real-time clock; logs to `log`, shows
/// `progress`, and only increments `counters`. Cancel, noticed between
/// units, ends the whole run: no later unit is contacted and no later group
/// heading written.
void syncNodes(NodeList list, SyncCounters& counters, LogSink& log, ProgressSink& progress);

/// Reads the clock of every unit of `list` and fills its unitTime, checkTime
/// and timeDiff in place; Cancel ends it as it ends syncNodes.
void checkNodes(LogSink& log, ProgressSink& progress, NodeList& list);

/// The groups and units of `list` up to and including its first `units`
/// units, in order (the part of the list a cancelled run reached).
NodeList firstUnits(const NodeList& list, int units);
