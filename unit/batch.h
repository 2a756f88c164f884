#pragma once

#include "base/log_sink.h"
#include "base/progress.h"
#include "nodes/node_params.h"

/// Counts of one synchronisation run.
struct SyncCounters {
    int total = 0;     ///< units tried
    int succeeded = 0; ///< units whose set-time command was delivered
};

/// Sets the clock of every unit of a checked-node list, group by group, and
/// copies it into each unit's real-time clock; logs to `log`, shows
/// `progress`, and only increments `counters`.
void syncNodes(NodeList list, SyncCounters& counters, LogSink& log, ProgressSink& progress);

/// Reads the clock of every unit of `list` and fills its unitTime, checkTime
/// and timeDiff in place.
void checkNodes(LogSink& log, ProgressSink& progress, NodeList& list);
