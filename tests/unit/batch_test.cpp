#include "unit/batch.h"

#include <optional>

#include "tests/unit/unit_fixture.h"
#include "unit/run_summary.h"

namespace {

const std::string& loggedIn() {
    static const std::string text = cp1251("Авторизация прошла успешно\n");
    return text;
}

// The log of one unit whose synchronisation went through.
std::string syncedLog(const NodeParams& node) {
    return node.name + "\n" + loggedIn() + cp1251("Время отправлено успешно\n") + "{\"status\":\"ok\"}\n" +
           node.name + " " + node.ip + "\n" + loggedIn() + cp1251("Запись в RTC прошла успешно!\n");
}

std::string heading(const std::string& name) {
    return cp1251("Группа ") + name + "\n";
}

const std::vector<std::string> kFullSync{"login", "setSysTime", "login", "sys2hwclock"};

class Batch : public UnitTestBase {
protected:
    Batch() : UnitTestBase(13) {}
};

} // namespace

TEST_F(Batch, SyncWalksGroupsAndCountsEveryUnit) {
    FixedPcClock clock(1735689600);
    units_.setRefusing(2);
    NodeList list{units_.group("A", 0, 2), units_.group("Empty", 0, 0), units_.group("B", 2, 2)};
    list[2].nodes[1].unreadablePassword = "stored";
    list[2].nodes[1].password.clear();
    RecordingProgress progress;
    const RunResult run = syncNodes(list, log_, progress);

    EXPECT_EQ(run.started(), 4);
    EXPECT_EQ(run.done(), 2);
    const NodeParams& skipped = list[2].nodes[1];
    EXPECT_EQ(log_.text(), heading("A") + syncedLog(list[0].nodes[0]) + syncedLog(list[0].nodes[1]) +
                               heading("Empty") + heading("B") + list[2].nodes[0].name + "\n" +
                               cp1251("Блок недоступен\n\n") + skipped.name + "\n" +
                               cp1251("Пароль блока не удалось расшифровать, блок пропущен\n\n"));
    EXPECT_EQ(units_.commands(0), kFullSync);
    EXPECT_EQ(units_.commands(1), kFullSync);
    EXPECT_TRUE(units_.commands(3).empty());
    EXPECT_EQ(units_.lastSetTime(1), 1735689600);
    EXPECT_EQ(progress.title, cp1251("Подождите"));
    EXPECT_EQ(progress.message, cp1251("Проводится опрос"));
    // The bar's maximum is the number of units; each finished unit moves it on.
    EXPECT_EQ(progress.maximum, 4);
    EXPECT_EQ(progress.values, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(progress.opened, 1);
    EXPECT_EQ(progress.closed, 1);
    EXPECT_FALSE(fileExists(folder_.file("cookies.txt")));
}

TEST_F(Batch, EmptyListOpensAndClosesTheProgressOnly) {
    RecordingProgress progress;
    const RunResult run = syncNodes({}, log_, progress);
    NodeList list;
    checkNodes(log_, progress, list);
    EXPECT_EQ(log_.text(), "");
    EXPECT_EQ(run.started(), 0);
    EXPECT_EQ(run.done(), 0);
    EXPECT_EQ(progress.opened, 2);
    EXPECT_EQ(progress.closed, 2);
    EXPECT_TRUE(progress.values.empty());
}

TEST_F(Batch, CancelEndsTheWholeRunAfterTheUnitInProgress) {
    // A(5), B(4), C(4); Cancel is pressed while A's third unit is under way.
    NodeList list{units_.group("A", 0, 5), units_.group("B", 5, 4), units_.group("C", 9, 4)};
    RecordingProgress progress(3);
    const RunResult run = syncNodes(list, log_, progress);
    EXPECT_EQ(run.started(), 3);
    EXPECT_EQ(run.done(), 3);
    EXPECT_TRUE(run.cancelled);
    EXPECT_EQ(progress.values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(progress.closed, 1);
    for (int unit = 0; unit < 13; ++unit)
        EXPECT_EQ(units_.commands(unit), unit < 3 ? kFullSync : std::vector<std::string>{}) << unit;
    // The run's last line says it was cancelled and how many units it did not reach.
    EXPECT_EQ(log_.text(), heading("A") + syncedLog(list[0].nodes[0]) + syncedLog(list[0].nodes[1]) +
                               syncedLog(list[0].nodes[2]) +
                               cp1251("Прервано кнопкой «Отмена»: до 10 из 13 узлов очередь не дошла\n"));
    const NodeList reached = finishedUnits(list, run);
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(reached[0].nodes.size(), 3u);

    // The time check stops the same way.
    RecordingProgress checkProgress(3);
    StringLogSink checkLog;
    checkNodes(checkLog, checkProgress, list);
    EXPECT_EQ(checkProgress.values.size(), 3u);
    EXPECT_FALSE(list[0].nodes[2].unitTime.empty());
    EXPECT_TRUE(list[0].nodes[3].unitTime.empty());
    EXPECT_EQ(units_.commands(5), std::vector<std::string>{});
    EXPECT_EQ(checkLog.text().find(heading("B")), std::string::npos);
    EXPECT_NE(checkLog.text().find(cp1251("Прервано кнопкой «Отмена»: до 10 из 13 узлов очередь не дошла\n")),
              std::string::npos)
        << checkLog.text();
}

TEST_F(Batch, CancelAfterTheLastUnitHasBegunCutsNothing) {
    // Cancel pressed while the last unit is under way: the run ends as it
    // would have, headings of the empty groups after it included, and it is
    // not reported as cancelled.
    NodeList list{units_.group("A", 0, 2), units_.group("Empty", 0, 0)};
    RecordingProgress progress(2);
    const RunResult run = syncNodes(list, log_, progress);
    EXPECT_FALSE(run.cancelled);
    for (const UnitResult& unit : run.units)
        EXPECT_EQ(unit.outcome, UnitOutcome::timeSet);
    EXPECT_EQ(log_.text(),
              heading("A") + syncedLog(list[0].nodes[0]) + syncedLog(list[0].nodes[1]) + heading("Empty"));
}

TEST(BatchProgress, CountsEveryUnitUpToTheirNumber) {
    TempFolder folder;
    InWorkingFolder cwd(folder.path());
    sim::SimUnits units(150);
    RecordingProgress progress;
    StringLogSink log;
    const RunResult run = syncNodes({units.group("All")}, log, progress);
    EXPECT_EQ(run.started(), 150);
    EXPECT_EQ(run.done(), 150);
    EXPECT_EQ(progress.maximum, 150);
    ASSERT_EQ(progress.values.size(), 150u);
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(progress.values[static_cast<size_t>(i)], i + 1) << i;
}

TEST_F(Batch, RtcWriteFailuresStillCountAsSynchronised) {
    // Unit 0 stops answering after set time, unit 1 after the second login.
    units_.setSilentAfter(0, 2);
    units_.setSilentAfter(1, 3);
    RecordingProgress progress;
    const RunResult run = syncNodes({units_.group("A", 0, 2)}, log_, progress);
    EXPECT_EQ(run.started(), 2);
    EXPECT_EQ(run.done(), 2);
    const NodeParams a = units_.node(0), b = units_.node(1);
    const std::string sent = loggedIn() + cp1251("Время отправлено успешно\n") + "{\"status\":\"ok\"}\n";
    EXPECT_EQ(log_.text(), heading("A") + a.name + "\n" + sent + a.name + " " + a.ip + "\n" +
                               cp1251("Блок недоступен\n\n") + b.name + "\n" + sent + b.name + " " + b.ip +
                               "\n" + loggedIn() + cp1251("Время не было записано в RTC!\n"));
}

TEST_F(Batch, CheckFillsTheListInPlace) {
    ScopedTimeZone zone("EAT-3"); // three hours east of UTC
    FixedPcClock clock(1700000005);
    units_.setClock(0, 1700000000);
    units_.setClock(1, 1700000000);
    units_.setBehaviour(1, "ntplist", {std::nullopt, std::string("{\"status\":\"ok\"}"), 0, false});
    NodeList list{units_.group("A", 0, 2), units_.group("B", 2, 1)};
    list[0].nodes[1].unitTime = "kept";
    list[1].nodes[0].unreadablePassword = "stored";
    list[1].nodes[0].password.clear();
    RecordingProgress progress;
    checkNodes(log_, progress, list);

    const NodeParams& a = list[0].nodes[0];
    EXPECT_EQ(a.unitTime, "15/11/23 01:13:20");
    EXPECT_EQ(a.checkTime, "15/11/23 01:13:25");
    EXPECT_EQ(a.timeDiff, "00:00:05");
    EXPECT_EQ(list[0].nodes[1].unitTime, "kept");
    EXPECT_EQ(list[0].nodes[1].checkTime, "");
    EXPECT_EQ(list[1].nodes[0].unitTime, "");
    const NodeParams& b = list[0].nodes[1];
    const NodeParams& c = list[1].nodes[0];
    EXPECT_EQ(log_.text(), heading("A") + a.name + " " + a.ip + "\n" + loggedIn() + "\n" + b.name + " " +
                               b.ip + "\n" + loggedIn() + cp1251("Неверный тип платы\n") + heading("B") +
                               c.name + " " + c.ip + "\n" +
                               cp1251("Пароль блока не удалось расшифровать, блок пропущен\n\n"));
    EXPECT_EQ(units_.commands(0), (std::vector<std::string>{"login", "ntplist"}));
    EXPECT_TRUE(units_.commands(2).empty());
    EXPECT_EQ(progress.values, (std::vector<int>{1, 2, 3}));
}

TEST_F(Batch, TheCookieStoreServesEveryLaterRequestToTheSameHost) {
    // One handle for the run: a unit met again later still has its session
    // at its first login, and a cookie of the cookie file, loaded by the
    // first command, goes with the logins of later units.
    const NodeParams first = units_.node(0), other = units_.node(1), third = units_.node(2);
    const std::string port0 = first.ip.substr(first.ip.find(':') + 1);
    for (const bool cookieFile : {false, true}) {
        SCOPED_TRACE(cookieFile ? "with a cookie file" : "without a cookie file");
        units_.clearRequests();
        if (cookieFile) {
            const std::string host = third.ip.substr(0, third.ip.find(':'));
            writeFileBytes(folder_.file("cookies.txt"), host + "\tFALSE\t/\tFALSE\t0\tfromfile\tyes\n");
        }
        RecordingProgress progress;
        syncNodes({GroupParams{"A", {first, other, first, third}}}, log_, progress);
        const auto again = units_.requests(0);
        ASSERT_EQ(again.size(), 8u);
        EXPECT_EQ(again[4].command, "login");
        EXPECT_NE(again[4].header("Cookie").find("session=s" + port0 + "x"), std::string::npos);
        const auto last = units_.requests(2);
        ASSERT_EQ(last.size(), 4u);
        EXPECT_EQ(last[0].header("Cookie"), cookieFile ? "fromfile=yes" : "");
    }
}

TEST(BatchLastSecond, NoUnitIsSentASecondPastTheLastOneItCanReadBack) {
    // The run starts in 2038-01-19 03:14:07 UTC, the last second a unit's
    // time can be read back, which the clock check before the run lets pass.
    // The second each unit would be sent comes later: one at a time the PC
    // clock rounded, in fleet mode the next second's start (a clock that
    // runs) or, after the longest wait, the clock rounded (a clock that
    // stands still). No such second goes out: each unit says why, and the
    // summary names them under that reason. A run that reaches the last
    // second itself still sends it.
    using O = UnitOutcome;
    struct Case {
        const char* name;
        int parallel;
        bool running;      // the PC clock runs (else it stands still)
        long long startUs; // the PC clock at the start, µs after the last second's start
        bool sent;         // the last second goes out
    };
    const Case cases[] = {
        {"one at a time, past half the second", 1, false, 600000, false},
        {"one at a time, a clock that runs", 1, true, 600000, false},
        {"fleet, the next second's start", 4, true, 600000, false},
        {"fleet, a clock that stands still", 4, false, 600000, false},
        {"one at a time, before half the second", 1, false, 200000, true},
        {"fleet, the last second's start", 4, true, -400000, true},
    };
    const std::string reason = cp1251("Время не отправлено: оно позже 2038-01-19 03:14:07 UTC, последнего "
                                      "времени, которое можно прочитать у блока\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        InWorkingFolder cwd(folder.path());
        sim::SimUnits units(3);
        const NodeList list{units.group("A")};
        RunResult run;
        StringLogSink log;
        NullProgress progress;
        {
            std::optional<FixedPcClock> fixed;
            std::optional<RunningPcClock> running;
            if (c.running)
                running.emplace(kLastReadableSecond, c.startUs);
            else
                fixed.emplace(kLastReadableSecond, c.startUs);
            const ClockCheck check = checkClock({ClockSync::synchronised, 1000}, pcClockSeconds());
            EXPECT_EQ(check.verdict, ClockVerdict::go);
            run = syncNodes(list, log, progress, c.parallel);
        }
        EXPECT_EQ(run.started(), 3);
        for (int unit = 0; unit < 3; ++unit) {
            const NodeParams node = units.node(unit);
            if (c.sent) {
                EXPECT_EQ(units.commands(unit),
                          (std::vector<std::string>{"login", "setSysTime", "login", "sys2hwclock"}));
                EXPECT_EQ(units.lastSetTime(unit), kLastReadableSecond);
                continue;
            }
            EXPECT_EQ(units.commands(unit), std::vector<std::string>{"login"}) << unit;
            EXPECT_NE(log.text().find(node.name + "\n" + cp1251("Авторизация прошла успешно\n") + reason),
                      std::string::npos)
                << log.text();
        }
        if (c.sent) {
            EXPECT_EQ(outcomesOf(run), std::vector<O>(3, O::timeSet));
            continue;
        }
        EXPECT_EQ(run.done(), 0);
        EXPECT_EQ(outcomesOf(run), std::vector<O>(3, O::pastLastSecond));
        const NodeParams first = units.node(0);
        EXPECT_NE(summaryBlock(list, run).find(
                      cp1251("Время установлено: 0 из 3 узлов\nВремя не отправлено: оно позже 2038-01-19 "
                             "03:14:07 UTC (3):\n  ") +
                      first.name + " (" + first.ip + cp1251("), группа «A»\n")),
                  std::string::npos)
            << summaryBlock(list, run);
    }
}
