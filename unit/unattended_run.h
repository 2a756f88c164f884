#pragma once

#include <cstdio>
#include <string>

#include "base/log_sink.h"
#include "base/progress.h"
#include "nodes/node_params.h"
#include "unit/synchronisation.h"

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

    /// Synchronises every unit of `list` (the whole node list) as `options`
    /// say (synchroniseUnits), its clock history in the data folder; a run
    /// log that could not be written is said in the summary block and the
    /// notification. Returns each unit's result.
    RunResult synchronise(NodeList list, ProgressSink& progress, const RunOptions& options);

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
