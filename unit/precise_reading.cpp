#include "unit/precise_reading.h"

#include <algorithm>
#include <utility>

#include "base/narrow_text.h"

namespace {

constexpr long long kSecond = 1000000;

/// Seconds and PC times beyond these are no clock's (and would overflow the
/// arithmetic): about 35,000 years, and 2,000 years of microseconds.
constexpr long long kLargestSecond = 1LL << 40;
constexpr long long kLargestMicrosecond = 1LL << 56;

/// The longest time budget taken: a day.
constexpr long long kLongestDuration = 86400 * kSecond;

/// The narrowing ends this long before the time budget, for the checks.
constexpr long long kCheckTime = kSecond;

/// A check is aimed this much beyond a round trip outside the interval: a
/// reading whose send or reply strays that far from its aim cannot check.
constexpr long long kCheckMargin = 500;

/// The narrowest step of a pass, µs: below it the readings' round trips
/// blur the cuts anyway.
constexpr long long kSmallestStep = 50;

// Division rounding towards minus infinity, and towards plus infinity.
long long floorDiv(long long a, long long b) {
    const long long q = a / b;
    return q * b > a ? q - 1 : q;
}

long long ceilDiv(long long a, long long b) {
    return -floorDiv(-a, b);
}

/// Microseconds as milliseconds with one decimal, rounded down (never more
/// than proven): "312,4".
std::string millisecondsText(long long microseconds) {
    const long long tenths = microseconds / 100;
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

/// The soonest send moment not before `notBefore` that aims at a point of
/// [lowest, highest] (lowest ≤ highest): that is, at which the unit's clock,
/// were its offset that point, would pass a second's edge `delay` after the
/// send (it passes its edges at the PC's N·10⁶ − offset).
long long soonest(long long lowest, long long highest, long long notBefore, long long delay) {
    if (highest - lowest >= kSecond - 1)
        return notBefore; // every moment of the PC's second aims inside
    const long long n = ceilDiv(notBefore + lowest + delay, kSecond);
    return std::max(notBefore, n * kSecond - highest - delay);
}

} // namespace

long long PreciseResult::offset() const {
    return floorDiv(low + high, 2);
}

long long PreciseResult::bound() const {
    return high - offset();
}

PreciseReading::PreciseReading(const PreciseReadingPlan& plan) : plan_(plan) {
    plan_.probesPerPass = std::max(plan_.probesPerPass, 1);
    plan_.maxReadings = std::max(plan_.maxReadings, 3);
    plan_.targetBound = std::max(plan_.targetBound, 0LL);
    plan_.maxDuration = std::clamp(plan_.maxDuration, 0LL, kLongestDuration);
}

// The unit is taken to read its clock half a round trip after the send; a
// unit that does not only makes the cuts fall less well.
long long PreciseReading::delay() const {
    return roundTrip_ / 2;
}

long long PreciseReading::stopBound() const {
    return std::max(plan_.targetBound, roundTrip_);
}

bool PreciseReading::narrowEnough() const {
    return high_ - low_ <= 2 * stopBound();
}

// A check is aimed a round trip outside the interval, and further by what
// the driver's sends have strayed from their aims so far.
long long PreciseReading::checkMargin() const {
    return roundTrip_ + kCheckMargin + lateness_;
}

// A pass divides the interval into probesPerPass + 1 steps, but never into
// steps finer than the bound wanted needs (a pass leaves about a step, a
// round trip, and what a send strays from its aim), nor finer than half a
// round trip.
long long PreciseReading::stepFor(long long width) const {
    const long long enough = 2 * stopBound() - 3 * roundTrip_ / 2 - lateness_;
    return std::max({width / (plan_.probesPerPass + 1), enough, delay(), kSmallestStep});
}

std::optional<long long> PreciseReading::nextSend(long long earliest) {
    if (over())
        return std::nullopt;
    if (readings_ == 0)
        return asked_ = earliest;
    earliest = std::max(earliest, lastReceived_);
    if (stage_ == Stage::narrowing) {
        const long long send = narrowingSend(earliest);
        if (send <= firstSent_ + plan_.maxDuration - kCheckTime)
            return asked_ = send;
        stage_ = Stage::checking;
    }
    const std::optional<long long> send = checkSend(earliest);
    if (!send || *send > firstSent_ + plan_.maxDuration) {
        finish(PreciseEnd::budgetSpent);
        return std::nullopt;
    }
    return asked_ = *send;
}

// The next reading of the pass: a step below the top of the interval, or
// (when the interval spans the whole second, as after the first reading)
// wherever the PC's clock now is, a step after the last reading. An
// interval too narrow for the pass's step takes a finer one.
long long PreciseReading::narrowingSend(long long earliest) {
    // A reading aimed at x cuts the interval at about x + delay (the unit
    // had not yet passed its edge) or x − delay (it had).
    const long long blur = delay();
    if (high_ - low_ < 2 * (step_ + blur))
        step_ = stepFor(high_ - low_);
    long long lowest = low_ + blur + step_;
    long long highest = high_ - blur - step_;
    if (lowest > highest)
        lowest = highest = floorDiv(low_ + high_, 2);
    return soonest(lowest, highest, std::max(earliest, lastSent_ + step_), delay());
}

// The checks: just above the interval (a clock stepped forward shows the
// next second there) and just below it (one stepped back, the second
// before), the sooner first.
std::optional<long long> PreciseReading::checkSend(long long earliest) const {
    std::optional<long long> best;
    for (const bool above : {true, false}) {
        if (above ? aboveReach_ : belowReach_)
            continue;
        const long long point = above ? high_ + checkMargin() : low_ - checkMargin();
        const long long send = soonest(point, point, earliest, delay());
        if (!best || send < *best)
            best = send;
    }
    return best;
}

void PreciseReading::take(const ClockSample& sample) {
    if (over())
        return;
    ++readings_;
    const long long t0 = sample.sent;
    const long long t2 = sample.received;
    const long long second = sample.unitSecond;
    if (second > kLargestSecond || second < -kLargestSecond) {
        contradict(narrowFromUtf8("блок показал невозможное время"));
        return;
    }
    if (t0 > kLargestMicrosecond || t0 < -kLargestMicrosecond || t2 > kLargestMicrosecond ||
        t2 < -kLargestMicrosecond) {
        contradict(narrowFromUtf8("часы компьютера показали невозможное время"));
        return;
    }
    if (t2 < t0 || (readings_ > 1 && t0 < lastReceived_)) {
        contradict(narrowFromUtf8("часы компьютера переведены назад во время чтения"));
        return;
    }
    if (readings_ == 1)
        firstSent_ = t0;
    if (asked_)
        lateness_ = std::max(lateness_, t0 - *asked_);
    asked_.reset();
    lastSent_ = t0;
    lastReceived_ = t2;
    roundTrips_.push_back(t2 - t0);
    std::vector<long long> sorted = roundTrips_;
    const auto middle = sorted.begin() + static_cast<long>((sorted.size() - 1) / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    roundTrip_ = *middle;

    // The unit read its clock at a moment of [t0, t2] (t2 read rounded
    // down: before t2 + 1), its clock showing a time of [S, S + 1).
    const long long low = second * kSecond - t2 - 1;
    const long long high = second * kSecond + kSecond - t0;
    if (readings_ == 1) {
        low_ = low;
        high_ = high;
        step_ = stepFor(high_ - low_);
    } else {
        if (low > high_) {
            contradict(narrowFromUtf8("часы блока сместились между чтениями: вперёд не меньше чем на ") +
                       millisecondsText(low - high_) + narrowFromUtf8(" мс"));
            return;
        }
        if (high < low_) {
            contradict(narrowFromUtf8("часы блока сместились между чтениями: назад не меньше чем на ") +
                       millisecondsText(low_ - high) + narrowFromUtf8(" мс"));
            return;
        }
        // A check: the reading reached just beyond the interval, and the
        // next second (or the one before) would have ruled the interval out.
        // The interval narrowed on a side takes that side's check back.
        const long long reach = 2 * checkMargin();
        if (high - high_ <= reach && high - (t2 - t0) - 1 > high_)
            aboveReach_ = high - high_;
        if (low_ - low <= reach && low + (t2 - t0) + 1 < low_)
            belowReach_ = low_ - low;
        if (high < high_)
            aboveReach_.reset();
        const bool raised = low > low_;
        if (raised)
            belowReach_.reset();
        low_ = std::max(low_, low);
        high_ = std::min(high_, high);
        if (raised && stage_ == Stage::narrowing)
            step_ = stepFor(high_ - low_); // the pass found the edge: the next sweeps the step it lies in
    }

    if (stage_ == Stage::narrowing && (narrowEnough() || readings_ >= plan_.maxReadings - 2))
        stage_ = Stage::checking;
    if (stage_ == Stage::checking && aboveReach_ && belowReach_)
        finish(narrowEnough() ? PreciseEnd::precise : PreciseEnd::budgetSpent);
    else if (readings_ >= plan_.maxReadings)
        finish(PreciseEnd::budgetSpent);
}

void PreciseReading::stopAnswering() {
    if (!over())
        finish(PreciseEnd::silent);
}

void PreciseReading::contradict(std::string reason) {
    reason_ = std::move(reason);
    finish(PreciseEnd::contradicted);
}

void PreciseReading::finish(PreciseEnd end) {
    end_ = end;
}

PreciseResult PreciseReading::result() const {
    PreciseResult result;
    result.end = end_;
    result.low = low_;
    result.high = high_;
    result.readings = readings_;
    result.duration = lastReceived_ - firstSent_;
    result.roundTrip = roundTrip_;
    if (aboveReach_ && belowReach_)
        result.checkReach = std::max(*aboveReach_, *belowReach_);
    result.reason = reason_;
    return result;
}

long long setTimeSendMoment(long long second, long long roundTrip) {
    return second * kSecond - roundTrip / 2;
}
