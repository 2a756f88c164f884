#pragma once

// Fleet mode: a batch run that works on several units at once, on libcurl's
// multi interface, on the calling thread. Every unit gets a transfer handle of
// its own (so its cookies stay its own) and the same requests, with the same
// bytes, in the same order and with the same time-outs as in the one-at-a-time
// run; its log text is held until every unit before it in the list is done,
// then written whole, so the log reads as a one-at-a-time run of the same
// outcomes. Logged-in units wait for the PC clock to start a new second and
// then send it, so their clocks end within milliseconds of the PC's.

#include <string>

#include "base/log_sink.h"
#include "base/progress.h"
#include "nodes/node_params.h"
#include "unit/batch.h"

/// The settings key of fleet mode in data/config.ini: "Parallel=".
extern const char* const kParallelKey;

/// The most units a run works on at once.
constexpr int kMaxParallel = 64;

/// The number of units to work on at once for the text of the Parallel=
/// setting: an empty text (no setting), 0 and 1 give 1, the one-at-a-time
/// run; a number above kMaxParallel gives kMaxParallel, and a text that is
/// not a number gives 1; both are said in `log`.
int parallelUnits(const std::string& setting, LogSink& log);

/// syncNodes for `parallel` > 1 units at once.
void syncFleet(NodeList& list, SyncCounters& counters, LogSink& log, ProgressSink& progress, int parallel);

/// checkNodes for `parallel` > 1 units at once; true when Cancel ended it.
bool checkFleet(NodeList& list, LogSink& log, ProgressSink& progress, int parallel);
