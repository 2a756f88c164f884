// The precise reading of a unit's clock, run against model units: a clock
// with a true offset (nanoseconds), a network whose round trips vary, a unit
// that reads its clock somewhere within each round trip, and a driver that
// sends when it is told (or later). Time is simulated: nothing waits.
#include "unit/precise_reading.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/text.h"

namespace {

constexpr long long kNs = 1000;                          // nanoseconds in a microsecond
constexpr long long kSecondNs = 1000000000;              // nanoseconds in a second
constexpr long long kMs = 1000000;                       // nanoseconds in a millisecond
constexpr long long kStartNs = 1741996800LL * kSecondNs; // 2025-03-15 00:00:00 UTC

long long floorDiv(long long a, long long b) {
    const long long q = a / b;
    return q * b > a ? q - 1 : q;
}

/// The network between the PC and a unit.
struct Network {
    long long roundTrip = 500000; ///< typical round trip, ns
    double jitter = 0.2;          ///< each round trip varies by up to this share either way
    /// Where in a round trip the unit reads its clock (0: as the request
    /// arrives, 1: as the reply leaves); below 0: anywhere, anew each time.
    double readAt = 0.5;
    long long late = 0;     ///< the driver sends up to this long after the time asked, ns
    double slowShare = 0.0; ///< the share of round trips five times as long
};

const Network kLoopback{500000, 0.2, 0.5, 0, 0.0};
const Network kLan{8 * kMs, 0.3, 0.5, 0, 0.0};
const Network kSlowLan{40 * kMs, 0.2, 0.5, 0, 0.0};
const Network kReadEarly{2 * kMs, 0.2, 0.05, 0, 0.0};
const Network kReadLate{2 * kMs, 0.2, 0.95, 0, 0.0};
const Network kBusyFleet{1 * kMs, 0.5, -1.0, 3 * kMs, 0.05};

/// A step of the unit's clock while it is read.
struct Step {
    long long amount = 0; ///< ns: above 0 forward
    enum When {
        afterReadings, ///< after `readings` readings
        onceNarrow,    ///< after the first reading that leaves the interval under 200 ms
        betweenChecks, ///< after the first check (the first reading once the interval is narrow)
    } when = afterReadings;
    int readings = 0;
};

/// A model unit's clock.
struct Clock {
    Clock(long long offset, std::optional<Step> step = std::nullopt, int answers = INT_MAX)
        : offset(offset), step(step), answers(answers) {}

    long long offset; ///< unit minus PC, ns
    std::optional<Step> step;
    int answers; ///< readings it answers; then it falls silent
};

/// A precise reading run against a model unit.
struct ModelRun {
    PreciseResult result;
    long long offsetBefore = 0;   ///< the unit's offset before a step, ns
    long long offsetAfter = 0;    ///< and after it (the same without a step)
    bool stepped = false;         ///< the step came to pass
    long long longestSendGap = 0; ///< the latest send after the first, ns
};

ModelRun runModel(const PreciseReadingPlan& plan, const Clock& clock, const Network& network, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto roundTrip = [&] {
        double trip = static_cast<double>(network.roundTrip) * (1 + network.jitter * (2 * unit(random) - 1));
        if (unit(random) < network.slowShare)
            trip *= 5;
        return static_cast<long long>(trip);
    };

    PreciseReading reading(plan);
    ModelRun run;
    run.offsetBefore = run.offsetAfter = clock.offset;
    long long offset = clock.offset;
    long long now = kStartNs + static_cast<long long>(unit(random) * kSecondNs);
    long long firstSend = -1;
    bool checking = false;
    for (int answered = 0;; ++answered) {
        now += roundTrip(); // the login
        if (answered == clock.answers) {
            reading.stopAnswering();
            break;
        }
        const long long earliest = floorDiv(now, kNs);
        const std::optional<long long> at = reading.nextSend(earliest);
        if (!at)
            break;
        EXPECT_GE(*at, earliest);
        const long long send = std::max(now, *at * kNs) + static_cast<long long>(unit(random) * network.late);
        if (firstSend < 0)
            firstSend = send;
        run.longestSendGap = send - firstSend;
        const long long trip = roundTrip();
        const double at01 = network.readAt < 0 ? unit(random) : network.readAt;
        const long long readMoment = send + static_cast<long long>(static_cast<double>(trip) * at01);
        const long long second = floorDiv(readMoment + offset, kSecondNs);
        reading.take({floorDiv(send, kNs), floorDiv(send + trip, kNs), second});
        now = send + trip;
        if (reading.over())
            break;

        const PreciseResult sofar = reading.result();
        if (clock.step && !run.stepped) {
            const Step& step = *clock.step;
            const bool narrow = sofar.high - sofar.low < 200000;
            const bool due = step.when == Step::afterReadings ? sofar.readings == step.readings
                             : step.when == Step::onceNarrow  ? narrow
                                                              : checking;
            if (due) {
                offset += step.amount;
                run.offsetAfter = offset;
                run.stepped = true;
            }
        }
        checking = sofar.bound() <= std::max(plan.targetBound, sofar.roundTrip);
    }
    run.result = reading.result();
    return run;
}

/// Whether the interval holds `offset` (ns), `widen` (µs) added on either side.
bool holds(const PreciseResult& result, long long offset, long long widen = 0) {
    return (result.low - widen) * kNs <= offset && offset <= (result.high + widen) * kNs;
}

long long median(std::vector<long long> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

struct Plan {
    const char* name;
    PreciseReadingPlan plan;
};
const Plan kPlans[] = {{"one at a time", kOneAtATimePlan}, {"fleet", kFleetPlan}};

/// The proven interval always holds the unit's offset, and every reading
/// stays within the plan's budget: offsets across the whole range, exact
/// seconds and their neighbours included, over every kind of network.
TEST(PreciseReadingTest, ProvenIntervalHoldsTheOffsetWithinBudget) {
    const long long offsets[] = {-3 * kSecondNs + 1,
                                 -2999999999,
                                 -2 * kSecondNs,
                                 -2 * kSecondNs - 1,
                                 -1500 * kMs,
                                 -kSecondNs + 1,
                                 -1,
                                 0,
                                 1,
                                 123456789,
                                 kSecondNs - 1,
                                 kSecondNs,
                                 kSecondNs + 1,
                                 2500 * kMs + 7,
                                 3 * kSecondNs - 1};
    const struct {
        const char* name;
        Network network;
    } networks[] = {{"loopback", kLoopback},        {"LAN", kLan},
                    {"slow LAN", kSlowLan},         {"unit reads early", kReadEarly},
                    {"unit reads late", kReadLate}, {"busy fleet", kBusyFleet}};
    unsigned seed = 1;
    for (const Plan& plan : kPlans)
        for (const auto& network : networks)
            for (const long long offset : offsets)
                for (int repeat = 0; repeat < 4; ++repeat) {
                    const ModelRun run = runModel(plan.plan, {offset}, network.network, ++seed);
                    const PreciseResult& result = run.result;
                    SCOPED_TRACE(testing::Message() << plan.name << ", " << network.name << ", offset "
                                                    << offset << " ns, seed " << seed);
                    ASSERT_TRUE(result.proven());
                    EXPECT_TRUE(holds(result, offset)) << result.low << " .. " << result.high << " µs";
                    EXPECT_LE(result.offset() - result.bound(), result.low);
                    EXPECT_GE(result.offset() + result.bound(), result.high);
                    EXPECT_TRUE(result.end == PreciseEnd::precise || result.end == PreciseEnd::budgetSpent);
                    EXPECT_LE(result.readings, plan.plan.maxReadings);
                    EXPECT_LE(run.longestSendGap, plan.plan.maxDuration * kNs + kNs + network.network.late);
                    // The bound is never worse than a reading's own, and
                    // narrows by far on any network.
                    EXPECT_LT(result.bound(), 150000);
                }
}

/// Where the network allows it, the bound reaches the plan's target, both
/// checks made, in about a second per pass.
TEST(PreciseReadingTest, FastNetworkReachesTheTarget) {
    for (const Plan& plan : kPlans) {
        std::vector<long long> readings, durations;
        for (unsigned seed = 1; seed <= 200; ++seed) {
            std::mt19937_64 random(seed);
            const long long offset =
                std::uniform_int_distribution<long long>(-3 * kSecondNs + 1, 3 * kSecondNs - 1)(random);
            const ModelRun run = runModel(plan.plan, {offset}, kLoopback, seed);
            SCOPED_TRACE(testing::Message() << plan.name << ", offset " << offset << " ns");
            ASSERT_EQ(run.result.end, PreciseEnd::precise);
            EXPECT_TRUE(holds(run.result, offset));
            EXPECT_LE(run.result.bound(), plan.plan.targetBound);
            ASSERT_TRUE(run.result.checkReach);
            EXPECT_LE(*run.result.checkReach, 4000);
            readings.push_back(run.result.readings);
            durations.push_back(run.result.duration);
        }
        SCOPED_TRACE(plan.name);
        EXPECT_LE(median(readings), plan.plan.probesPerPass > 4 ? 20 : 12);
        EXPECT_LE(median(durations), plan.plan.probesPerPass > 4 ? 3000000 : 5000000);
    }
}

/// A LAN's round trips set the bound: about the round trip, not the target.
TEST(PreciseReadingTest, SlowNetworkBoundsToTheRoundTrip) {
    for (const Plan& plan : kPlans)
        for (unsigned seed = 1; seed <= 50; ++seed) {
            const ModelRun run = runModel(plan.plan, {-1234567890}, kSlowLan, seed);
            SCOPED_TRACE(testing::Message() << plan.name << ", seed " << seed);
            EXPECT_TRUE(holds(run.result, -1234567890));
            EXPECT_GT(run.result.bound(), plan.plan.targetBound);
            EXPECT_LE(run.result.bound(), 2 * kSlowLan.roundTrip / kNs);
        }
}

/// A unit that falls silent midway keeps the interval proven so far; one
/// that never answered has none.
TEST(PreciseReadingTest, SilentUnitKeepsItsLastInterval) {
    for (const Plan& plan : kPlans)
        for (const int answers : {0, 1, 3, 6})
            for (unsigned seed = 1; seed <= 20; ++seed) {
                const long long offset = 987654321 - 600 * kMs * static_cast<long long>(seed % 7);
                const ModelRun run = runModel(plan.plan, {offset, std::nullopt, answers}, kLan, seed);
                SCOPED_TRACE(testing::Message() << plan.name << ", answers " << answers << ", seed " << seed);
                EXPECT_EQ(run.result.end, PreciseEnd::silent);
                EXPECT_EQ(run.result.readings, answers);
                EXPECT_EQ(run.result.proven(), answers > 0);
                if (answers > 0) {
                    EXPECT_TRUE(holds(run.result, offset));
                }
            }
}

/// A clock stepped by a few tenths of a second or more once the interval is
/// narrow is always caught, and said; the reason never claims more than the
/// readings prove.
TEST(PreciseReadingTest, StepOnceNarrowIsCaught) {
    for (const Plan& plan : kPlans)
        for (const long long amount : {kSecondNs, -kSecondNs, 300 * kMs, -300 * kMs, 5 * kSecondNs})
            for (unsigned seed = 1; seed <= 30; ++seed) {
                const long long offset = -2 * kSecondNs + 400 * kMs + 37 * kMs * seed;
                const ModelRun run =
                    runModel(plan.plan, {offset, Step{amount, Step::onceNarrow}}, kLan, seed);
                SCOPED_TRACE(testing::Message() << plan.name << ", step " << amount << " ns, seed " << seed);
                ASSERT_TRUE(run.stepped);
                EXPECT_EQ(run.result.end, PreciseEnd::contradicted);
                EXPECT_FALSE(run.result.proven());
                const std::string start =
                    cp1251(amount > 0 ? "часы блока сместились между чтениями: вперёд не меньше чем на "
                                      : "часы блока сместились между чтениями: назад не меньше чем на ");
                ASSERT_EQ(run.result.reason.substr(0, start.size()), start) << run.result.reason;
                // "312,4 мс": at least, never more than the step.
                const std::string figure = run.result.reason.substr(start.size());
                const std::string unit = cp1251(" мс");
                ASSERT_EQ(figure.substr(figure.size() - unit.size()), unit);
                const size_t comma = figure.find(',');
                ASSERT_NE(comma, std::string::npos);
                const long long tenths =
                    std::stoll(figure.substr(0, comma)) * 10 + std::stoll(figure.substr(comma + 1));
                EXPECT_LE(tenths * 100 * kNs, std::abs(amount));
            }
}

/// A clock stepped at any moment (early, while the interval is still a
/// second wide, or between the checks) is caught, or once checked the
/// interval holds the offset before the step, or lies within the checks'
/// reach of the offset after it: a stepped clock never leaves a checked
/// interval off by more. (A reading whose time ran out before its checks
/// holds only for a clock that ran steadily.)
TEST(PreciseReadingTest, StepAtAnyMomentIsCaughtOrHarmless) {
    const Step steps[] = {{kSecondNs, Step::afterReadings, 1}, {-kSecondNs, Step::afterReadings, 1},
                          {300 * kMs, Step::afterReadings, 2}, {-300 * kMs, Step::afterReadings, 3},
                          {kSecondNs, Step::afterReadings, 4}, {-kSecondNs, Step::afterReadings, 6},
                          {20 * kMs, Step::afterReadings, 5},  {-4 * kMs, Step::onceNarrow},
                          {kSecondNs, Step::betweenChecks},    {-kSecondNs, Step::betweenChecks},
                          {300 * kMs, Step::betweenChecks},    {-300 * kMs, Step::betweenChecks}};
    int caught = 0, unchecked = 0, runs = 0;
    for (const Plan& plan : kPlans)
        for (const Step& step : steps)
            for (const Network& network : {kLoopback, kBusyFleet})
                for (unsigned seed = 1; seed <= 40; ++seed) {
                    const long long offset = 2 * kSecondNs - 900 * kMs + 45 * kMs * seed + 12345;
                    const ModelRun run = runModel(plan.plan, {offset, step}, network, seed);
                    SCOPED_TRACE(testing::Message()
                                 << plan.name << ", step " << step.amount << " ns (" << step.when << ", "
                                 << step.readings << "), seed " << seed);
                    ++runs;
                    if (run.result.end == PreciseEnd::contradicted) {
                        EXPECT_TRUE(run.stepped);
                        ++caught;
                        continue;
                    }
                    ASSERT_TRUE(run.result.proven());
                    if (!run.result.checkReach) {
                        EXPECT_EQ(run.result.end, PreciseEnd::budgetSpent);
                        ++unchecked;
                        continue;
                    }
                    const long long reach = *run.result.checkReach;
                    EXPECT_TRUE(holds(run.result, run.offsetBefore) ||
                                holds(run.result, run.offsetAfter, reach))
                        << run.result.low << " .. " << run.result.high << " µs, reach " << reach;
                }
    // Most steps are caught: those that land within the checks' reach, or
    // after the check that would see them, go unseen; few readings run out
    // of time before their checks.
    EXPECT_GT(caught, runs / 2);
    EXPECT_LT(unchecked, runs / 20);
}

/// A PC clock set back during the reading leaves no proven offset.
TEST(PreciseReadingTest, PcClockSetBackIsSaid) {
    const struct {
        ClockSample first, second;
    } cases[] = {
        {{1000000, 1000500, 7}, {1000400, 1000900, 7}}, // sent before the last reply
        {{1000000, 1000500, 7}, {2000000, 1999000, 8}}, // the reply before its send
    };
    for (const auto& c : cases) {
        PreciseReading reading(kFleetPlan);
        ASSERT_EQ(reading.nextSend(1000000), 1000000);
        reading.take(c.first);
        reading.take(c.second);
        EXPECT_TRUE(reading.over());
        EXPECT_EQ(reading.result().end, PreciseEnd::contradicted);
        EXPECT_EQ(reading.result().reason, cp1251("часы компьютера переведены назад во время чтения"));
        EXPECT_FALSE(reading.nextSend(3000000));
    }
}

/// The PC's clock reads whole microseconds: a unit that read its clock in
/// the last fraction of the reply's microsecond, just as its second began,
/// still lies within the interval.
TEST(PreciseReadingTest, MicrosecondRoundingWidens) {
    // Sent at 5.000 100 000 s, the reply at 5.000 600 999 s (read: 5 000 600
    // µs); the unit read its clock at 5.000 600 999 s as it turned 12 s.
    const long long readNs = 5000600999;
    const long long offsetNs = 12 * kSecondNs - readNs;
    PreciseReading reading;
    reading.take({5000100, 5000600, 12});
    const PreciseResult result = reading.result();
    EXPECT_TRUE(holds(result, offsetNs)) << result.low << " .. " << result.high;
    // Or it read its clock the moment the request left, a nanosecond before
    // it turned 13 s.
    EXPECT_TRUE(holds(result, 13 * kSecondNs - 5000100000 - 1));
}

/// A set time sent at the moment given reaches a unit half a round trip
/// later, as the PC's second starts.
TEST(PreciseReadingTest, SetTimeArrivesAsTheSecondStarts) {
    const ModelRun run = runModel(kFleetPlan, {700 * kMs}, kLan, 7);
    const long long send = setTimeSendMoment(1741996812, run.result.roundTrip);
    const long long arrival = send + kLan.roundTrip / kNs / 2;
    EXPECT_LE(std::abs(arrival - 1741996812LL * 1000000), kLan.roundTrip / kNs * 3 / 10 / 2 + 1);
}

} // namespace
