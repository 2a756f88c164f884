#pragma once

// The synchronisation and the check, written once for every caller: the
// window's Synchronize and Check, the unattended run on the console and in
// the window. Each takes the unit list and the options, does the whole job
// (the PC clock, the batch, the read-back and its judgement, the clock
// history, the summary block in the log) and returns one result per unit.
// The callers only show it: a progress display, the tree's columns and
// marks, the notification.
//
//   RunOptions options;                 // one at a time, no read-back
//   options.readBack = ReadBack::afterAll;
//   RunResult run = synchroniseUnits(list, options, log, progress);
//   show(run.notification);             // list: the times read back

#include <functional>
#include <string>

#include "base/log_sink.h"
#include "base/progress.h"
#include "nodes/node_params.h"
#include "unit/clock_health.h"
#include "unit/reference_clock.h"
#include "unit/run_result.h"

/// SetTolerance= when the settings do not say, in milliseconds.
constexpr long long kDefaultSetToleranceMs = 100;

/// When a synchronisation reads the units' time back.
enum class ReadBack {
    none,      ///< not at all: the time is set, and copied into the real-time clock
    afterEach, ///< each unit right after its RTC write, in its own conversation (VerifyAfterSet=1)
    afterAll,  ///< once every unit was set, as a check of the units the run finished (the window)
};

/// What a run is asked to do besides its list.
struct RunOptions {
    int parallel = 1;                   ///< units worked on at once (fleet mode above 1)
    ReadBack readBack = ReadBack::none; ///< how set units are read back
    /// RequireSyncedClock=1: set no unit from a clock that is not synchronised.
    bool requireSyncedClock = false;
    /// Asked, when the PC clock is not synchronised (and that does not stop
    /// the run), whether to set the units from it all the same; without it
    /// the run warns and goes on.
    std::function<bool(const ClockCheck&)> confirmClock;
    /// ReadBeforeSet=1: each unit's clock is read just before its time is set.
    bool readBeforeSet = false;
    /// PreciseReadings=1: every reading is a precise one (unit/precise_reading.h).
    bool precise = false;
    /// SetTolerance=: with precise readings and a read-back, a unit not
    /// proven within this many milliseconds of the PC is set once more, at
    /// a second's start, and read again.
    long long setToleranceMs = kDefaultSetToleranceMs;
    double driftAlarm = kDefaultDriftAlarm; ///< DriftAlarm=: the clock history's threshold of a fast clock
    std::string notices;                    ///< what the settings say of their own values, logged first
    /// The folder of the clock history (dataFolder() in the program); empty
    /// keeps none.
    std::string historyFolder;
    /// Asked before the read-back of ReadBack::afterAll: false leaves it out
    /// (the window is being closed).
    std::function<bool()> goOn;
    /// What went wrong with the caller's own record of the run (the run log),
    /// as a line of the summary (narrow text); empty while nothing did.
    std::function<std::string()> recordProblem;
};

/// The summary notification's text for a synchronisation (narrow):
/// "Успешно синхронизированно <succeeded> из <total> узлов".
std::string syncSummaryText(int total, int succeeded);

/// Sets the clock of every unit of `list` (a checked-node list, or the whole
/// node list), as `options` say: first the PC clock is checked (a clock
/// whose date cannot be right, or one not synchronised where that is
/// required or the user declined it, sets no unit); then the units are set
/// (syncNodes), read back and judged where asked, the clock history
/// appended, and the summary block written to `log`, standard output
/// included in the log meanwhile. Units read back have their time texts
/// written into `list`. `progress` is opened once per pass over the units.
RunResult synchroniseUnits(NodeList& list, const RunOptions& options, LogSink& log, ProgressSink& progress);

/// Reads the clock of every unit of `list` (checkNodes, the time texts
/// written into `list`), appends the readings to the clock history and
/// writes the summary block to `log`. Only `parallel`, `precise`, `notices`
/// and `historyFolder` of `options` apply.
RunResult checkUnits(NodeList& list, const RunOptions& options, LogSink& log, ProgressSink& progress);
