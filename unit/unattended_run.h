#pragma once

#include <cstdio>
#include <string>
#include <thread>

#include "base/log_sink.h"
#include "base/progress.h"
#include "nodes/node_params.h"
#include "unit/batch.h"
#include "unit/clock_health.h"

/// The summary of a synchronisation as narrow text:
/// "Успешно синхронизированно <succeeded> из <total> узлов".
std::string syncSummaryText(int total, int succeeded);

/// Name of the unattended run's log file in the data folder, and of the older
/// file it is moved to when it grows past kRunLogLimit bytes.
extern const char* const kRunLogName;
extern const char* const kRunLogOldName;
constexpr long long kRunLogLimit = 1024 * 1024;

/// The unattended run's log file, dataFolder()/unattended.log: every run adds
/// a heading line with its local start date and time, then its log text,
/// written as UTF-8 with control bytes shown escaped (escapeControls); only
/// this user may read it. A file that has reached kRunLogLimit is first renamed
/// to unattended.log.1 (replacing the older one), made this user's alone too.
/// Only a regular file is written: a link planted in its place is not
/// followed, and a folder, pipe or device is refused. Failing to open or
/// write it never disturbs the run: problem() then says so.
class RunLogFile final : public LogSink {
public:
    explicit RunLogFile(const std::string& folder);
    ~RunLogFile() override;
    RunLogFile(const RunLogFile&) = delete;
    RunLogFile& operator=(const RunLogFile&) = delete;

    void append(const std::string& text) override;

    /// Why the file could not be opened, or the last text could not be
    /// written, as narrow text naming its path and the reason; empty while
    /// everything reached it.
    const std::string& problem() const { return problem_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string problem_;
};

/// What the settings file says of the unattended run.
struct UnattendedOptions {
    int parallel = 1;                ///< units worked on at once (fleet mode above 1)
    bool readBack = false;           ///< VerifyAfterSet=1: read each set unit's time back
    bool requireSyncedClock = false; ///< RequireSyncedClock=1: set no unit from a clock not synchronised
    std::string notices;             ///< what the settings say of their own values, logged before the run
    double driftAlarm = kDefaultDriftAlarm; ///< DriftAlarm=: the clock history's threshold of a fast clock
};

/// The unattended run besides its window or console. The run log file is
/// opened first, so every line the run writes reaches it: what the caller
/// logs before the run (the unit list's and the password key's problems, the
/// settings'), the PC clock's state, every unit's lines and the summary.
/// A run log that cannot be opened or written is said on standard error,
/// in the summary block and in the notification's text; the run goes on.
class UnattendedRun {
public:
    /// Opens the run log in the data folder; log() writes to `out` and to it.
    explicit UnattendedRun(LogSink& out);
    UnattendedRun(const UnattendedRun&) = delete;
    UnattendedRun& operator=(const UnattendedRun&) = delete;

    /// Lines for `out` and the run log.
    LogSink& log() { return both_; }

    /// Lines `out` already holds (written before the run log could be
    /// opened, such as the window's start-up): into the run log alone.
    void recordEarlier(const std::string& text) { file_.append(text); }

    /// Checks the PC's clock (reference_clock.h), then synchronises every
    /// unit of `list` (the whole node list) with syncNodes, standard output
    /// included in the log, and ends with the summary block. A clock whose
    /// date cannot be right, or one not synchronised where the options
    /// require it, sets no unit: the log and the summary say why. Returns the
    /// counts, with the units the clock history flags after the run.
    SyncCounters synchronise(const NodeList& list, ProgressSink& progress, const UnattendedOptions& options);

    /// The summary notification's text, once the run is over: the counts (or
    /// why no unit was set) and, where the run log was not written, its path
    /// and the reason.
    const std::string& notification() const { return notification_; }

private:
    /// Says on standard error (once) that the run log is not written.
    void reportLogProblem();

    RunLogFile file_;
    TeeLogSink both_;
    bool reported_ = false;
    std::string notification_;
};

/// The clock history around one synchronisation of `list`: the history so
/// far is read on a thread of its own while the units are worked on, so
/// that a long history costs the run nothing. `record`, once the run is
/// over, appends its events to the history in the data folder (a failed
/// write said in `log`) and returns how many units of `list` the history
/// flags then. The list must outlive it.
class RunHistory {
public:
    explicit RunHistory(const NodeList& list);
    ~RunHistory();
    RunHistory(const RunHistory&) = delete;
    RunHistory& operator=(const RunHistory&) = delete;

    int record(const SyncCounters& counters, LogSink& log, double driftAlarm);

private:
    void finishReading();

    const NodeList& list_;
    std::string folder_;
    ClockStates states_;
    std::thread reading_;
};

/// The summary's line for the flagged units, "3 блока требуют внимания\n"
/// (narrow text); empty when none is flagged.
std::string attentionLine(int needingAttention);
