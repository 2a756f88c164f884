#include "unit/fleet.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include <curl/curl.h>

#include "unit/pc_clock.h"
#include "unit/transport.h"
#include "unit/unit_ops.h"
#include "unit/unit_texts.h"

const char* const kParallelKey = "Parallel=";

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kProgressMaximum = 100;
constexpr long long kMicroseconds = 1000000;

// A set-time request goes out only this soon after the PC clock has started a
// new second, carrying that second; a unit that misses it waits for the next.
constexpr long long kEdgeWindowUs = 100000;
// Should the PC clock not reach a new second (it was set back), a waiting
// unit sends its time after this long all the same; and after twice this long
// when every slot was busy at the start of each second.
constexpr auto kLongestWait = std::chrono::milliseconds(1100);
// The longest time the run waits for the network before it lets the window
// take its input (Cancel among it).
constexpr int kPollMs = 20;
// Logged-in units waiting for the next second hold no request slot, so that
// they all share one second's wait; at most this many wait at once, which
// bounds the transfer handles kept (a few kilobytes each).
constexpr size_t kMostWaiting = 4096;

enum class Job { sync, check };

// Where a unit stands: waiting for its first request, with a request under
// way (login .. timeCheck), waiting for the next second or for a free slot,
// or done.
enum class Stage {
    notStarted,
    login,
    setTime,
    rtcLogin,
    rtcWrite,
    timeCheck,
    waitingForSecond,
    queued,
    done
};

struct FleetUnit {
    NodeParams* node = nullptr;
    size_t group = 0;
    Stage stage = Stage::notStarted;
    CURL* handle = nullptr;
    UnitRequest request;
    StringLogSink log;
    long long loggedInSecond = 0; // the PC clock's second when the login ended
    Steady::time_point loggedInAt;
    Stage next = Stage::done; // the request it waits to make for a free slot
    std::string nextText;
    bool finished = false; // all its requests made (not ended by Cancel)
};

long long floorDiv(long long a, long long b) {
    const long long q = a / b;
    return q * b > a ? q - 1 : q;
}

class FleetRun {
public:
    FleetRun(Job job, NodeList& list, LogSink& log, ProgressSink& progress, int parallel,
             SyncCounters* counters)
        : job_(job), list_(list), log_(log), progress_(progress), slots_(static_cast<size_t>(parallel)),
          counters_(counters) {
        for (size_t g = 0; g < list_.size(); ++g)
            for (NodeParams& node : list_[g].nodes) {
                units_.push_back(std::make_unique<FleetUnit>());
                units_.back()->node = &node;
                units_.back()->group = g;
            }
    }

    ~FleetRun() {
        for (auto& unit : units_)
            if (unit->handle) {
                curl_multi_remove_handle(multi_, unit->handle);
                curl_easy_cleanup(unit->handle);
            }
        if (multi_)
            curl_multi_cleanup(multi_);
    }

    FleetRun(const FleetRun&) = delete;
    FleetRun& operator=(const FleetRun&) = delete;

    // The whole run; false when libcurl could not start it (nothing shown,
    // nothing logged).
    bool run() {
        multi_ = curl_multi_init();
        if (!multi_)
            return false;
        progress_.open(unitText(UnitText::ProgressTitle), unitText(UnitText::ProgressMessage),
                       kProgressMaximum);
        for (;;) {
            if (cancelled_) {
                endEveryUnit();
                break;
            }
            const bool started = sendAtTheSecond() | goOn() | startUnits();
            writeFinished();
            if (inFlight_ == 0 && waiting_.empty() && ready_.empty() && next_ == units_.size())
                break;
            int running = 0;
            curl_multi_perform(multi_, &running);
            const bool ended = takeEndedRequests();
            writeFinished();
            if (!cancelled_ && !progress_.poll())
                cancelled_ = true;
            if (!started && !ended && !cancelled_)
                curl_multi_poll(multi_, nullptr, 0, waitMs(), nullptr);
        }
        writeFinished();
        if (!cancelled_)
            writeHeadingsUpTo(list_.size());
        progress_.close();
        return true;
    }

    bool cancelled() const { return cancelled_; }

    std::vector<bool> finished() const {
        std::vector<bool> out;
        for (const auto& unit : units_)
            out.push_back(unit->finished);
        return out;
    }

private:
    // Units that have a next request to make, in turn, while a slot is free.
    bool goOn() {
        bool any = false;
        while (!ready_.empty() && inFlight_ < slots_) {
            FleetUnit& unit = *ready_.front();
            ready_.pop_front();
            send(unit, unit.next, unit.nextText);
            any = true;
        }
        return any;
    }

    // Their next request waits for a slot: the set-time requests due at the
    // start of a second come first, then these, then new units.
    void queue(FleetUnit& unit, Stage stage, const std::string& text = std::string()) {
        unit.stage = Stage::queued;
        unit.next = stage;
        unit.nextText = text;
        ready_.push_back(&unit);
    }

    // New units, in list order, while a slot is free and Cancel was not pressed.
    bool startUnits() {
        bool any = false;
        while (!cancelled_ && next_ < units_.size() && inFlight_ < slots_ && ready_.empty() &&
               waiting_.size() < kMostWaiting) {
            start(*units_[next_++]);
            any = true;
        }
        return any;
    }

    void start(FleetUnit& unit) {
        const NodeParams& node = *unit.node;
        unit.log.append(job_ == Job::sync ? syncHeading(node) : unitHeading(node));
        if (counters_)
            ++counters_->total;
        if (skipForUnreadablePassword(node, unit.log)) {
            finish(unit);
            return;
        }
        unit.handle = curl_easy_init();
        if (!unit.handle) {
            logLogin(false, unit.log);
            finish(unit);
            return;
        }
        send(unit, Stage::login);
    }

    // Puts the unit's next request under way.
    void send(FleetUnit& unit, Stage stage, const std::string& text = std::string()) {
        unit.stage = stage;
        if (stage == Stage::login || stage == Stage::rtcLogin)
            setUpLogin(unit.handle, *unit.node, unit.request);
        else
            setUpCommand(unit.handle, *unit.node, text, unit.request,
                         stage == Stage::setTime ? AfterCommand::keepConnection : AfterCommand::close);
        curl_easy_setopt(unit.handle, CURLOPT_PRIVATE, static_cast<void*>(&unit));
        if (curl_multi_add_handle(multi_, unit.handle) != CURLM_OK) {
            ended(unit, false); // as a request that could not be made
            return;
        }
        ++inFlight_;
    }

    // Every request that has ended goes on to the unit's next step.
    bool takeEndedRequests() {
        bool any = false;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* handle = message->easy_handle;
            const bool delivered = message->data.result == CURLE_OK;
            void* data = nullptr;
            curl_easy_getinfo(handle, CURLINFO_PRIVATE, &data);
            curl_multi_remove_handle(multi_, handle);
            --inFlight_;
            ended(*static_cast<FleetUnit*>(data), delivered);
            any = true;
        }
        return any;
    }

    // The outcome of the unit's request, as the one-at-a-time run takes it.
    void ended(FleetUnit& unit, bool delivered) {
        endRequest(unit.handle, unit.request);
        const std::string reply = std::move(unit.request.reply);
        unit.request.reply.clear();
        const NodeParams& node = *unit.node;
        switch (unit.stage) {
        case Stage::login:
            logLogin(delivered, unit.log);
            if (!delivered)
                finish(unit);
            else if (job_ == Job::check)
                queue(unit, Stage::timeCheck, kNtpListText);
            else
                waitForSecond(unit);
            break;
        case Stage::setTime:
            if (!logSetTime(delivered, reply, unit.log)) {
                finish(unit);
                break;
            }
            ++counters_->succeeded;
            unit.log.append(unitHeading(node));
            queue(unit, Stage::rtcLogin);
            break;
        case Stage::rtcLogin:
            logLogin(delivered, unit.log);
            if (delivered)
                queue(unit, Stage::rtcWrite, kRtcText);
            else
                finish(unit);
            break;
        case Stage::rtcWrite:
            logRtcWrite(delivered, unit.log);
            finish(unit);
            break;
        case Stage::timeCheck:
            takeCheckReply(delivered, reply, *unit.node, unit.log);
            finish(unit);
            break;
        default:
            finish(unit);
            break;
        }
    }

    void waitForSecond(FleetUnit& unit) {
        unit.stage = Stage::waitingForSecond;
        unit.loggedInSecond = floorDiv(pcClockMicroseconds(), kMicroseconds);
        unit.loggedInAt = Steady::now();
        waiting_.push_back(&unit);
    }

    // Just after the PC clock has started a new second, the waiting units
    // send it, in the order they logged in, while slots are free.
    bool sendAtTheSecond() {
        if (waiting_.empty() || inFlight_ >= slots_)
            return false;
        const long long now = pcClockMicroseconds();
        const long long second = floorDiv(now, kMicroseconds);
        const bool justStarted = now - second * kMicroseconds < kEdgeWindowUs;
        const auto steadyNow = Steady::now();
        bool any = false;
        // They wait in the order they logged in: the first is due first.
        while (!waiting_.empty() && inFlight_ < slots_) {
            FleetUnit& unit = *waiting_.front();
            const bool newSecond = second > unit.loggedInSecond && justStarted;
            const auto waited = steadyNow - unit.loggedInAt;
            const bool tooLong =
                waited >= kLongestWait && (second <= unit.loggedInSecond || waited >= 2 * kLongestWait);
            if (!newSecond && !tooLong)
                break;
            waiting_.pop_front();
            send(unit, Stage::setTime, setTimeText(floorDiv(now + kMicroseconds / 2, kMicroseconds)));
            any = true;
        }
        return any;
    }

    // How long to wait for the network: until the next second when units wait
    // for it, and never so long that the window would not take its input.
    int waitMs() const {
        if (waiting_.empty())
            return kPollMs;
        const long long now = pcClockMicroseconds();
        const long long untilNext = kMicroseconds - (now - floorDiv(now, kMicroseconds) * kMicroseconds);
        return static_cast<int>(std::min<long long>(kPollMs, untilNext / 1000 + 1));
    }

    void finish(FleetUnit& unit) {
        unit.stage = Stage::done;
        unit.finished = true;
        release(unit);
        ++finishedCount_;
        if (!progress_.update(std::min(finishedCount_ - 1, kProgressMaximum - 1)))
            cancelled_ = true;
    }

    void release(FleetUnit& unit) {
        if (unit.handle)
            curl_easy_cleanup(unit.handle);
        unit.handle = nullptr;
    }

    // Cancel: every request under way ends now, and so does every wait.
    void endEveryUnit() {
        for (size_t i = 0; i < next_; ++i) {
            FleetUnit& unit = *units_[i];
            if (unit.stage == Stage::done)
                continue;
            if (inTransfer(unit)) {
                curl_multi_remove_handle(multi_, unit.handle);
                --inFlight_;
                endRequest(unit.handle, unit.request);
            }
            unit.log.append(unitText(UnitText::Interrupted));
            unit.stage = Stage::done;
            release(unit);
        }
        waiting_.clear();
        ready_.clear();
    }

    static bool inTransfer(const FleetUnit& unit) {
        return unit.stage != Stage::waitingForSecond && unit.stage != Stage::queued;
    }

    // The log text of the units that are done, in list order, each whole,
    // with the headings of the groups reached on the way.
    void writeFinished() {
        while (written_ < next_ && units_[written_]->stage == Stage::done) {
            FleetUnit& unit = *units_[written_++];
            writeHeadingsUpTo(unit.group + 1);
            log_.append(unit.log.text());
            unit.log = StringLogSink();
        }
    }

    void writeHeadingsUpTo(size_t groups) {
        for (; headings_ < groups; ++headings_)
            log_.append(unitText(UnitText::GroupHeading) + list_[headings_].name + "\n");
    }

    Job job_;
    NodeList& list_;
    LogSink& log_;
    ProgressSink& progress_;
    size_t slots_;
    SyncCounters* counters_;
    CURLM* multi_ = nullptr;
    std::vector<std::unique_ptr<FleetUnit>> units_;
    std::deque<FleetUnit*> waiting_; // logged in, waiting for the next second
    std::deque<FleetUnit*> ready_;   // waiting for a slot for their next request
    size_t next_ = 0;                // the next unit to start
    size_t written_ = 0;             // units whose log text has been written
    size_t headings_ = 0;            // group headings written
    size_t inFlight_ = 0;
    int finishedCount_ = 0;
    bool cancelled_ = false;
};

} // namespace

int parallelUnits(const std::string& setting, LogSink& log) {
    const size_t first = setting.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return 1;
    const std::string value = setting.substr(first, setting.find_last_not_of(" \t\r") - first + 1);
    if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        log.append(unitText(UnitText::ParallelNotNumber) + value + unitText(UnitText::ParallelNotNumberEnd));
        return 1;
    }
    const size_t digits = value.find_first_not_of('0');
    if (digits == std::string::npos)
        return 1;
    if (value.size() - digits > 2 || std::stoi(value.substr(digits)) > kMaxParallel) {
        log.append(unitText(UnitText::ParallelCapped) + value + unitText(UnitText::ParallelCappedEnd));
        return kMaxParallel;
    }
    return std::max(1, std::stoi(value.substr(digits)));
}

void syncFleet(NodeList& list, SyncCounters& counters, LogSink& log, ProgressSink& progress, int parallel) {
    FleetRun run(Job::sync, list, log, progress, std::min(parallel, kMaxParallel), &counters);
    if (!run.run())
        return;
    counters.cancelled = run.cancelled();
    counters.finished = run.finished();
}

bool checkFleet(NodeList& list, LogSink& log, ProgressSink& progress, int parallel) {
    FleetRun run(Job::check, list, log, progress, std::min(parallel, kMaxParallel), nullptr);
    return run.run() && run.cancelled();
}
