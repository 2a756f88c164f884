#pragma once

#include "base/log_sink.h"
#include "base/progress.h"
#include "nodes/node_params.h"
#include "unit/sync_counters.h"
#include "unit/unit_outcome.h"

/// The most units a run works on at once.
constexpr int kMaxParallel = 64;

/// Sets the clock of every unit of a checked-node list, group by group, and
/// copies it into each unit's real-time clock; logs to `log` (each unit's
/// text in one piece), shows `progress`, and only increments the counts of
/// `counters` (its outcomes and `finished` are replaced). Cancel, noticed
/// between units, ends the whole run: no later unit is contacted and no later
/// group heading written. With `parallel` above 1 it works on that many units
/// at once (fleet mode). With `readBack`, each unit whose time was set is
/// read back after its RTC write (VerifyAfterSet=1): one found more than
/// kSetTolerance seconds off, or unreadable, counts as not set.
void syncNodes(NodeList list, SyncCounters& counters, LogSink& log, ProgressSink& progress, int parallel = 1,
               bool readBack = false);

/// Reads the clock of every unit of `list` and fills its unitTime, checkTime
/// and timeDiff in place; Cancel and `parallel` as for syncNodes. Returns
/// each unit's outcome.
RunOutcomes checkNodes(LogSink& log, ProgressSink& progress, NodeList& list, int parallel = 1);

/// The groups and units of `list` that a synchronisation finished, in order
/// (all of them unless it was cancelled); groups left without units are left
/// out.
NodeList finishedUnits(const NodeList& list, const SyncCounters& counters);
