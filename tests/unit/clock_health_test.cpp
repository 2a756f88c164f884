// What the clock history tells of a unit once its readings are precise: the
// drift measured between precise readings of one period of its clock, the
// last proven offset, the runs counted for "не отвечает" with a reading
// before each set, and five made-up nights of a small fleet.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "base/file_read.h"
#include "tests/unit/unit_fixture.h"
#include "unit/clock_health.h"
#include "unit/clock_history.h"

namespace {

constexpr long long kDay = 86400;
constexpr long long kStart = 1741996800; // 2025-03-15 00:00:00 UTC
constexpr long long kYear2000 = 946684800;

HistoryEvent eventOf(long long time, HistoryKind kind, UnitOutcome outcome, const char* name = "Котёл") {
    HistoryEvent event;
    event.time = time;
    event.kind = kind;
    event.group = cp1251("Котельная");
    event.name = cp1251(name);
    event.ip = "10.0.0.1";
    event.outcome = outcome;
    return event;
}

/// A reading at `time` that found PC − unit `ms` milliseconds within
/// `bound` (a bound below 0: a reading in whole seconds, of `ms` / 1000).
HistoryEvent readingOf(long long time, HistoryKind kind, long long ms, long long bound,
                       const char* name = "Котёл") {
    HistoryEvent event = eventOf(time, kind, UnitOutcome::checked, name);
    event.pcTime = time;
    event.unitTime = time - static_cast<long long>(std::floor(static_cast<double>(ms) / 1000.0 + 0.5));
    if (bound >= 0) {
        event.differenceMs = ms;
        event.boundMs = bound;
    }
    return event;
}

HistoryEvent setOf(long long time, UnitOutcome outcome = UnitOutcome::timeSet, const char* name = "Котёл") {
    HistoryEvent event = eventOf(time, HistoryKind::set, outcome, name);
    if (timeWasSet(outcome) || outcome == UnitOutcome::timeNotConfirmed) // the second sent
        event.pcTime = time;
    return event;
}

HistoryEvent before(long long time, long long ms, long long bound = 3) {
    return readingOf(time, HistoryKind::readBeforeSet, ms, bound);
}
HistoryEvent back(long long time, long long ms, long long bound = 3) {
    return readingOf(time, HistoryKind::readBack, ms, bound);
}
HistoryEvent check(long long time, long long ms, long long bound = 3) {
    return readingOf(time, HistoryKind::check, ms, bound);
}

/// A night of a unit that does not answer: its reading before the set and its set.
std::vector<HistoryEvent> silentNight(long long time) {
    return {eventOf(time, HistoryKind::readBeforeSet, UnitOutcome::unreachable),
            eventOf(time + 1, HistoryKind::set, UnitOutcome::unreachable)};
}

std::vector<HistoryEvent> operator+(std::vector<HistoryEvent> a, const std::vector<HistoryEvent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

NodeParams unitNamed(const char* name) {
    NodeParams node;
    node.name = cp1251(name);
    node.ip = "10.0.0.1";
    return node;
}

/// What the history of `events` tells of the unit "Котёл", read from its file.
ClockHealth healthOf(const std::vector<HistoryEvent>& events, long long now) {
    TempFolder folder;
    StringLogSink log;
    EXPECT_TRUE(HistoryWriter(folder.path(), log).append(events));
    return clockHealth({{"G", {unitNamed("Котёл")}}}, folder.path(), 3.0, now)[0];
}

} // namespace

// Made-up histories of one unit and the drift, its precision and the flags
// they give. The flags' reasons name local times; the cases' zone is UTC.
TEST(ClockHealthPrecise, TheDriftComesFromPreciseReadingsOfOnePeriod) {
    ScopedEnv zone("TZ", "UTC");
    const long long s = kStart;
    const std::vector<HistoryEvent> night = {setOf(s), back(s + 5, 12), before(s + kDay, 2012, 4)};
    const struct Case {
        const char* what;
        std::vector<HistoryEvent> history;
        std::optional<double> drift; // s a day
        double within;               // of the drift; and the precision stated at most this
        bool precise;
        const char* flags;
        std::optional<long long> lastMs;
    } cases[] = {
        {"two precise readings a night apart: the drift to milliseconds a day", night, 2.0, 0.01, true, "",
         2012},
        {"a precise reading hours after the read-back",
         {setOf(s), back(s + 5, -40), check(s + 2 * 3600 + 5, 127)},
         2.0,
         0.08,
         true,
         "",
         127},
        {"within the hour, none",
         {setOf(s), back(s + 5, -40), check(s + 3000, 200)},
         std::nullopt,
         0,
         false,
         "",
         200},
        {"without a precise read-back the set is the baseline, within half a second",
         {setOf(s), back(s + 5, 0, -1), before(s + kDay, 2412)},
         2.412,
         0.51,
         false,
         "",
         2412},
        {"a reading in whole seconds does not replace a precise drift of its period",
         night + std::vector<HistoryEvent>{check(s + 2 * kDay, 9000, -1)}, 2.0, 0.01, true, "", std::nullopt},
        {"a later precise reading does", night + std::vector<HistoryEvent>{check(s + 2 * kDay, 3012)}, 1.5,
         0.01, true, "", 3012},
        {"a new set keeps the drift until its own period measures one",
         night + std::vector<HistoryEvent>{setOf(s + kDay + 10), back(s + kDay + 15, 5)}, 2.0, 0.01, true, "",
         5},
        {"and then the new period's",
         night + std::vector<HistoryEvent>{setOf(s + kDay + 10), back(s + kDay + 15, 5),
                                           before(s + 2 * kDay, 5 - 6000)},
         -6.0, 0.01, true, "быстро уходят: -6,0 с/сутки (порог 3,0)", -5995},
        {"two precise Checks without a set", {check(s, 100), check(s + kDay, 400)}, 0.3, 0.01, true, "", 400},
        {"a clock found reset before its set gives no drift from it",
         {setOf(s), back(s + 5, 12),
          readingOf(s + kDay, HistoryKind::readBeforeSet, (s + kDay - kYear2000) * 1000 + 250, 3)},
         std::nullopt,
         0,
         false,
         "часы сбрасывались: 16.03.2025 00:00 блок показывал 01.01.2000 00:00",
         (s + kDay - kYear2000) * 1000 + 250},
        {"after the next set its drift is measured again",
         {setOf(s), back(s + 5, 12),
          readingOf(s + kDay, HistoryKind::readBeforeSet, (s + kDay - kYear2000) * 1000 + 250, 3),
          setOf(s + kDay + 3), back(s + kDay + 6, -7), before(s + 2 * kDay, 293)},
         0.3,
         0.01,
         true,
         "часы сбрасывались: 16.03.2025 00:00 блок показывал 01.01.2000 00:00",
         293},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ClockHealth health = healthOf(c.history, s + 3 * kDay);
        ASSERT_EQ(health.driftPerDay.has_value(), c.drift.has_value());
        if (c.drift) {
            EXPECT_NEAR(*health.driftPerDay, *c.drift, c.within);
            ASSERT_TRUE(health.driftPrecision.has_value());
            EXPECT_LE(*health.driftPrecision, c.within);
            EXPECT_EQ(health.preciseDrift, c.precise);
        }
        EXPECT_EQ(narrowToUtf8(health.flagsText()), c.flags);
        EXPECT_EQ(health.lastDifferenceMs, c.lastMs);
        EXPECT_EQ(health.lastBoundMs.has_value(), c.lastMs.has_value());
    }
}

// A run is its set or its Check: the reading just before a set is part of
// the set's run, so a unit silent three nights is flagged after the third,
// not sooner; one that answers the reading but not the set answered.
TEST(ClockHealthPrecise, AReadingBeforeTheSetIsPartOfTheSetsRun) {
    ScopedEnv zone("TZ", "UTC");
    std::vector<HistoryEvent> silent;
    for (int night = 0; night < 3; ++night) {
        silent = silent + silentNight(kStart + night * kDay);
        const ClockHealth health = healthOf(silent, kStart + 3 * kDay);
        EXPECT_EQ(narrowToUtf8(health.flagsText()),
                  night < 2 ? "" : "не отвечает: 3 запуска подряд с 15.03.2025 00:00")
            << night;
    }
    std::vector<HistoryEvent> answering;
    for (int night = 0; night < 4; ++night)
        answering =
            answering + std::vector<HistoryEvent>{before(kStart + night * kDay, 10),
                                                  setOf(kStart + night * kDay + 1, UnitOutcome::unreachable)};
    EXPECT_EQ(healthOf(answering, kStart + 4 * kDay).flagsText(), "");
    // That run counts as answered: two silent nights after it are two.
    EXPECT_EQ(healthOf(answering + silentNight(kStart + 4 * kDay) + silentNight(kStart + 5 * kDay),
                       kStart + 6 * kDay)
                  .flagsText(),
              "");
}

namespace {

/// A unit of the made-up nights: its true drift, and what its clock does.
struct NightUnit {
    const char* name;
    double drift;      // s a day, PC − unit gained
    bool silent;       // answers nothing
    int resetsOnNight; // its clock falls back to 2000 before this night's run (0: never)
};

} // namespace

// Five made-up nights of a fleet, each unit read just before its set and
// read back after it, precise readings on: the drifts "Состояние часов"
// shows match the truth within 0.05 s a day from the second night on,
// though each set leaves the clock up to half a second off; the clock that
// fell back to 2000 is flagged, the silent unit after its third night. The
// history read from its file and the runs' events taken as a run takes them
// tell the same.
TEST(ClockHealthPrecise, FiveNightsOfPreciseReadingsGiveTheTrueDrifts) {
    ScopedEnv zone("TZ", "UTC");
    const NightUnit fleet[] = {
        {"Медленный", 0.3, false, 0}, {"Средний", 2.0, false, 0}, {"Быстрый", -6.0, false, 0},
        {"Сброс", 0.5, false, 3},     {"Молчун", 0.0, true, 0},
    };
    NodeList list{{cp1251("Котельная"), {}}};
    for (const NightUnit& unit : fleet)
        list[0].nodes.push_back(unitNamed(unit.name));
    for (size_t i = 0; i < list[0].nodes.size(); ++i)
        list[0].nodes[i].ip = "10.0.0." + std::to_string(i + 1);

    std::mt19937 random(20250315);
    std::uniform_int_distribution<long long> setError(-450000, 450000); // µs, one unit at a time
    std::uniform_int_distribution<long long> bound(1000, 9000);         // µs
    std::uniform_real_distribution<double> within(-1.0, 1.0);
    // The true offset of each clock, unit minus PC, µs, and when it was last known.
    std::vector<long long> offsetUs(std::size(fleet), 0);
    std::vector<long long> knownAtUs(std::size(fleet), (kStart - kDay) * 1000000);
    for (size_t i = 0; i < std::size(fleet); ++i)
        offsetUs[i] = setError(random);

    TempFolder folder;
    ClockStates taken(list);
    for (int night = 1; night <= 5; ++night) {
        SCOPED_TRACE(night);
        RunResult run;
        run.kind = RunKind::synchronisation;
        run.units = unitsNotReached(list);
        // The run starts at 02:00 and takes its units one after the other.
        long long nowUs = (kStart + (night - 1) * kDay + 2 * 3600) * 1000000 + 137000;
        for (size_t i = 0; i < std::size(fleet); ++i) {
            UnitResult& result = run.units[i];
            const NightUnit& unit = fleet[i];
            nowUs += 2300000;
            if (unit.silent) {
                result.beforeOutcome = UnitOutcome::unreachable;
                result.outcome = UnitOutcome::unreachable;
                continue;
            }
            // The clock ran at its drift since it was last known; a reset
            // one restarted from 2000-01-01 00:00:00.
            offsetUs[i] -= static_cast<long long>(unit.drift * 1e6 *
                                                  static_cast<double>(nowUs - knownAtUs[i]) / (kDay * 1e6));
            if (night == unit.resetsOnNight)
                offsetUs[i] = kYear2000 * 1000000 - nowUs + 3600000000LL;
            const auto readingAt = [&](long long atUs) {
                TimeReading reading;
                reading.pcSeconds = atUs / 1000000;
                reading.unitSeconds = (atUs + offsetUs[i]) / 1000000;
                const long long b = bound(random);
                reading.precise = ProvenOffset{
                    offsetUs[i] + static_cast<long long>(within(random) * static_cast<double>(b)), b};
                return reading;
            };
            result.beforeOutcome = UnitOutcome::checked;
            result.before = readingAt(nowUs);
            // The set: the PC's second rounded, which the clock shows from then on.
            nowUs += 400000;
            const long long second = (nowUs + 500000) / 1000000;
            result.sentSecond = second;
            offsetUs[i] = second * 1000000 - nowUs;
            result.outcome = UnitOutcome::timeSet;
            nowUs += 800000;
            result.readOutcome = UnitOutcome::checked;
            result.reading = readingAt(nowUs);
            knownAtUs[i] = nowUs;
        }
        // The events of units not contacted are dated at the run's start.
        const FixedPcClock pc(kStart + (night - 1) * kDay + 2 * 3600);
        const std::vector<HistoryEvent> events = historyEvents(list, run);
        StringLogSink log;
        ASSERT_TRUE(HistoryWriter(folder.path(), log).append(events));
        taken.take(events);

        const long long now = nowUs / 1000000;
        const std::vector<ClockHealth> read = clockHealth(list, folder.path(), kDefaultDriftAlarm, now);
        const std::vector<ClockHealth> fromRuns = taken.health(kDefaultDriftAlarm, now);
        for (size_t i = 0; i < std::size(fleet); ++i) {
            SCOPED_TRACE(fleet[i].name);
            const ClockHealth& health = read[i];
            EXPECT_EQ(health.flagsText(), fromRuns[i].flagsText());
            EXPECT_EQ(health.driftPerDay, fromRuns[i].driftPerDay);
            EXPECT_EQ(health.lastDifferenceMs, fromRuns[i].lastDifferenceMs);
            std::string flags = narrowToUtf8(health.flagsText());
            if (fleet[i].silent) {
                EXPECT_FALSE(health.driftPerDay.has_value());
                EXPECT_EQ(flags, night < 3 ? ""
                                           : "не отвечает: " + std::to_string(night) +
                                                 (night < 5 ? " запуска" : " запусков") +
                                                 " подряд с 15.03.2025 02:00");
                continue;
            }
            // Just read back: within milliseconds of the PC.
            ASSERT_TRUE(health.lastDifferenceMs.has_value());
            EXPECT_LE(std::llabs(*health.lastDifferenceMs), 460);
            if (night == 1) {
                EXPECT_FALSE(health.driftPerDay.has_value());
                continue;
            }
            const bool resetSeen = fleet[i].resetsOnNight && night >= fleet[i].resetsOnNight;
            // The night of the reset measures nothing; the nights after, again.
            if (night == fleet[i].resetsOnNight) {
                EXPECT_EQ(flags.rfind("часы сбрасывались: ", 0), 0u) << flags;
                EXPECT_NE(flags.find("блок показывал 01.01.2000"), std::string::npos) << flags;
                continue;
            }
            ASSERT_TRUE(health.driftPerDay.has_value());
            EXPECT_NEAR(*health.driftPerDay, fleet[i].drift, 0.05);
            EXPECT_TRUE(health.preciseDrift);
            EXPECT_LE(*health.driftPrecision, 0.05);
            EXPECT_EQ(flags.find("часы сбрасывались") != std::string::npos, resetSeen) << flags;
            EXPECT_EQ(flags.find("быстро уходят") != std::string::npos, std::fabs(fleet[i].drift) > 3)
                << flags;
        }
    }
}

// What is kept of each unit for its plot: its events oldest first (a run
// without an answer counted once), the drift's line of each period (the
// better measurement replacing the rougher one), an offset of years kept
// to the second, and only the latest kSeriesEvents events.
TEST(ClockHealthPrecise, EachUnitsLatestEventsAreKeptForItsPlot) {
    const long long s = kStart;
    const long long reset = (s + 3 * kDay - kYear2000) * 1000 + 250;
    std::vector<HistoryEvent> history = {
        setOf(s),
        back(s + 5, 12),
        check(s + 2 * 3600, 3000, -1), // whole seconds: a line from the set
        before(s + kDay, 2012, 4),     // precise: that period's line replaced
        setOf(s + kDay + 3),
        back(s + kDay + 6, -7, 2),
        setOf(s + 2 * kDay, UnitOutcome::timeNotConfirmed),
        readingOf(s + 3 * kDay, HistoryKind::check, reset, 3),
    };
    history = history + silentNight(s + 4 * kDay);
    TempFolder folder;
    StringLogSink log;
    ASSERT_TRUE(HistoryWriter(folder.path(), log).append(history));

    const NodeList list{{"G", {unitNamed("Другой"), unitNamed("Котёл")}}};
    ClockStates states(list);
    states.keepSeries();
    states.read(folder.path());
    const ClockSeriesKept kept = states.takeSeries();
    EXPECT_TRUE(kept.series(0).events.empty());
    EXPECT_TRUE(kept.series(2).events.empty());
    const ClockSeries series = kept.series(1);
    std::vector<std::string> events;
    for (const ClockSeries::Event& e : series.events)
        events.push_back(std::to_string(e.time - s) + " " + std::to_string(e.kind) + " " +
                         std::to_string(e.differenceMs) + "±" + std::to_string(e.boundMs) +
                         (e.reset ? " reset" : ""));
    const std::vector<std::string> expected = {
        "0 2 0±0",       "5 1 12±3",
        "7200 0 3000±0", "86400 1 2012±4",
        "86403 2 0±0",   "86406 1 -7±2",
        "172800 3 0±0",  "259200 1 " + std::to_string(reset - 250) + "±3 reset",
        "345601 4 0±0",
    };
    EXPECT_EQ(events, expected);
    ASSERT_EQ(series.lines.size(), 1u);
    EXPECT_EQ(series.lines[0].from, s + 5);
    EXPECT_EQ(series.lines[0].fromMs, 12);
    EXPECT_EQ(series.lines[0].to, s + kDay);
    EXPECT_EQ(series.lines[0].toMs, 2012);

    // Only the latest kSeriesEvents events, oldest first.
    std::vector<HistoryEvent> many;
    for (size_t i = 0; i < kSeriesEvents + 10; ++i)
        many.push_back(check(s + static_cast<long long>(i) * 60, static_cast<long long>(i)));
    ClockStates taken(list);
    taken.keepSeries();
    taken.take(many);
    const ClockSeries latest = taken.takeSeries().series(1);
    ASSERT_EQ(latest.events.size(), kSeriesEvents);
    EXPECT_EQ(latest.events.front().differenceMs, 10);
    EXPECT_EQ(latest.events.back().differenceMs, static_cast<long long>(kSeriesEvents + 9));
    // Without keepSeries(), nothing.
    ClockStates plain(list);
    plain.take(many);
    EXPECT_TRUE(plain.takeSeries().series(1).events.empty());
    // Handed over once: kept no longer.
    taken.take(many);
    EXPECT_TRUE(taken.takeSeries().series(1).events.empty());
}
