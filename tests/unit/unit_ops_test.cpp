/*
 * Drives whole conversations with simulated units and checks what was sent, what was logged and
 * which outcome came back; the text and number helpers are checked alone first. A test sets the
 * time zone, the PC clock and the unit's behaviour, then calls synchronise or check, which both go
 * through talk and one transfer handle. The PC clock override is shared by the whole program, so
 * it must be in place before the conversation and removed after it. The units record each request,
 * and the tests read those records afterwards.
 */
#include "unit/unit_ops.h"

#include <chrono>
#include <climits>

#include "tests/unit/unit_fixture.h"
#include "unit/conversation.h"

namespace {

// 2025-01-01 00:00:00 UTC
constexpr long long kNewYear = 1735689600;
// A time zone three hours east of UTC, without daylight saving, in the form
// both the C library here and Windows read.
constexpr char kUtcPlus3[] = "EAT-3";

// The form-encoded start of the set time body, 52 bytes, ending just before the number. A caller
// adds the seconds and %7D, the encoded closing brace.
const std::string kSetTimePrefix = "json=%7B%22cmd%22%3A%22setSysTime%22%2C%22time%22%3A";

// Request bodies go out with a zero byte at their end, and it counts in the declared length. It is
// built as a one-character string because appending the literal "\0" would add nothing.
std::string withZero(const std::string& s) {
    return s + std::string(1, '\0');
}

/// One unit's conversation driven as a one-at-a-time run drives it, on
/// `handle`; its log text goes to `log`. Returns how it ended.
UnitOutcome talk(UnitJob job, NodeParams& node, CURL* handle, LogSink& log) {
    // The conversation is run to its end before its log text is written, so the log holds one
    // unit's lines in one piece. The outcome is read last.
    UnitConversation unit(job, node);
    converse(handle, unit);
    unit.writeLog(log);
    return unit.outcome();
}

// Takes the unit by value, so a temporary such as units_.node(0) can be passed; talk needs
// something it can change.
UnitOutcome synchronise(NodeParams node, CURL* handle, LogSink& log) {
    return talk(UnitJob::sync, node, handle, log);
}

// Takes the unit by reference because the test reads the time texts a check leaves in it. Any
// outcome but checked gives false, so the log has to tell the failures apart.
bool check(CURL* handle, NodeParams& node, LogSink& log) {
    return talk(UnitJob::check, node, handle, log) == UnitOutcome::checked;
}

// Held in UTF-8, unlike the log's text, so it goes through cp1251 before a comparison.
const char* const kLoggedIn = "Авторизация прошла успешно\n";

} // namespace

TEST(FormatTimeDiff, GivesDaysAndTwoDigitFields) {
    struct Case {
        long long seconds;
        const char* utf8;
    } cases[] = {
        {5, "00:00:05"},
        {-90, "-00:01:30"},
        {90061, "1 дней 01:01:01"},
        {183600, "2 дней 03:00:00"},
        {0, "00:00:00"},
        {-183600, "-2 дней 03:00:00"},
        {86399, "23:59:59"},
        {LLONG_MIN, "-106751991167300 дней 15:30:08"},
    };
    // 90061 is one day (86400) and 3661 seconds, hence 1 дней 01:01:01; a minus stands once,
    // before the days. LLONG_MIN has no positive counterpart, so simply negating it would
    // overflow; its size is 106751991167300 days and 55808 seconds, which is 15:30:08.
    for (const Case& c : cases)
        EXPECT_EQ(formatTimeDiff(c.seconds), cp1251(c.utf8)) << c.seconds;
}

TEST(UnitTimeInReply, ReadsTheNumberAfterTheFirstSystime) {
    struct Case {
        std::string reply;
        std::optional<long long> value;
        bool noSystime;
    } cases[] = {
        {"{\"systime\":1700000000}", 1700000000, false},
        {"{\"ntp\":[],\"a\":{\"systime\" :  \t 1700000000,\"x\":1}}", 1700000000, false},
        {"{\"systime\":\n1700000000", 1700000000, false},
        {"{\"systime\":+12}", 12, false},
        {"{\"systime\":4102444800}", 4102444800LL, false},
        {"{\"systime\":9223372036854775807}", LLONG_MAX, false},
        {"{\"systime\":9223372036854775808}", std::nullopt, false},
        {"{\"systime\":\"1700000000\"}", std::nullopt, false},
        {"{\"systime\" 1700000000}", std::nullopt, false},
        {"1700000000 systime", std::nullopt, false},
        {"{\"systime\":}", std::nullopt, false},
        {"{\"systime\":-5}", std::nullopt, false},
        {"{\"sysTime\":1700000000}", std::nullopt, true},
        {"", std::nullopt, true},
    };
    // The name is matched by case and at any depth, and a cut-off object still gives its number. A
    // plus sign is taken; a minus, quotes, a lacking colon or a value one above LLONG_MAX give no
    // number. "1700000000 systime" has the name but nothing after it, so it counts as unreadable
    // and not as lacking the name.
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so a call that leaves the flag unset fails
        // the row.
        bool noSystime = !c.noSystime;
        EXPECT_EQ(unitTimeInReply(c.reply, noSystime), c.value) << c.reply;
        EXPECT_EQ(noSystime, c.noSystime) << c.reply;
    }
}

TEST(SetTimeText, CarriesUtcSecondsWhateverTheTimeZone) {
    ScopedTimeZone zone(kUtcPlus3);
    // Three hours are 10800 seconds, so a mix-up with local time would show as 1735700400.
    EXPECT_EQ(setTimeText(kNewYear), "json={\"cmd\":\"setSysTime\",\"time\":1735689600}");
}

using SyncNodeTime = UnitTestBase;

TEST_F(SyncNodeTime, SendsTheInjectedClockAndLogsEveryStep) {
    ScopedTimeZone zone(kUtcPlus3);
    FixedPcClock clock(kNewYear);
    const NodeParams node = units_.node(0);
    ASSERT_EQ(synchronise(node, handle_.get(), log_), UnitOutcome::timeSet);

    // Setting the time opens with the unit's name alone, the RTC write with name and address. The
    // unit's reply to the set time command is logged as it came, on a line between the two parts.
    EXPECT_EQ(log_.text(), node.name + "\n" + cp1251("Авторизация прошла успешно\n") +
                               cp1251("Время отправлено успешно\n") + "{\"status\":\"ok\"}\n" + node.name +
                               " " + node.ip + "\n" + cp1251("Авторизация прошла успешно\n") +
                               cp1251("Запись в RTC прошла успешно!\n"));
    // Each of the two commands is preceded by a login of its own, so requests 1 and 3 are the
    // commands and 0 and 2 the logins.
    EXPECT_EQ(units_.commands(0), (std::vector<std::string>{"login", "setSysTime", "login", "sys2hwclock"}));
    const auto received = units_.requests(0);
    const std::string setTime = withZero(kSetTimePrefix + "1735689600%7D");
    EXPECT_EQ(received[1].body, setTime);
    // 52 bytes of prefix, 10 digits, 3 for %7D and the zero byte make 66. The RTC command below is
    // 40 bytes and the zero byte, 41.
    EXPECT_EQ(received[1].declaredLength, 66);
    EXPECT_EQ(received[3].body, withZero("json=%7B%22cmd%22%3A%22sys2hwclock%22%7D"));
    EXPECT_EQ(received[3].declaredLength, 41);
    for (size_t i : {1u, 3u})
        EXPECT_TRUE(received[i].hasHeader("Cookie")) << i;
    EXPECT_EQ(units_.lastSetTime(0), kNewYear);
    EXPECT_EQ(units_.rtcWrites(0), 1);
}

TEST_F(SyncNodeTime, ReadsThePcClockOnceAfterTheLogin) {
    std::vector<size_t> requestsSeen;
    // Notes how many requests the unit had received at each reading of the clock. A single entry
    // of 1 means one reading, after the login and before the set time command, so the time taken
    // by the login does not make the sent time old.
    overridePcClock([&] {
        requestsSeen.push_back(units_.requests(0).size());
        return kNewYear * 1000000;
    });
    const UnitOutcome outcome = synchronise(units_.node(0), handle_.get(), log_);
    // The clock function refers to this test's locals, so it is removed before they go. The
    // outcome is checked only after this, so that no failed check can leave the function in place.
    overridePcClock({});
    EXPECT_EQ(outcome, UnitOutcome::timeSet);
    EXPECT_EQ(requestsSeen, std::vector<size_t>{1});
}

TEST_F(SyncNodeTime, SendsThePcClockRoundedToTheNearestSecond) {
    // The unit keeps whole seconds: it ends within half a second of the PC,
    // on either side, never always behind.
    struct Case {
        long long microseconds;
        long long sent;
    } cases[] = {{0, kNewYear},
                 {490000, kNewYear},
                 {499999, kNewYear},
                 {500000, kNewYear + 1},
                 {999999, kNewYear + 1}};
    // The step lies at half a second: 499999 µs still sends the second that has begun, 500000 µs
    // the next one.
    for (const Case& c : cases) {
        FixedPcClock clock(kNewYear, c.microseconds);
        StringLogSink log;
        ASSERT_EQ(synchronise(units_.node(0), handle_.get(), log), UnitOutcome::timeSet);
        EXPECT_EQ(units_.lastSetTime(0), c.sent) << c.microseconds;
    }
}

TEST(PcClock, CountsUtcSecondsWhateverTheTimeZone) {
    ScopedTimeZone zone(kUtcPlus3);
    const auto utc = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // The program's reading is held between two readings of the system clock, so a second that
    // turns over in between does no harm. A slip into local time would be off by 10800 seconds and
    // fall outside.
    const long long before = utc();
    const long long now = pcClockSeconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, utc());
}

TEST_F(SyncNodeTime, WritesTheSetTimeReplyUnchanged) {
    const std::string unmappable = "caf\x98 ok"; // 0x98 has no character in the code page
    // An empty reply still gives its line, which is then blank. Line breaks inside a reply stay as
    // they are, and a byte without a character passes through, so the reply is not converted on
    // its way to the log.
    for (const std::string& reply : {std::string(), std::string("one\r\ntwo\nthree"), unmappable}) {
        units_.setBehaviour(0, "setSysTime", {std::nullopt, reply, 0, false});
        StringLogSink log;
        const NodeParams node = units_.node(0);
        ASSERT_EQ(synchronise(node, handle_.get(), log), UnitOutcome::timeSet);
        EXPECT_EQ(log.text(), node.name + "\n" + cp1251(kLoggedIn) + cp1251("Время отправлено успешно\n") +
                                  reply + "\n" + node.name + " " + node.ip + "\n" + cp1251(kLoggedIn) +
                                  cp1251("Запись в RTC прошла успешно!\n"));
    }
}

TEST_F(SyncNodeTime, FailuresGiveTheirLogLines) {
    // Login refused, set time unanswered, second login unanswered, RTC write
    // unanswered: a unit whose time went out stays set.
    const std::string loggedIn = cp1251(kLoggedIn);
    const std::string unreachable = cp1251("Блок недоступен\n\n");
    sim::SimUnits units(4);
    units.setRefusing(0);
    // The unit answers that many requests and then falls silent: 1 leaves it the login, 2 the set
    // time command as well, 3 also the second login.
    units.setSilentAfter(1, 1);
    units.setSilentAfter(2, 2);
    units.setSilentAfter(3, 3);
    // The third unit's log ends with the same words as the first one's, yet the outcomes differ:
    // its time had already gone out when the second login failed, so only the RTC write is
    // lacking.
    struct Case {
        UnitOutcome outcome;
        std::string logTail; // after the name line
    } cases[] = {
        {UnitOutcome::unreachable, unreachable},
        {UnitOutcome::timeNotSent, loggedIn + cp1251("Не удалось отправить время\n")},
        {UnitOutcome::rtcNotWritten, loggedIn + cp1251("Время отправлено успешно\n") +
                                         "{\"status\":\"ok\"}\n" + units.node(2).name + " " +
                                         units.node(2).ip + "\n" + unreachable},
        {UnitOutcome::rtcNotWritten,
         loggedIn + cp1251("Время отправлено успешно\n") + "{\"status\":\"ok\"}\n" + units.node(3).name +
             " " + units.node(3).ip + "\n" + loggedIn + cp1251("Время не было записано в RTC!\n")},
    };
    for (int unit = 0; unit < 4; ++unit) {
        StringLogSink log;
        EXPECT_EQ(synchronise(units.node(unit), handle_.get(), log), cases[unit].outcome) << unit;
        EXPECT_EQ(log.text(), units.node(unit).name + "\n" + cases[unit].logTail) << unit;
    }
}

TEST_F(SyncNodeTime, UnitWithAnUnreadablePasswordIsNotContacted) {
    NodeParams node = units_.node(0);
    node.password.clear();
    node.unreadablePassword = "AQPSXXUMjz1JIeYDcBqEqM";
    // Both jobs stop before the login and give the same reason, each under its own opening line:
    // the name for a sync, name and address for a check. log_ gathers the two, so the expected
    // text below joins them.
    EXPECT_EQ(synchronise(node, handle_.get(), log_), UnitOutcome::passwordUnreadable);
    EXPECT_FALSE(check(handle_.get(), node, log_));
    const std::string reason = cp1251("Пароль блока не удалось расшифровать, блок пропущен\n\n");
    EXPECT_EQ(log_.text(), node.name + "\n" + reason + node.name + " " + node.ip + "\n" + reason);
    EXPECT_TRUE(units_.requests(0).empty());
    EXPECT_EQ(node.unitTime, "");
}

using CheckNodeTime = UnitTestBase;

// A reply with a usable time fills all three texts; any other reply leaves all three as they were
// and logs why.
TEST_F(CheckNodeTime, FillsTheTimeTextsOrKeepsThem) {
    ScopedTimeZone zone(kUtcPlus3);
    const std::string loggedIn = cp1251("Авторизация прошла успешно\n");
    const std::string bad = cp1251("Не удалось прочитать время блока\n");
    struct Case {
        std::string reply;
        long long pc;
        std::string logTail;  // after the login line
        const char* unitTime; // nullptr: fields unchanged
        const char* checkTime;
        // The difference is the PC's time less the unit's: 1700000005 against 1700000000 gives
        // 00:00:05, and a unit 90 seconds ahead gives -00:01:30. The time texts are local, three
        // hours past UTC, with a two-digit year, so 2100 shows as 00. LLONG_MAX can be read as a
        // number but is still refused here as a time.
        const char* diff;
    } cases[] = {
        {"{\"systime\":1700000000}", 1700000005, "\n", "15/11/23 01:13:20", "15/11/23 01:13:25", "00:00:05"},
        {"{\"systime\": 1700000100, \"ntp\": []}", 1700000010, "\n", "15/11/23 01:15:00", "15/11/23 01:13:30",
         "-00:01:30"},
        {"{\"ntp\":[],\"x\":{\"systime\":1699816400}}", 1700000000, "\n", "12/11/23 22:13:20",
         "15/11/23 01:13:20", "2 дней 03:00:00"},
        {"{\"systime\":4102444800}", 4102444800, "\n", "01/01/00 03:00:00", "01/01/00 03:00:00", "00:00:00"},
        {"{\"time\":1700000000}", 1700000000, cp1251("Неверный тип платы\n"), nullptr, nullptr, nullptr},
        {"{\"systime\":\"1700000000\"}", 1700000000, bad, nullptr, nullptr, nullptr},
        {"{\"systime\" 1700000000}", 1700000000, bad, nullptr, nullptr, nullptr},
        {"{\"systime\":-1}", 1700000000, bad, nullptr, nullptr, nullptr},
        {"{\"systime\":9223372036854775807}", 1700000000, bad, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        units_.setBehaviour(0, "ntplist", {std::nullopt, c.reply, 0, false});
        FixedPcClock clock(c.pc);
        NodeParams node = units_.node(0);
        // Filled beforehand, so that a field left alone can be told from one that was cleared.
        node.unitTime = "old unit", node.checkTime = "old check", node.timeDiff = "old diff";
        StringLogSink log;
        // A null unitTime in the table stands for a failed check, so the same column gives the
        // expected result and the expected field.
        EXPECT_EQ(check(handle_.get(), node, log), c.unitTime != nullptr) << c.reply;
        EXPECT_EQ(log.text(), node.name + " " + node.ip + "\n" + loggedIn + c.logTail) << c.reply;
        EXPECT_EQ(node.unitTime, c.unitTime ? c.unitTime : "old unit") << c.reply;
        EXPECT_EQ(node.checkTime, c.checkTime ? c.checkTime : "old check") << c.reply;
        EXPECT_EQ(node.timeDiff, c.diff ? cp1251(c.diff) : "old diff") << c.reply;
    }
    const auto received = units_.requests(0);
    // A check ends with its ntplist request, so the last one recorded is that command, with its
    // zero byte.
    EXPECT_EQ(received.back().body, withZero("json=%7B%22cmd%22%3A%22ntplist%22%7D"));
}

TEST_F(CheckNodeTime, FailedRequestsKeepTheFields) {
    sim::SimUnits refusing(1);
    refusing.setRefusing(0);
    NodeParams gone = refusing.node(0);
    gone.unitTime = "u";
    EXPECT_FALSE(check(handle_.get(), gone, log_));
    EXPECT_EQ(log_.text(), gone.name + " " + gone.ip + "\n" + cp1251("Блок недоступен\n\n"));
    EXPECT_EQ(gone.unitTime, "u");

    // Here the login succeeds and only the time request goes unanswered, which logs a line of its
    // own instead of the one for an unreachable unit.
    units_.setSilentAfter(0, 1);
    NodeParams node = units_.node(0);
    StringLogSink log;
    EXPECT_FALSE(check(handle_.get(), node, log));
    EXPECT_EQ(log.text(), node.name + " " + node.ip + "\n" + cp1251("Авторизация прошла успешно\n") +
                              cp1251("Не удалось получить время\n"));
    EXPECT_EQ(node.unitTime, "");
}

TEST(UnitFraming, EveryWayAUnitFramesItsRepliesCarriesTheWholeConversation) {
    // As real controllers answer: kept-alive on a bare address on port 80,
    // "Connection: close", chunked, and HTTP/1.0 ended by closing.
    TempFolder folder;
    InWorkingFolder cwd(folder.path());
    sim::SimUnits units(4, true, 1);
    const sim::ReplyStyle styles[] = {sim::ReplyStyle::KeepAlive, sim::ReplyStyle::ConnectionClose,
                                      sim::ReplyStyle::Chunked, sim::ReplyStyle::Http10};
    ScopedTimeZone zone(kUtcPlus3);
    CurlHandle handle; // one handle for every unit, as in a batch run
    const std::string loggedIn = cp1251("Авторизация прошла успешно\n");
    for (int unit = 0; unit < 4; ++unit) {
        SCOPED_TRACE(unit);
        units.setReplyStyle(unit, styles[unit]);
        units.setClock(unit, kNewYear - 100); // stands still, until the set time moves it
        units.setBehaviour(unit, "setSysTime",
                           {std::nullopt, std::string("{\"status\":\"ok\",\"n\":12345678}"), 0, false});
        NodeParams node = units.node(unit);
        StringLogSink log;
        {
            // This clock ends with the block, before the next is made, because its destructor
            // clears whatever override is in place. It also runs when the assertion leaves the
            // test early.
            FixedPcClock clock(kNewYear);
            ASSERT_EQ(synchronise(node, handle.get(), log), UnitOutcome::timeSet);
        }
        FixedPcClock later(kNewYear + 5);
        ASSERT_TRUE(check(handle.get(), node, log));
        // The sync moved the unit's clock from 100 seconds behind to the new year, and the PC now
        // stands 5 seconds later. Had the set time not arrived, the difference would be 105
        // seconds, 00:01:45.
        EXPECT_EQ(node.timeDiff, "00:00:05");
        EXPECT_EQ(log.text(), node.name + "\n" + loggedIn + cp1251("Время отправлено успешно\n") +
                                  "{\"status\":\"ok\",\"n\":12345678}\n" + node.name + " " + node.ip + "\n" +
                                  loggedIn + cp1251("Запись в RTC прошла успешно!\n") + node.name + " " +
                                  node.ip + "\n" + loggedIn + "\n");
        const auto received = units.requests(unit);
        // Four requests from the sync and two from the check, login and ntplist. A different count
        // ends the test here, before the requests are indexed below.
        ASSERT_EQ(received.size(), 6u);
        // The first login is left out; the later logins, at 2 and 4, must carry the session as the
        // commands do.
        for (size_t i = 1; i < received.size(); ++i)
            EXPECT_NE(received[i].header("Cookie").find("session="), std::string::npos) << i;
        EXPECT_EQ(received[1].body, withZero(kSetTimePrefix + "1735689600%7D"));
        // The Host header must equal the address with no port added, and the last check of this
        // test makes sure that the address itself holds no colon.
        EXPECT_EQ(received[0].header("Host"), node.ip);
    }
    EXPECT_EQ(units.ip(0).find(':'), std::string::npos) << units.ip(0);
}
