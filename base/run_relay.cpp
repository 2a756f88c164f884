/*
 * Queues what a job's thread writes to its log and progress sinks and replays it on the showing
 * thread. Each sink call becomes an Entry added under mutex_; deliver() swaps the whole queue out
 * and passes it on with the lock released, so a slow window does not hold up the job. Cancel
 * travels the other way, as a flag the job sees in the result of update() or poll(). RelayedRun
 * ties this to a thread: finish() ends the loop in showUntilDone(), which then joins.
 */
#include "base/run_relay.h"

#include <utility>

RunRelay::RunRelay() : log_(*this), progress_(*this) {
}

void RunRelay::add(Entry entry) {
    // The showing thread takes what was written at its own pace: waking it
    // at every line would cost the run more than the lines themselves.
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
}

void RunRelay::cancel() {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
}

bool RunRelay::cancelled() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

void RunRelay::finish() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    changed_.notify_one();
}

bool RunRelay::deliver(LogSink& log, ProgressSink& shown, std::chrono::milliseconds timeout) {
    std::vector<Entry> entries;
    bool finished = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // New entries do not end this wait, only finished_ does, so a line may be shown up to one
        // timeout late.
        changed_.wait_for(lock, timeout, [this] { return finished_; });
        // Taken under the same lock as finished_: when that is true, the job's last entries are in
        // this batch, and returning false loses nothing.
        entries.swap(entries_);
        finished = finished_;
    }
    bool cancel = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& entry = entries[i];
        switch (entry.kind) {
        case Entry::Kind::text:
            log.append(entry.text);
            break;
        case Entry::Kind::reply:
            log.appendReply(entry.text);
            break;
        case Entry::Kind::hold:
            log.hold();
            break;
        case Entry::Kind::flush:
            log.flush();
            break;
        case Entry::Kind::open:
            shown.open(entry.title, entry.text, entry.value);
            break;
        case Entry::Kind::update:
            // Only the latest of several values in a row is shown.
            if (i + 1 < entries.size() && entries[i + 1].kind == Entry::Kind::update)
                break;
            // Of the values 3, 4, 5 in a row only 5 gets here; a text between 4 and 5 lets 4
            // through too. The call stands left of || so that it is made even after an earlier
            // cancel.
            cancel = !shown.update(entry.value) || cancel;
            break;
        case Entry::Kind::describe:
            shown.describe(entry.text);
            break;
        case Entry::Kind::close:
            shown.close();
            break;
        }
    }
    cancel = !shown.poll() || cancel;
    if (cancel)
        this->cancel();
    return !finished;
}

void RunRelay::Log::append(const std::string& text) {
    relay_.add({Entry::Kind::text, text, {}, 0});
}

void RunRelay::Log::appendReply(const std::string& reply) {
    relay_.add({Entry::Kind::reply, reply, {}, 0});
}

void RunRelay::Log::hold() {
    relay_.add({Entry::Kind::hold, {}, {}, 0});
}

void RunRelay::Log::flush() {
    relay_.add({Entry::Kind::flush, {}, {}, 0});
}

void RunRelay::Progress::open(const std::string& title, const std::string& message, int maximum) {
    relay_.add({Entry::Kind::open, message, title, maximum});
}

bool RunRelay::Progress::update(int value) {
    relay_.add({Entry::Kind::update, {}, {}, value});
    return !relay_.cancelled();
}

bool RunRelay::Progress::poll() {
    return !relay_.cancelled();
}

void RunRelay::Progress::describe(const std::string& message) {
    relay_.add({Entry::Kind::describe, message, {}, 0});
}

void RunRelay::Progress::close() {
    relay_.add({Entry::Kind::close, {}, {}, 0});
}

// The thread starts in the initializer list and uses relay_ and failure_ at once, so thread_ must
// stay the last member declared.
RelayedRun::RelayedRun(std::function<void(LogSink&, ProgressSink&)> job)
    : thread_([this, job = std::move(job)] {
          try {
              job(relay_.log(), relay_.progress());
          } catch (...) {
              failure_ = std::current_exception();
          }
          // Outside the try, so a job that threw also ends the showing loop.
          relay_.finish();
      }) {
}

RelayedRun::~RelayedRun() {
    if (!thread_.joinable())
        return;
    relay_.cancel();
    thread_.join();
}

void RelayedRun::showUntilDone(LogSink& log, ProgressSink& shown) {
    while (relay_.deliver(log, shown, kPollInterval)) {
    }
    // Joined before the rethrow, so ended() is true and the destructor has nothing left to wait
    // for.
    if (thread_.joinable())
        thread_.join();
    if (failure_)
        std::rethrow_exception(failure_);
}
