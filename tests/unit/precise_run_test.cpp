// Runs that measure the units' clocks: a precise reading in both drivers
// against units whose clocks run a fraction of a second off, a clock that
// jumps while it is read, the reading before a set, and a verified run that
// sets a unit again at a second's start until it is proven within the
// tolerance.
#include <cstdio>
#include <string>
#include <vector>

#include "base/narrow_text.h"
#include "tests/unit/unit_fixture.h"
#include "base/paths.h"
#include "unit/batch.h"
#include "unit/clock_health.h"
#include "unit/clock_history.h"
#include "unit/synchronisation.h"

namespace {

const std::vector<std::string> kRead = {"login", "ntplist"};
const std::vector<std::string> kSet = {"login", "setSysTime", "login", "sys2hwclock"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PreciseRun : public testing::Test {
protected:
    TempFolder folder_;
    InWorkingFolder cwd_{folder_.path()};
};

/// The precise reading of every unit of `run` holds its true offset
/// (unit minus PC, µs) at the end of the run; returns the largest bound.
long long expectIntervalsHoldTheTruth(const sim::SimUnits& units, const RunResult& run,
                                      const std::string& log) {
    long long largest = 0;
    for (size_t unit = 0; unit < run.units.size(); ++unit) {
        SCOPED_TRACE(unit);
        const std::optional<TimeReading>& reading = run.units[unit].reading;
        if (!reading || !reading->precise) {
            ADD_FAILURE() << "no proven offset\n" << narrowToUtf8(log);
            continue;
        }
        const long long truth = units.clockOffsetUs(static_cast<int>(unit), units.nowUs());
        EXPECT_LE(reading->precise->offsetUs - reading->precise->boundUs, truth);
        EXPECT_GE(reading->precise->offsetUs + reading->precise->boundUs, truth);
        largest = std::max(largest, reading->precise->boundUs);
    }
    return largest;
}

} // namespace

TEST_F(PreciseRun, EveryProvenIntervalHoldsTheUnitsTrueOffset) {
    struct Case {
        int units;
        int parallel;
    } cases[] = {{3, 1}, {24, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parallel);
        sim::SimUnits units(c.units);
        units.spreadClockOffsetsUs(-3000000, 3000000, 20261218 + c.parallel);
        NodeList list{units.group("A")};
        StringLogSink log;
        NullProgress progress;
        ReadingOptions reading;
        reading.precise = true;
        const RunResult run = checkNodes(log, progress, list, c.parallel, reading);
        const long long largest = expectIntervalsHoldTheTruth(units, run, log.text());
        // Loopback answers within a few ms even on a busy machine: the bound
        // is milliseconds, where a whole-second reading knows half a second.
        EXPECT_LT(largest, 100000) << narrowToUtf8(log.text());
        // Each reading is a login and an ntplist on the unit's one connection.
        for (int unit = 0; unit < c.units; ++unit) {
            const std::vector<std::string> commands = units.commands(unit);
            ASSERT_GE(commands.size(), 6u);
            for (size_t i = 0; i < commands.size(); ++i)
                EXPECT_EQ(commands[i], kRead[i % 2]) << i;
        }
        EXPECT_EQ(units.connectionsAccepted(), static_cast<size_t>(c.units));
        EXPECT_NE(log.text().find(cp1251("Точное измерение: разница ПК – блок ")), std::string::npos);
        // The time columns still show the whole seconds.
        EXPECT_FALSE(list[0].nodes[0].timeDiff.empty());
    }
}

// A clock that jumps between readings proves no offset: the reason is said,
// never averaged in; the whole-second reading is still taken.
TEST_F(PreciseRun, AClockThatJumpsWhileItIsReadGetsNoProvenOffset) {
    for (const long long step : {-1000000LL, 1000000LL}) {
        SCOPED_TRACE(step);
        sim::SimUnits units(2);
        units.setClockOffsetUs(0, 250000);
        units.setClockOffsetUs(1, -400000);
        units.setClockStep(1, step, 4);
        NodeList list{units.group("A")};
        StringLogSink log;
        NullProgress progress;
        ReadingOptions reading;
        reading.precise = true;
        const RunResult run = checkNodes(log, progress, list, 2, reading);
        ASSERT_EQ(run.units.size(), 2u);
        EXPECT_TRUE(run.units[0].reading && run.units[0].reading->precise);
        ASSERT_TRUE(run.units[1].reading);
        EXPECT_FALSE(run.units[1].reading->precise) << narrowToUtf8(log.text());
        EXPECT_EQ(run.units[1].outcome, UnitOutcome::checked);
        const std::string said = narrowToUtf8(log.text());
        EXPECT_NE(said.find("Точное измерение не удалось: часы блока сместились между чтениями: " +
                            std::string(step > 0 ? "вперёд" : "назад")),
                  std::string::npos)
            << said;
    }
}

// ReadBeforeSet=1: each unit's clock is read just before it is set, and the
// history keeps that reading as an event of its own.
TEST_F(PreciseRun, TheReadingBeforeTheSetIsItsOwnEvent) {
    for (const bool precise : {false, true}) {
        SCOPED_TRACE(precise ? "precise" : "whole seconds");
        sim::SimUnits units(2);
        units.setClockOffset(0, -5);
        units.setRefusing(1);
        NodeList list{units.group("A")};
        StringLogSink log;
        NullProgress progress;
        ReadingOptions reading;
        reading.readBeforeSet = true;
        reading.precise = precise;
        const RunResult run = syncNodes(list, log, progress, 1, false, reading);
        ASSERT_EQ(run.units.size(), 2u);
        const UnitResult& set = run.units[0];
        EXPECT_EQ(set.outcome, UnitOutcome::timeSet);
        EXPECT_EQ(set.beforeOutcome, UnitOutcome::checked);
        ASSERT_TRUE(set.before);
        EXPECT_EQ(set.before->pcSeconds - set.before->unitSeconds, 5);
        EXPECT_EQ(set.before->precise.has_value(), precise);
        if (precise) {
            EXPECT_NEAR(static_cast<double>(set.before->precise->differenceMs()), 5000.0,
                        static_cast<double>(set.before->precise->boundMs()));
        }
        const std::vector<std::string> commands = units.commands(0);
        if (!precise) {
            EXPECT_EQ(commands, concat(kRead, kSet));
        }
        ASSERT_GE(commands.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(commands.end() - 4, commands.end()), kSet);
        // A unit that does not answer the reading is not tried again for the set.
        EXPECT_EQ(run.units[1].outcome, UnitOutcome::unreachable);

        const std::vector<HistoryEvent> events = historyEvents(list, run);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].kind, HistoryKind::readBeforeSet);
        EXPECT_EQ(events[0].outcome, UnitOutcome::checked);
        EXPECT_EQ(*events[0].pcTime - *events[0].unitTime, 5);
        EXPECT_EQ(events[0].differenceMs.has_value(), precise);
        EXPECT_EQ(events[1].kind, HistoryKind::set);
        EXPECT_EQ(events[2].kind, HistoryKind::set);
        EXPECT_EQ(events[2].outcome, UnitOutcome::unreachable);
    }
}

// VerifyAfterSet=1 with precise readings: a unit the read-back does not
// prove within the tolerance is set once more, at a second's start, and read
// again. One at a time the first set carries the PC clock rounded (up to half
// a second off); the set at the second's start brings every unit within.
TEST_F(PreciseRun, AVerifiedRunProvesEveryAnsweringUnitWithinTheTolerance) {
    struct Case {
        int units;
        int parallel;
    } cases[] = {{3, 1}, {12, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parallel);
        sim::SimUnits units(c.units);
        units.spreadClockOffsetsUs(-3000000, 3000000, 7 + c.parallel);
        NodeList list{units.group("A")};
        StringLogSink log;
        NullProgress progress;
        ReadingOptions reading;
        reading.precise = true;
        reading.setToleranceUs = 100000;
        const RunResult run = syncNodes(list, log, progress, c.parallel, true, reading);
        int again = 0;
        for (int unit = 0; unit < c.units; ++unit) {
            SCOPED_TRACE(unit);
            const UnitResult& result = run.units[static_cast<size_t>(unit)];
            EXPECT_EQ(result.outcome, UnitOutcome::timeSet);
            again += result.setAgain;
            ASSERT_TRUE(result.reading && result.reading->precise) << narrowToUtf8(log.text());
            EXPECT_TRUE(result.reading->precise->within(100000))
                << result.reading->precise->offsetUs << " ± " << result.reading->precise->boundUs;
            EXPECT_LT(std::llabs(units.clockOffsetUs(unit, units.nowUs())), 100000);
        }
        std::printf("[ figures  ] %d units, Parallel=%d: %d set again at a second's start\n", c.units,
                    c.parallel, again);
    }
}

// Five nights of the scheduled run with ReadBeforeSet=1, PreciseReadings=1 and
// VerifyAfterSet=1, the PC's date a day further each night: every night's
// reading before the set measures the drift since the last set, so the
// clock history knows each clock's drift to a few milliseconds a day, and
// flags a clock that fell back to 2000, one that runs fast and one that
// never answers, with no Check made by hand.
TEST(PreciseNights, FiveNightsMeasureEachClocksDrift) {
    TempAppFolder app;
    InWorkingFolder cwd(app.path());
    const StandInReferenceClock clock({ClockSync::synchronised, 1000});
    sim::SimUnits units(5);
    const PcClockOfTheUnits pc(units);
    const double drifts[] = {0.3, 2.0, -6.0};
    for (int unit = 0; unit < 3; ++unit) {
        units.setClockOffsetUs(unit, 400000 - 350000 * unit);
        units.setDrift(unit, drifts[unit]);
    }
    units.restartClockAt(3, 946684800); // 2000-01-01: its battery died
    units.setSilent(4);
    NodeList list{units.group("A")};
    RunOptions options;
    options.parallel = 5;
    options.readBack = ReadBack::afterEach;
    options.readBeforeSet = true;
    options.precise = true;
    options.historyFolder = dataFolder();
    for (int night = 0; night < 5; ++night) {
        if (night > 0)
            units.advanceTime(sim::kDayUs);
        StringLogSink log;
        NullProgress progress;
        NodeList nightList = list;
        const RunResult run = synchroniseUnits(nightList, options, log, progress);
        ASSERT_EQ(run.done(), 4) << narrowToUtf8(log.text());
    }
    const std::vector<ClockHealth> health =
        clockHealth(list, dataFolder(), kDefaultDriftAlarm, pcClockSeconds());
    ASSERT_EQ(health.size(), 5u);
    for (int unit = 0; unit < 3; ++unit) {
        SCOPED_TRACE(unit);
        ASSERT_TRUE(health[static_cast<size_t>(unit)].driftPerDay);
        // PC minus unit: a clock that gains falls ahead, its difference shrinks.
        EXPECT_NEAR(*health[static_cast<size_t>(unit)].driftPerDay, -drifts[unit], 0.05);
    }
    const auto flags = [&](size_t unit) {
        std::vector<ClockFlag::Kind> kinds;
        for (const ClockFlag& flag : health[unit].flags)
            kinds.push_back(flag.kind);
        return kinds;
    };
    EXPECT_TRUE(flags(0).empty()) << narrowToUtf8(health[0].flagsText());
    EXPECT_TRUE(flags(1).empty()) << narrowToUtf8(health[1].flagsText());
    EXPECT_EQ(flags(2), std::vector<ClockFlag::Kind>{ClockFlag::fast});
    EXPECT_EQ(flags(3), std::vector<ClockFlag::Kind>{ClockFlag::reset});
    EXPECT_EQ(flags(4), std::vector<ClockFlag::Kind>{ClockFlag::silent});
}
