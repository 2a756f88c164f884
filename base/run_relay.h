#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log_sink.h"
#include "base/progress.h"

/// A batch run on a thread of its own, shown by the thread that owns the
/// windows. The run writes to log() and progress() as it would to the
/// window's own sinks; what it wrote waits here, in order, until the showing
/// thread passes it on with deliver(). The run never waits for the showing
/// thread: drawing the window costs the units nothing. Cancel on the showing
/// side reaches the run at its next update() or poll().
class RunRelay {
public:
    RunRelay();
    RunRelay(const RunRelay&) = delete;
    RunRelay& operator=(const RunRelay&) = delete;

    /// The run's sinks (any thread).
    LogSink& log() { return log_; }
    ProgressSink& progress() { return progress_; }

    /// Ends the run as Cancel does: its next update() and poll() return false.
    void cancel();
    bool cancelled() const;

    /// The run is over: deliver() returns false once everything before this
    /// was passed on.
    void finish();

    /// Waits until the run has finished or `timeout` has passed (the run
    /// does not wake this thread for each line), then passes what it wrote
    /// to `log` and `shown` in the order it was written, and asks `shown`
    /// for input (poll). What `shown` says of
    /// Cancel reaches the run. False once the run has finished and all of it
    /// was passed on.
    bool deliver(LogSink& log, ProgressSink& shown, std::chrono::milliseconds timeout);

private:
    struct Entry {
        enum class Kind { text, reply, hold, flush, open, update, describe, close } kind;
        std::string text;
        std::string title;
        int value = 0;
    };

    class Log final : public LogSink {
    public:
        explicit Log(RunRelay& relay) : relay_(relay) {}
        void append(const std::string& text) override;
        void appendReply(const std::string& reply) override;
        void hold() override;
        void flush() override;

    private:
        RunRelay& relay_;
    };

    class Progress final : public ProgressSink {
    public:
        explicit Progress(RunRelay& relay) : relay_(relay) {}
        void open(const std::string& title, const std::string& message, int maximum) override;
        bool update(int value) override;
        bool poll() override;
        void describe(const std::string& message) override;
        void close() override;

    private:
        RunRelay& relay_;
    };

    void add(Entry entry);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
    bool finished_ = false;
    bool cancelled_ = false;
    Log log_;
    Progress progress_;
};

/// Runs `job` on a thread of its own with a RunRelay's sinks. The thread
/// starts at construction, so the caller may go on preparing its window;
/// showUntilDone() then shows what the job writes until it has ended.
class RelayedRun {
public:
    explicit RelayedRun(std::function<void(LogSink&, ProgressSink&)> job);
    /// A run not shown to its end is cancelled and waited for.
    ~RelayedRun();
    RelayedRun(const RelayedRun&) = delete;
    RelayedRun& operator=(const RelayedRun&) = delete;

    /// Passes the job's lines to `log` and its progress to `shown`
    /// (RunRelay::deliver) until the job has ended, asking `shown` for input
    /// at least every kPollInterval; an exception the job threw is thrown
    /// here.
    void showUntilDone(LogSink& log, ProgressSink& shown);

    /// Ends the job as Cancel does, at once (any thread): for a click the
    /// showing side notices between two of its updates.
    void cancel() { relay_.cancel(); }
    bool cancelled() const { return relay_.cancelled(); }

    /// Whether showUntilDone() has shown the job to its end (the showing
    /// thread asks).
    bool ended() const { return !thread_.joinable(); }

    static constexpr std::chrono::milliseconds kPollInterval{20};

private:
    RunRelay relay_;
    std::exception_ptr failure_;
    std::thread thread_;
};
