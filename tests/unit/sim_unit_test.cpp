/*
 * Checks the simulated units that other tests rely on, by sending them real requests and comparing
 * the replies with what the units recorded. ask() logs in and sends one command, toldSecond()
 * takes the second out of the reply, and requestsOf() finds the recorded requests with their
 * arrival times. Expected clock readings are worked out from those recorded times or from a fixed
 * time source, not from a clock read by the test, so a slow machine does not change the result.
 * Several tests build their own SimUnits because they need a certain number of units or a time
 * source of their own.
 */
#include "tests/unit/support/sim_unit.h"

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/unit/support/single_requests.h"
#include "tests/unit/unit_fixture.h"
#include "unit/batch.h"
#include "unit/transport.h"
#include "unit/unit_ops.h"

TEST(SimUnit, FormDecodeUndoesTheFormEncoding) {
    // The malformed escapes stay as they are: "%zz" has no hex digits and "%4" ends one digit
    // short. "%C6" becomes the single byte 0xC6 and "+" a space.
    EXPECT_EQ(sim::formDecode("json=%7B%22a%22%3A%20%C6%7D+x%zz%4"), "json={\"a\": \xC6} x%zz%4");
    EXPECT_EQ(sim::formDecode(urlEncode("a b&c\n")), "a b&c\n");
}

using SimUnitTest = UnitTestBase;

// The same command is sent before a login, after a refused login and after a good one. The first
// two get the unit's session error, although postUnitCommand returns true for them: its result
// tells that a reply came, not that the unit obeyed.
TEST_F(SimUnitTest, CommandsNeedTheSessionOfAGoodLogin) {
    const NodeParams node = units_.node(0);
    std::string reply;
    ASSERT_TRUE(postUnitCommand(handle_.get(), node, "json={\"cmd\":\"ntplist\"}", reply));
    EXPECT_EQ(reply, "{\"status\":\"error\",\"error\":\"session\"}");

    NodeParams wrong = node;
    wrong.password = "nope";
    // unitLogin returns true here although the password is wrong and the unit answers 401. That no
    // session was opened shows only in the reply to the next command.
    ASSERT_TRUE(unitLogin(handle_.get(), wrong, log_));
    ASSERT_TRUE(postUnitCommand(handle_.get(), node, "json={\"cmd\":\"ntplist\"}", reply));
    EXPECT_EQ(reply, "{\"status\":\"error\",\"error\":\"session\"}");

    // setClock also stops the clock, so the reply can be compared as exact text however long the
    // login takes.
    units_.setClock(0, 1234567890);
    ASSERT_TRUE(unitLogin(handle_.get(), node, log_));
    ASSERT_TRUE(postUnitCommand(handle_.get(), node, "json={\"cmd\":\"ntplist\"}", reply));
    EXPECT_EQ(reply, "{\"systime\":1234567890,\"ntp\":[\"pool.example\"]}");
    EXPECT_EQ(units_.commands(0),
              (std::vector<std::string>{"ntplist", "login", "ntplist", "login", "ntplist"}));
    // Index 1 is the refused login. The text has a space after "login": and none after
    // "password":, and the simulated unit searches for exactly these spellings, so a change in the
    // program's text has to be matched in its answer().
    EXPECT_EQ(units_.requests(0)[1].text,
              "json={\"cmd\":\"login\",\"login\": \"admin\",\"password\":\"nope\"}");
}

namespace {

constexpr long long kUs = 1000000;

// The second a clock in µs shows (rounded down, also before 1970).
long long secondOf(long long microseconds) {
    // Division rounds towards zero, so a negative remainder takes one more off: -1500000 gives -1
    // and remainder -500000, hence second -2, while -2000000 has no remainder and stays -2.
    return microseconds / kUs - (microseconds % kUs < 0 ? 1 : 0);
}

// Logs in to the unit and sends it `text`; the reply body.
std::string ask(CURL* handle, const NodeParams& node, const std::string& text) {
    // The log is local and thrown away, so a failure shows through the EXPECTs alone. They do not
    // stop the test, and the reply is then compared as it is.
    StringLogSink log;
    EXPECT_TRUE(unitLogin(handle, node, log));
    std::string reply;
    EXPECT_TRUE(postUnitCommand(handle, node, text, reply));
    return reply;
}

// The second told in an ntplist reply (-1 when there is none).
long long toldSecond(const std::string& reply) {
    bool noSystime = false;
    return unitTimeInReply(reply, noSystime).value_or(-1);
}

// The requests come in order of arrival. Since ask() logs in before each command, picking by
// command is what lets a caller count readings without the logins between them.
std::vector<sim::Request> requestsOf(const sim::SimUnits& units, int unit, const std::string& command) {
    std::vector<sim::Request> out;
    for (const sim::Request& r : units.requests(unit))
        if (r.command == command)
            out.push_back(r);
    return out;
}

} // namespace

TEST_F(SimUnitTest, TellsTheWholeSecondItsClockShowedWhenTheRequestArrived) {
    // Offsets in whole seconds are set as such, the others in µs; every unit
    // is read twice on the system clock, then twice a day later.
    const std::vector<long long> offsets = {0,       -1,       1,          -250300,        999999,
                                            1500000, -3 * kUs, 7200 * kUs, -3600 * kUs + 7};
    sim::SimUnits units(static_cast<int>(offsets.size()));
    for (int unit = 0; unit < units.size(); ++unit) {
        const long long offset = offsets[static_cast<size_t>(unit)];
        // Whole seconds go through setClockOffset and the rest through setClockOffsetUs, so both
        // setters are covered by the same checks.
        if (offset % kUs == 0)
            units.setClockOffset(unit, offset / kUs);
        else
            units.setClockOffsetUs(unit, offset);
    }
    std::vector<std::vector<long long>> told(offsets.size());
    for (int night = 0; night < 2; ++night) {
        // Shifts add up: the first night adds 0 and the second one day, so the last two readings
        // of each unit lie one day after its first two.
        units.advanceTime(night * sim::kDayUs);
        for (int unit = 0; unit < units.size(); ++unit)
            for (int reading = 0; reading < 2; ++reading)
                told[static_cast<size_t>(unit)].push_back(
                    toldSecond(ask(handle_.get(), units.node(unit), kNtpListText)));
    }
    for (int unit = 0; unit < units.size(); ++unit) {
        const long long offset = offsets[static_cast<size_t>(unit)];
        const std::vector<sim::Request> readings = requestsOf(units, unit, "ntplist");
        ASSERT_EQ(readings.size(), 4u);
        for (size_t k = 0; k < readings.size(); ++k) {
            const sim::Request& r = readings[k];
            // receivedUs is the system clock without the shift, so the day has to be added for
            // readings 2 and 3, the ones taken on the second night.
            const long long trueUs = r.receivedUs + (k < 2 ? 0 : sim::kDayUs);
            EXPECT_EQ(r.trueUs, trueUs) << unit << " " << k;
            // The offset is added before rounding down. With an offset of -1 µs, a request
            // arriving exactly on a full second must be told the second before.
            EXPECT_EQ(told[static_cast<size_t>(unit)][k], secondOf(trueUs + offset)) << unit << " " << k;
            EXPECT_EQ(r.unitClockUs - trueUs, offset) << unit << " " << k;
            EXPECT_EQ(units.clockOffsetUs(unit, trueUs), offset) << unit << " " << k;
        }
    }
}

TEST_F(SimUnitTest, ASetMakesTheClockShowTheSecondSentWhenTheRequestArrived) {
    // The clocks differ before the set: running, drifting, stopped, and two that must not move,
    // one answering as usual and one refusing. Kind::runs needs no further setting and falls to
    // the default branch.
    enum class Kind { runs, drifts, standsStill, keepsItsClock, refusesInWords };
    const std::vector<Kind> kinds = {Kind::runs, Kind::drifts, Kind::standsStill, Kind::keepsItsClock,
                                     Kind::refusesInWords};
    const long long kOffset = 123456789; // the offset before the set, where the clock runs
    sim::SimUnits units(static_cast<int>(kinds.size()));
    for (int unit = 0; unit < units.size(); ++unit) {
        units.setClockOffsetUs(unit, kOffset);
        switch (kinds[static_cast<size_t>(unit)]) {
        case Kind::drifts:
            units.setDrift(unit, -6);
            break;
        case Kind::standsStill:
            units.setClock(unit, 1500000000);
            break;
        case Kind::keepsItsClock:
            units.setKeepsClock(unit);
            break;
        case Kind::refusesInWords:
            sim::makeRefusingInWords(units, unit);
            break;
        default:
            break;
        }
    }
    for (int unit = 0; unit < units.size(); ++unit) {
        const Kind kind = kinds[static_cast<size_t>(unit)];
        // Each unit is sent a different second, so a set that reached the wrong unit would show.
        const long long sent = 1735689600 + unit;
        ask(handle_.get(), units.node(unit), setTimeText(sent));
        const long long told = toldSecond(ask(handle_.get(), units.node(unit), kNtpListText));
        const sim::Request set = requestsOf(units, unit, "setSysTime").at(0);
        const sim::Request read = requestsOf(units, unit, "ntplist").at(0);
        // This holds for the last two kinds as well: a unit records the second it was sent even
        // when its clock stays where it was.
        EXPECT_EQ(units.lastSetTime(unit), sent) << unit;
        switch (kind) {
        case Kind::runs:
            // The set put the clock at the start of the second sent, so a reading 0.4 s later
            // still tells `sent` and one 1.2 s later tells sent + 1.
            EXPECT_EQ(told, sent + secondOf(read.trueUs - set.trueUs)) << unit;
            [[fallthrough]];
        case Kind::drifts:
            // Shared by both running kinds. At the moment of the set no time has passed since the
            // clock's new start, so the drift adds nothing and the comparison is exact. The offset
            // may be taken from receivedUs because these units have neither a time source nor a
            // shift.
            EXPECT_EQ(units.clockUs(unit, set.trueUs), sent * kUs) << unit;
            EXPECT_EQ(units.clockOffsetUs(unit, set.trueUs), sent * kUs - set.receivedUs) << unit;
            break;
        case Kind::standsStill:
            EXPECT_EQ(units.clockUs(unit, set.trueUs), sent * kUs) << unit;
            // A stopped clock takes the new second but is not started by it: a day later it shows
            // the same.
            EXPECT_EQ(units.clockUs(unit, set.trueUs + sim::kDayUs), sent * kUs) << unit;
            EXPECT_EQ(told, sent) << unit;
            break;
        case Kind::keepsItsClock:
        case Kind::refusesInWords:
            EXPECT_EQ(units.clockOffsetUs(unit, set.trueUs), kOffset) << unit;
            EXPECT_EQ(told, secondOf(read.trueUs + kOffset)) << unit;
            break;
        }
    }
    // A time a clock in µs cannot hold is refused and changes nothing.
    const std::string reply = ask(handle_.get(), units.node(0), setTimeText(10000000000000000LL));
    // 10^16 seconds would be 10^22 µs, beyond 64 bits. The unit answers with its error, and the
    // two checks below find the last accepted second and the clock unchanged.
    EXPECT_EQ(reply, "{\"status\":\"error\",\"error\":\"time\"}");
    EXPECT_EQ(units.lastSetTime(0), 1735689600);
    EXPECT_EQ(units.clockUs(0, requestsOf(units, 0, "setSysTime").at(0).trueUs), 1735689600 * kUs);
}

TEST_F(SimUnitTest, ClocksDriftOverNightsOfTheTimeTheProgramsPcClockReads) {
    // The true time stands at K, half a second into a second, and moves by
    // a day each night; the program's PC clock reads it, so its checks see
    // exactly what five nights did to each clock.
    ScopedTimeZone zone("UTC0");
    const long long K = 1767225600 * kUs + 500000; // 2026-01-01 00:00:00.5
    struct Case {
        double drift;                    // s a day
        long long offsetUs;              // at K
        std::optional<long long> fellTo; // restarted at K from this second instead
        long long differenceAfterFive;   // PC minus unit, as the program reads it after five nights
    };
    const std::vector<Case> cases = {
        {0.3, 0, std::nullopt, -2},      // 1.5 s ahead: x.5 + 1.5 is in the second after next
        {2, 0, std::nullopt, -10},       //
        {-6, 3250000, std::nullopt, 27}, // 3.25 - 30 = -26.75 s: x.5 - 26.75 rounds down to x - 27
        {2, 0, 946684800, 1767225600 - 946684800 - 10}, // fell back to 2000-01-01 at K, runs on
    };
    sim::SimUnits units(static_cast<int>(cases.size()));
    // The source returns the same moment at each call, so advanceTime below is the one thing that
    // moves the true time.
    units.setTimeSource([K] { return K; });
    const PcClockOfTheUnits pcClock(units);
    for (int unit = 0; unit < units.size(); ++unit) {
        const Case& c = cases[static_cast<size_t>(unit)];
        if (c.fellTo)
            units.restartClockAt(unit, *c.fellTo);
        else
            units.setClockOffsetUs(unit, c.offsetUs);
        // setDrift goes on from what the clock shows at that moment. The time stands at K, so the
        // start value given above is kept exactly.
        units.setDrift(unit, c.drift);
    }
    NodeList list{units.group("A")};
    for (int night = 0; night <= 5; ++night) {
        // Night 0 adds nothing and checks the clocks before they have drifted. After that each
        // round adds one day to the shift already there.
        units.advanceTime(night == 0 ? 0 : sim::kDayUs);
        StringLogSink log;
        NullProgress progress;
        const RunResult run = checkNodes(log, progress, list);
        ASSERT_EQ(run.units.size(), cases.size());
        for (size_t unit = 0; unit < cases.size(); ++unit) {
            const Case& c = cases[unit];
            const long long now = K + night * sim::kDayUs;
            // Whole µs a day, so the drift of whole nights is exact.
            const long long drifted = night * std::llround(c.drift * kUs);
            // A restarted clock counts from the second it fell to, the others from the true time
            // plus their offset. For a drift of 0.3 s, night 1 gives x.5 + 0.3 = x.8, still the
            // PC's second; the difference appears on later nights.
            const long long clockUs =
                c.fellTo ? *c.fellTo * kUs + night * sim::kDayUs + drifted : now + c.offsetUs + drifted;
            EXPECT_EQ(units.clockUs(static_cast<int>(unit), now), clockUs) << unit << " night " << night;
            const std::optional<TimeReading>& reading = run.units[unit].reading;
            ASSERT_TRUE(reading) << unit << " night " << night << "\n" << log.text();
            EXPECT_EQ(reading->pcSeconds, secondOf(now)) << unit << " night " << night;
            EXPECT_EQ(reading->unitSeconds, secondOf(clockUs)) << unit << " night " << night;
            if (night == 5) {
                EXPECT_EQ(reading->pcSeconds - reading->unitSeconds, c.differenceAfterFive) << unit;
            }
        }
    }
}

TEST_F(SimUnitTest, AClockStepsBetweenReadingsAsTold) {
    // The true time stands still, so every second told is known exactly.
    const long long K = 1767225600 * kUs + 300000;
    struct Case {
        long long offsetUs, stepUs;
        int after; // readings before the step
    };
    // With the true time at x.3, the second case reads x.3 - 0.4, so it tells x - 1, and after the
    // step x - 1.6, so it tells x - 2. The third tells x three times at x.55 and then x + 1 at
    // 1.549999 s. Zero readings before the step means that the first reading already shows it.
    const std::vector<Case> cases = {
        {0, 3 * kUs, 2}, {-400000, -1500000, 1}, {250000, 999999, 3}, {0, -5 * kUs, 0}, {0, 0, 1}};
    sim::SimUnits units(static_cast<int>(cases.size()));
    units.setTimeSource([K] { return K; });
    for (int unit = 0; unit < units.size(); ++unit) {
        const Case& c = cases[static_cast<size_t>(unit)];
        units.setClockOffsetUs(unit, c.offsetUs);
        units.setClockStep(unit, c.stepUs, c.after);
    }
    for (int unit = 0; unit < units.size(); ++unit) {
        const Case& c = cases[static_cast<size_t>(unit)];
        // Two readings follow the step, so a clock that stepped twice or went back would be
        // noticed.
        for (int reading = 0; reading < c.after + 2; ++reading) {
            const long long expected = secondOf(K + c.offsetUs + (reading < c.after ? 0 : c.stepUs));
            EXPECT_EQ(toldSecond(ask(handle_.get(), units.node(unit), kNtpListText)), expected)
                << unit << " reading " << reading;
        }
        EXPECT_EQ(units.clockOffsetUs(unit, K), c.offsetUs + c.stepUs) << unit;
    }
}

TEST(SimUnitClocks, SpreadsTheSameOffsetsForTheSameSeed) {
    sim::SimUnits units(40, false);
    const std::vector<long long> first = units.spreadClockOffsetsUs(-2 * kUs, 2 * kUs, 7);
    const std::vector<long long> other = units.spreadClockOffsetsUs(-2 * kUs, 2 * kUs, 8);
    // Seed 7 is used again after seed 8 on the same units: the offsets must depend on the seed and
    // the range, not on what the clocks showed before. This last call is also what the clocks are
    // compared with below.
    const std::vector<long long> again = units.spreadClockOffsetsUs(-2 * kUs, 2 * kUs, 7);
    ASSERT_EQ(first.size(), 40u);
    EXPECT_EQ(again, first);
    EXPECT_NE(other, first);
    // The same on every platform: the first draws of seed 7.
    EXPECT_EQ(std::vector<long long>(first.begin(), first.begin() + 3),
              (std::vector<long long>{-1978907, 1243064, -1297963}));
    // One moment serves for all the units, since clocks without drift keep the same offset at any
    // time.
    const long long now = units.nowUs();
    std::set<long long> distinct;
    for (int unit = 0; unit < units.size(); ++unit) {
        const long long offset = first[static_cast<size_t>(unit)];
        EXPECT_GE(offset, -2 * kUs);
        EXPECT_LE(offset, 2 * kUs);
        EXPECT_EQ(units.clockOffsetUs(unit, now), offset) << unit;
        distinct.insert(offset);
    }
    // The range holds 4,000,001 values, so 40 draws hardly repeat; the limit leaves room for a few
    // equal ones.
    EXPECT_GT(distinct.size(), 35u);
    // A range of one value is allowed and gives that value to every unit.
    const std::vector<long long> single = units.spreadClockOffsetsUs(5, 5, 1);
    EXPECT_EQ(single, std::vector<long long>(40, 5));
}
