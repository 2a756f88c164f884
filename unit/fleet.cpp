#include "unit/fleet.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <curl/curl.h>

#include "unit/batch.h"
#include "unit/pc_clock.h"
#include "unit/transport.h"

namespace {

using Steady = std::chrono::steady_clock;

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

// Where a unit stands in the loop.
enum class Place { notStarted, inTransfer, waitingForSecond, waitingForSlot, done };

struct FleetUnit {
    size_t index = 0; // in the run's list order
    std::optional<UnitConversation> conversation;
    Place place = Place::notStarted;
    CURL* handle = nullptr;
    UnitRequest request;
    long long loggedInSecond = 0; // the PC clock's second when the login ended
    Steady::time_point loggedInAt;
};

long long floorDiv(long long a, long long b) {
    const long long q = a / b;
    return q * b > a ? q - 1 : q;
}

class FleetLoop {
public:
    FleetLoop(BatchRun& run, int parallel) : run_(run), slots_(static_cast<size_t>(parallel)) {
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

    RunOutcomes run() {
        multi_ = curl_multi_init();
        if (!multi_)
            return run_.notStarted(); // nothing shown, nothing logged
        run_.open();
        for (;;) {
            if (cancelled_) {
                endEveryUnit();
                break;
            }
            const bool started = sendAtTheSecond() | goOn() | startUnits();
            writeDone();
            if (inFlight_ == 0 && waiting_.empty() && ready_.empty() && next_ == units_.size())
                break;
            int running = 0;
            curl_multi_perform(multi_, &running);
            const bool ended = takeEndedRequests();
            writeDone();
            if (!cancelled_ && !run_.poll())
                cancelled_ = true;
            if (!started && !ended && !cancelled_)
                curl_multi_poll(multi_, nullptr, 0, waitMs(), nullptr);
        }
        writeDone();
        return run_.close(cancelled_);
    }

private:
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

    // A unit's first request goes out at once, in the slot it was started for.
    void start(FleetUnit& unit) {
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

    // After a step: the unit's next request waits for the second's edge, or
    // for a slot; or the unit is done.
    void goOnWith(FleetUnit& unit) {
        switch (unit.conversation->next()) {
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
    // after the set-time requests due at the start of a second, before new units.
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

    // Puts the unit's next request under way.
    void send(FleetUnit& unit, long long pcSecond = 0) {
        unit.place = Place::inTransfer;
        unit.conversation->setUp(unit.handle, unit.request, pcSecond);
        curl_easy_setopt(unit.handle, CURLOPT_PRIVATE, static_cast<void*>(&unit));
        if (curl_multi_add_handle(multi_, unit.handle) != CURLM_OK) {
            ended(unit, CURLE_FAILED_INIT); // as a request that could not be made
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
            const CURLcode result = message->data.result;
            void* data = nullptr;
            curl_easy_getinfo(handle, CURLINFO_PRIVATE, &data);
            curl_multi_remove_handle(multi_, handle);
            --inFlight_;
            ended(*static_cast<FleetUnit*>(data), result);
            any = true;
        }
        return any;
    }

    void ended(FleetUnit& unit, CURLcode result) {
        unit.conversation->take(finishRequest(unit.handle, unit.request, result));
        goOnWith(unit);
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
            send(unit, floorDiv(now + kMicroseconds / 2, kMicroseconds));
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
        unit.place = Place::done;
        release(unit);
        if (!run_.unitFinished())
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
            if (unit.place == Place::done)
                continue;
            if (unit.place == Place::inTransfer) {
                curl_multi_remove_handle(multi_, unit.handle);
                --inFlight_;
                endRequest(unit.handle, unit.request);
            }
            unit.conversation->interrupt();
            unit.place = Place::done;
            release(unit);
        }
        waiting_.clear();
        ready_.clear();
    }

    // The log text of the units that are done, in list order, each whole.
    void writeDone() {
        while (written_ < next_ && units_[written_]->place == Place::done) {
            FleetUnit& unit = *units_[written_++];
            run_.write(unit.index, *unit.conversation);
            unit.conversation.reset();
        }
    }

    BatchRun& run_;
    size_t slots_;
    CURLM* multi_ = nullptr;
    std::vector<std::unique_ptr<FleetUnit>> units_;
    std::deque<FleetUnit*> waiting_; // logged in, waiting for the next second
    std::deque<FleetUnit*> ready_;   // waiting for a slot for their next request
    size_t next_ = 0;                // the next unit to start
    size_t written_ = 0;             // units whose log text has been written
    size_t inFlight_ = 0;
    bool cancelled_ = false;
};

} // namespace

RunOutcomes runFleet(BatchRun& run, int parallel) {
    FleetLoop loop(run, std::min(parallel, kMaxParallel));
    return loop.run();
}
