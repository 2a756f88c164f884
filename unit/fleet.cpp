#include "unit/fleet.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "unit/batch.h"
#include "unit/open_files.h"
#include "unit/pc_clock.h"
#include "unit/transport.h"
#include "unit/unit_texts.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr long long kMicroseconds = 1000000;

// A burst carries as many set times as go out in about this long, judged by
// what sending one cost in the bursts so far...
constexpr double kBurstUs = 40000;
// ...and before the first burst by this (loopback measures a few tens of µs).
// As that may be far too little, the first burst also ends once it is
// kBurstUs / 2 past its second's start, its parts sized by its own pace.
constexpr double kFirstSendCostUs = 30;
constexpr double kFirstPrepareCostUs = 10;
// A burst goes out in parts of at least this many units; once it has taken
// this long, its units left wait for the next second.
constexpr size_t kBurstPart = 32;
constexpr auto kLongestBurst = std::chrono::microseconds(60000);
// The network thread wakes this long before a burst's units are to be set
// up (its waits end on whole milliseconds); the burst then waits for its
// moment to the microsecond.
constexpr long long kWakeEarlyUs = 2000;
// A burst that could not begin by this long after its second started waits
// for the next second (the thread was held up): its times would be late.
constexpr long long kLateUs = 20000;
// A PC clock that does not reach a new second (it was set back): a waiting
// unit is sent the time as it is, rounded, after this long all the same.
constexpr auto kLongestWait = std::chrono::milliseconds(1100);
// The calling thread takes the window's input at least this often.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// The network thread's longest wait when nothing is due.
constexpr long long kIdleWaitUs = 200000;
// Units between their first request and their end each hold a transfer
// handle (a few kilobytes) and a connection: at most this many at once, and
// fewer when the open-file limit leaves less room.
constexpr size_t kMostHeld = 4096;
// Descriptors left free for what else the process opens meanwhile: the log
// and settings files, and two for each name lookup under way.
constexpr size_t kSpareFiles = 32;

// Where a unit stands in the loop.
enum class Place { notStarted, inTransfer, waitingForSecond, waitingForMoment, waitingForSlot, done };

struct FleetUnit {
    size_t index = 0; // in the run's list order
    std::optional<UnitConversation> conversation;
    Place place = Place::notStarted;
    CURL* handle = nullptr;
    UnitRequest request;
    bool inBurst = false;         // its request under way is a set time, which holds no slot
    bool timeSent = false;        // its set time went out: Cancel lets it finish with its RTC write
    long long sentUs = 0;         // the PC clock (µs) as its request under way went out
    long long loggedInSecond = 0; // the PC clock's second when the login ended
    Steady::time_point loggedInAt;
};

long long floorDiv(long long a, long long b) {
    const long long q = a / b;
    return q * b > a ? q - 1 : q;
}

// What sending and preparing a set time cost in the bursts so far (µs per
// unit), the latest counting most.
class BurstCost {
public:
    bool measured() const { return units_ > 0; }
    double send() const { return units_ > 0 ? sendUs_ / units_ : kFirstSendCostUs; }
    double prepare() const { return units_ > 0 ? prepareUs_ / units_ : kFirstPrepareCostUs; }
    void measured(size_t units, double prepareUs, double sendUs) {
        units_ = units_ / 2 + static_cast<double>(units);
        prepareUs_ = prepareUs_ / 2 + prepareUs;
        sendUs_ = sendUs_ / 2 + sendUs;
    }

private:
    double units_ = 0, prepareUs_ = 0, sendUs_ = 0;
};

class FleetLoop {
public:
    FleetLoop(BatchRun& run, int parallel) : run_(run), slots_(static_cast<size_t>(std::max(parallel, 1))) {
        for (size_t i = 0; i < run.size(); ++i) {
            units_.push_back(std::make_unique<FleetUnit>());
            units_.back()->index = i;
        }
    }

    ~FleetLoop() {
        for (auto& unit : units_)
            if (unit->handle) {
                curl_multi_remove_handle(multi_, unit->handle);
                curl_easy_cleanup(unit->handle);
            }
        if (multi_)
            curl_multi_cleanup(multi_);
    }

    FleetLoop(const FleetLoop&) = delete;
    FleetLoop& operator=(const FleetLoop&) = delete;

    // The calling thread: starts the network thread, then writes each unit's
    // log text once it and the units before it are done, shows the progress
    // and takes Cancel, until the network thread has ended.
    RunResult run() {
        multi_ = curl_multi_init();
        if (!multi_)
            return run_.notStarted(); // nothing shown, nothing logged
        budgetConnections();
        (void)unitText(UnitText::Interrupted); // the texts are converted here, not on the network thread
        run_.open();
        std::thread network([this] { networkLoop(); });
        std::vector<bool> finished(units_.size(), false);
        size_t written = 0;
        bool cancelled = false;
        const auto cancel = [&] {
            cancelled = true;
            cancel_ = true;
            curl_multi_wakeup(multi_);
        };
        for (;;) {
            std::vector<size_t> ended;
            bool done = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Units done are taken in batches: the network thread is not held up by each.
                changed_.wait_for(lock, kPollInterval, [&] { return networkDone_; });
                ended.swap(finished_);
                done = networkDone_;
            }
            for (const size_t unit : ended) {
                finished[unit] = true;
                if (!run_.unitFinished() && !cancelled)
                    cancel();
            }
            // The log text of the units that are done, in list order, each whole.
            for (; written < units_.size() && finished[written]; ++written) {
                run_.write(written, *units_[written]->conversation);
                units_[written]->conversation.reset();
            }
            if (done)
                break;
            if (!cancelled && !run_.poll())
                cancel();
        }
        network.join();
        return run_.close(cancelled);
    }

private:
    // How many units may hold a connection at once: what the open-file limit
    // leaves room for, and libcurl keeps as many connections.
    void budgetConnections() {
        const size_t left = openFilesLeft();
        const size_t reserve = kSpareFiles + 2 * slots_;
        mostHeld_ = std::clamp<size_t>(left > reserve ? left - reserve : 1, 1, kMostHeld);
        slots_ = std::min(slots_, mostHeld_);
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(mostHeld_ + slots_));
    }

    // ---- the network thread

    void networkLoop() {
        bool cancelTaken = false;
        for (;;) {
            if (cancel_ && !cancelTaken) {
                stopUnitsBeforeTheirTime();
                cancelTaken = true;
            }
            // In this order: the first names the next moment, the second may bring it nearer.
            bool started = sendAtTheSecond();
            started = sendAtTheirMoments() || started;
            started = goOn() || started;
            started = startUnits() || started;
            if (held_ == 0 && (next_ == units_.size() || cancelTaken))
                break;
            int running = 0;
            curl_multi_perform(multi_, &running);
            const bool ended = takeEndedRequests();
            if (!started && !ended && !(cancel_ && !cancelTaken))
                curl_multi_poll(multi_, nullptr, 0, waitMs(), nullptr);
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            networkDone_ = true;
        }
        changed_.notify_one();
    }

    // New units, in list order, while a slot is free and Cancel was not pressed.
    bool startUnits() {
        bool any = false;
        while (!cancel_ && next_ < units_.size() && inFlight_ < slots_ && ready_.empty() &&
               held_ < mostHeld_) {
            start(*units_[next_++]);
            any = true;
        }
        return any;
    }

    // A unit's first request goes out at once, in the slot it was started for.
    void start(FleetUnit& unit) {
        ++held_;
        unit.conversation.emplace(run_.start(unit.index));
        if (!unit.conversation->over()) {
            unit.handle = curl_easy_init();
            if (!unit.handle)
                unit.conversation->take(RequestEnd{}); // as a login that could not be made
        }
        if (unit.conversation->over())
            finish(unit);
        else
            send(unit);
    }

    // After a step: the unit's next request waits for the second's start, for
    // the moment its conversation names (a precise reading's), or for a slot;
    // or the unit is done. After Cancel no unit waits for a moment or a
    // second: its time went out (else it ended at Cancel), and it is done.
    void goOnWith(FleetUnit& unit) {
        const UnitStep next = unit.conversation->next();
        if (cancelTaken_ && (next == UnitStep::setTime || unit.conversation->sendAt())) {
            unit.conversation->interrupt();
            finish(unit);
            return;
        }
        if (const std::optional<long long> at = unit.conversation->sendAt()) {
            unit.place = Place::waitingForMoment;
            timed_.emplace(*at, &unit);
            return;
        }
        switch (next) {
        case UnitStep::none:
            finish(unit);
            break;
        case UnitStep::setTime:
            unit.place = Place::waitingForSecond;
            unit.loggedInSecond = floorDiv(pcClockMicroseconds(), kMicroseconds);
            unit.loggedInAt = Steady::now();
            waiting_.push_back(&unit);
            break;
        default:
            unit.place = Place::waitingForSlot;
            ready_.push_back(&unit);
            break;
        }
    }

    // Units that have a next request to make, in turn, while a slot is free:
    // before new units.
    bool goOn() {
        bool any = false;
        while (!ready_.empty() && inFlight_ < slots_) {
            FleetUnit& unit = *ready_.front();
            ready_.pop_front();
            send(unit);
            any = true;
        }
        return any;
    }

    // Puts the unit's next request under way in a slot.
    void send(FleetUnit& unit) {
        unit.place = Place::inTransfer;
        unit.conversation->setUp(unit.handle, unit.request);
        if (add(unit))
            ++inFlight_;
    }

    // The requests whose moment has come (a precise reading's ntplist) go
    // out, holding no slot: a reading sent late tells less. One due within
    // the thread's waking margin is waited for; the next one's moment sets
    // nextWakeUs_.
    bool sendAtTheirMoments() {
        bool any = false;
        while (!timed_.empty()) {
            const auto [at, unit] = *timed_.begin();
            const long long now = pcClockMicroseconds();
            if (at > now + kWakeEarlyUs) {
                nextWakeUs_ = std::min(nextWakeUs_, at - kWakeEarlyUs - now);
                break;
            }
            if (at > now)
                std::this_thread::sleep_for(std::chrono::microseconds(at - now));
            timed_.erase(timed_.begin());
            unit->place = Place::inTransfer;
            unit->inBurst = true;
            unit->conversation->setUp(unit->handle, unit->request);
            add(*unit);
            int running = 0;
            curl_multi_perform(multi_, &running);
            any = true;
        }
        return any;
    }

    // Hands a request that is set up to libcurl; one that cannot be added
    // ends as a request that could not be made.
    bool add(FleetUnit& unit) {
        curl_easy_setopt(unit.handle, CURLOPT_PRIVATE, static_cast<void*>(&unit));
        unit.sentUs = pcClockMicroseconds();
        if (curl_multi_add_handle(multi_, unit.handle) == CURLM_OK)
            return true;
        unit.inBurst = false;
        ended(unit, CURLE_FAILED_INIT);
        return false;
    }

    // Every request that has ended goes on to the unit's next step.
    bool takeEndedRequests() {
        bool any = false;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* handle = message->easy_handle;
            const CURLcode result = message->data.result;
            void* data = nullptr;
            curl_easy_getinfo(handle, CURLINFO_PRIVATE, &data);
            curl_multi_remove_handle(multi_, handle);
            auto& unit = *static_cast<FleetUnit*>(data);
            if (unit.inBurst)
                unit.inBurst = false;
            else
                --inFlight_;
            ended(unit, result);
            any = true;
        }
        return any;
    }

    void ended(FleetUnit& unit, CURLcode result) {
        unit.conversation->take(
            finishRequest(unit.handle, unit.request, result, unit.sentUs, pcClockMicroseconds()));
        goOnWith(unit);
    }

    // The second whose start the next burst straddles: the one that has just
    // started when its burst is still due, else the next.
    long long burstSecond(long long now) const {
        const long long second = floorDiv(now, kMicroseconds);
        const long long due = now - second * kMicroseconds <= kLateUs ? second : second + 1;
        return std::max(due, lastBurstSecond_ + 1);
    }

    // The most units one burst carries.
    size_t burstMost() const { return static_cast<size_t>(std::max(1.0, kBurstUs / cost_.send())); }

    // The units logged in before the second `second` started, in the order
    // they logged in, as many as one burst carries.
    size_t dueAt(long long second) const {
        const size_t most = burstMost();
        size_t count = 0;
        while (count < waiting_.size() && count < most && waiting_[count]->loggedInSecond < second)
            ++count;
        return count;
    }

    // Sends the set times that are due: a PC clock that stood still sends
    // them as they are; else a burst of the units due, around the start of
    // a second, carrying that second. Sets nextWakeUs_ to the next of these
    // moments: the thread sleeps until then unless the network wakes it.
    bool sendAtTheSecond() {
        nextWakeUs_ = kIdleWaitUs;
        if (waiting_.empty())
            return false;
        const long long now = pcClockMicroseconds();
        const bool any = sendWhereTheClockStoodStill(now);
        if (waiting_.empty())
            return any;
        // Should the PC clock not go on, the first unit has waited its longest
        // then; once the clock has passed the second it logged in, the next
        // burst carries it.
        const FleetUnit& first = *waiting_.front();
        if (floorDiv(now, kMicroseconds) <= first.loggedInSecond) {
            const auto waited = Steady::now() - first.loggedInAt;
            nextWakeUs_ = std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::microseconds>(kLongestWait - waited).count(), 0,
                kIdleWaitUs);
        }
        // Half the burst before the second starts, half after; its units are
        // prepared just before. Until the largest burst could be due, the
        // units due are not counted.
        const long long second = burstSecond(now);
        const long long edge = second * kMicroseconds;
        const auto length = [&](size_t units) {
            return static_cast<long long>(static_cast<double>(units) * cost_.send());
        };
        const auto prepareFrom = [&](size_t units) {
            return edge - length(units) / 2 -
                   static_cast<long long>(static_cast<double>(units) * cost_.prepare());
        };
        if (now < prepareFrom(burstMost()) - kWakeEarlyUs) {
            nextWakeUs_ = std::min(nextWakeUs_, prepareFrom(burstMost()) - kWakeEarlyUs - now);
            return any;
        }
        const size_t count = dueAt(second);
        if (count == 0)
            return any; // the PC clock went back: the units wait for it, or their longest
        if (now < prepareFrom(count) - kWakeEarlyUs) {
            nextWakeUs_ = std::min(nextWakeUs_, prepareFrom(count) - kWakeEarlyUs - now);
            return any;
        }
        const auto steadyNow = Steady::now();
        sendBurst(count, second, steadyNow + std::chrono::microseconds(edge - length(count) / 2 - now),
                  steadyNow + std::chrono::microseconds(edge - now));
        return true;
    }

    // Should the PC clock not reach a new second (it was set back), a unit
    // that has waited its longest is sent the time as it is, rounded.
    bool sendWhereTheClockStoodStill(long long now) {
        const long long second = floorDiv(now, kMicroseconds);
        const auto steadyNow = Steady::now();
        bool any = false;
        while (!waiting_.empty()) {
            FleetUnit& unit = *waiting_.front();
            if (second > unit.loggedInSecond || steadyNow - unit.loggedInAt < kLongestWait)
                break;
            waiting_.pop_front();
            unit.conversation->setUp(unit.handle, unit.request,
                                     floorDiv(now + kMicroseconds / 2, kMicroseconds));
            if (unit.conversation->over())
                finish(unit); // a second the unit cannot hold: not sent
            else
                sendSetTime(unit);
            any = true;
        }
        return any;
    }

    // The first `count` waiting units, set up first, then sent on their
    // open connections from the burst's moment (`begin`) on, a part at a
    // time. Should the parts take much longer than their measured cost said,
    // the burst ends early; the first burst, whose cost is only guessed, ends
    // kBurstUs / 2 after the second's start (`edge`), its parts sized by its
    // own pace. The units left wait for the next second. A unit whose
    // conversation ends at its set-up (a second it cannot hold) is done and
    // takes no place in the burst: every unit due then ends at once.
    void sendBurst(size_t count, long long second, Steady::time_point begin, Steady::time_point edge) {
        const auto prepared = Steady::now();
        const bool firstBurst = !cost_.measured();
        std::vector<FleetUnit*> burst;
        burst.reserve(count);
        while (burst.size() < count && !waiting_.empty() && waiting_.front()->loggedInSecond < second) {
            FleetUnit& unit = *waiting_.front();
            waiting_.pop_front();
            unit.conversation->setUp(unit.handle, unit.request, second);
            if (unit.conversation->over())
                finish(unit);
            else
                burst.push_back(&unit);
        }
        const auto ready = Steady::now();
        if (!burst.empty() && ready < begin)
            std::this_thread::sleep_until(begin);
        const auto sending = Steady::now();
        const auto over = firstBurst ? edge + std::chrono::microseconds(static_cast<long long>(kBurstUs / 2))
                                     : sending + kLongestBurst;
        const size_t largest = std::max(kBurstPart, burst.size() / 4);
        size_t part = firstBurst ? kBurstPart : largest;
        size_t sent = 0;
        while (sent < burst.size()) {
            const size_t end = std::min(burst.size(), sent + part);
            for (; sent < end; ++sent)
                sendSetTime(*burst[sent]);
            int running = 0;
            curl_multi_perform(multi_, &running);
            const auto now = Steady::now();
            if (now >= over)
                break;
            if (firstBurst) {
                // As many as this burst's pace so far lets go in the time left.
                const double pace = static_cast<double>((now - sending).count()) / static_cast<double>(sent);
                const double fits = 0.9 * static_cast<double>((over - now).count()) / std::max(pace, 1.0);
                if (fits < 1)
                    break;
                part = std::min(largest, static_cast<size_t>(fits));
            }
        }
        const auto done = Steady::now();
        // The units left were set up for this second: they start again.
        for (size_t left = burst.size(); left > sent; --left) {
            FleetUnit& unit = *burst[left - 1];
            endRequest(unit.handle, unit.request);
            waiting_.push_front(&unit);
        }
        const auto us = [](Steady::duration d) {
            return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
        };
        if (sent > 0)
            cost_.measured(
                sent, us(ready - prepared) * static_cast<double>(sent) / static_cast<double>(burst.size()),
                us(done - sending));
        lastBurstSecond_ = second;
    }

    // A set time that is set up goes out; it holds no slot.
    void sendSetTime(FleetUnit& unit) {
        unit.place = Place::inTransfer;
        unit.inBurst = true;
        unit.timeSent = true;
        add(unit);
    }

    // How long the network thread may wait for the network: until the next
    // moment sendAtTheSecond() named, rounded up to whole milliseconds (a
    // burst wakes early enough for that), and never longer than kIdleWaitUs.
    int waitMs() const {
        return static_cast<int>(std::clamp<long long>((nextWakeUs_ + 999) / 1000, 0, kIdleWaitUs / 1000));
    }

    void finish(FleetUnit& unit) {
        unit.place = Place::done;
        if (unit.handle)
            curl_easy_cleanup(unit.handle);
        unit.handle = nullptr;
        --held_;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_.push_back(unit.index);
        }
    }

    // Cancel: every unit whose time was not sent ends now, its request under
    // way included; a unit whose time went out goes on to its RTC write.
    void stopUnitsBeforeTheirTime() {
        cancelTaken_ = true;
        for (size_t i = 0; i < next_; ++i) {
            FleetUnit& unit = *units_[i];
            // A unit whose time went out and now waits (to be set again, or
            // for its reading's moment) is done too.
            const bool waits = unit.place == Place::waitingForSecond || unit.place == Place::waitingForMoment;
            if (unit.place == Place::done || (unit.timeSent && !waits))
                continue;
            if (unit.place == Place::inTransfer) {
                curl_multi_remove_handle(multi_, unit.handle);
                if (!unit.inBurst)
                    --inFlight_; // a reading sent at its moment holds no slot
                unit.inBurst = false;
                endRequest(unit.handle, unit.request);
            }
            unit.conversation->interrupt();
            finish(unit);
        }
        waiting_.clear();
        timed_.clear();
        ready_.erase(std::remove_if(ready_.begin(), ready_.end(),
                                    [](const FleetUnit* unit) { return unit->place == Place::done; }),
                     ready_.end());
    }

    BatchRun& run_;
    size_t slots_;
    size_t mostHeld_ = kMostHeld;
    CURLM* multi_ = nullptr;
    std::vector<std::unique_ptr<FleetUnit>> units_;

    // The network thread's own.
    std::deque<FleetUnit*> waiting_;             // logged in, waiting for a second to start
    std::deque<FleetUnit*> ready_;               // waiting for a slot for their next request
    std::multimap<long long, FleetUnit*> timed_; // waiting for the moment (PC µs) of their next request
    bool cancelTaken_ = false;
    size_t next_ = 0;     // the next unit to start
    size_t inFlight_ = 0; // requests in slots
    size_t held_ = 0;     // units started and not done
    long long lastBurstSecond_ = 0;
    long long nextWakeUs_ = 0;
    BurstCost cost_;

    // Between the threads.
    std::atomic<bool> cancel_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<size_t> finished_; // units done, not yet taken by the calling thread
    bool networkDone_ = false;
};

} // namespace

RunResult runFleet(BatchRun& run, int parallel) {
    FleetLoop loop(run, std::min(parallel, kMaxParallel));
    return loop.run();
}
