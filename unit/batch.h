#pragma once

#include "base/log_sink.h"
#include "base/progress.h"
#include "nodes/node_params.h"
#include "unit/conversation.h"
#include "unit/run_result.h"

/// The most units a run works on at once.
constexpr int kMaxParallel = 64;

/// Sets the clock of every unit of a checked-node list, group by group, and
/// copies it into each unit's real-time clock; logs to `log` (each unit's
/// text in one piece) and shows `progress`. Cancel, noticed between units,
/// ends the whole run: no later unit is contacted and no later group heading
/// written. With `parallel` above 1 it works on that many units at once
/// (fleet mode). With `readBack`, each unit whose time was set is read back
/// after its RTC write (VerifyAfterSet=1), and judged by it (judgedSet).
/// `reading` adds a reading before each set and makes every reading a
/// precise one (its plan chosen here for one at a time or fleet mode).
/// Returns each unit's result.
RunResult syncNodes(NodeList list, LogSink& log, ProgressSink& progress, int parallel = 1,
                    bool readBack = false, const ReadingOptions& reading = {});

/// Reads the clock of every unit of `list` and fills its unitTime, checkTime
/// and timeDiff in place; Cancel, `parallel` and `reading` as for
/// syncNodes. Returns each unit's result.
RunResult checkNodes(LogSink& log, ProgressSink& progress, NodeList& list, int parallel = 1,
                     const ReadingOptions& reading = {});

/// The groups and units of `list` that a run finished (`run`), in order
/// (all of them unless it was cancelled); groups left without units are left
/// out.
NodeList finishedUnits(const NodeList& list, const RunResult& run);
