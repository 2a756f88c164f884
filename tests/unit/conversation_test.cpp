// The conversation with one unit: the requests it asks for, in order, and
// the outcome it ends with; and the outcomes the runs hand back, in list
// order, one at a time and in fleet mode, Cancel included.
#include "unit/conversation.h"

#include <chrono>
#include <functional>
#include <thread>

#include "tests/unit/unit_fixture.h"
#include "unit/batch.h"

namespace {

// Seconds since the Unix epoch. The tests pin the PC clock to this value, so the expected time
// differences are plain subtractions from it.
constexpr long long kNewYear = 1735689600;

using Steady = std::chrono::steady_clock;

// What one conversation did from start to end. The steps are stored in the order they were asked
// for, so comparing the vector checks order, count and absence of extra requests at once.
struct Talk {
    std::vector<UnitStep> steps;
    UnitOutcome outcome;
};

// Drives the conversation request by request, as a driver does.
Talk talk(UnitJob job, NodeParams& node, CURL* handle) {
    // The conversation works on the caller's node, which is why the test can look at node.timeDiff
    // after this function returns.
    UnitConversation unit(job, node);
    Talk out;
    // Tested before the first request as well: a job that is over from the start leaves the steps
    // empty and never reaches curl.
    while (!unit.over()) {
        // The step is noted before the request is performed, so a request that gets no answer
        // still appears in the list. It has to be read before take(), which moves the conversation
        // on.
        out.steps.push_back(unit.next());
        // A new request for each turn, so nothing of one answer carries over into the next. It has
        // to live until finishRequest has read it.
        UnitRequest request;
        unit.setUp(handle, request, kNewYear);
        // A transfer error does not stop the loop. The code goes through finishRequest into
        // take(), and the conversation itself decides whether anything follows.
        const CURLcode result = curl_easy_perform(handle);
        unit.take(finishRequest(handle, request, result));
    }
    out.outcome = unit.outcome();
    return out;
}

using S = UnitStep;
using O = UnitOutcome;

} // namespace

using Conversation = UnitTestBase;

TEST_F(Conversation, AsksForItsRequestsInOrderAndEndsWithItsOutcome) {
    ScopedTimeZone zone("UTC0");
    FixedPcClock clock(kNewYear);
    // The unit is logged in to twice: once before the time is set and again before the RTC write.
    const std::vector<S> fullSync{S::login, S::setTime, S::rtcLogin, S::rtcWrite};
    // A read-back adds a third login and a read of the time to the four steps of the plain run.
    const std::vector<S> readBack{S::login, S::setTime, S::rtcLogin, S::rtcWrite, S::login, S::readTime};
    // The unit function bends the simulated unit or the node's parameters before the conversation
    // starts. In setSilentAfter(0, n) the first n requests are answered: with n = 1 the login
    // succeeds and setTime, the second step, is the one left hanging.
    struct Case {
        const char* name;
        UnitJob job;
        std::function<void(sim::SimUnits&, NodeParams&)> unit;
        std::vector<S> steps;
        O outcome;
    } cases[] = {
        {"synchronised", UnitJob::sync, [](sim::SimUnits&, NodeParams&) {}, fullSync, O::timeSet},
        {"refusing",
         UnitJob::sync,
         [](sim::SimUnits& u, NodeParams&) { u.setRefusing(0); },
         {S::login},
         O::unreachable},
        {"set time unanswered",
         UnitJob::sync,
         [](sim::SimUnits& u, NodeParams&) { u.setSilentAfter(0, 1); },
         {S::login, S::setTime},
         O::timeNotSent},
        {"second login unanswered",
         UnitJob::sync,
         [](sim::SimUnits& u, NodeParams&) { u.setSilentAfter(0, 2); },
         {S::login, S::setTime, S::rtcLogin},
         O::rtcNotWritten},
        {"RTC write unanswered", UnitJob::sync, [](sim::SimUnits& u, NodeParams&) { u.setSilentAfter(0, 3); },
         fullSync, O::rtcNotWritten},
        {"unreadable password",
         UnitJob::sync,
         [](sim::SimUnits&, NodeParams& n) {
             // With no usable password and the unreadable text still present, the conversation is
             // over before its first request, hence the empty step list.
             n.password.clear();
             n.unreadablePassword = "AQPSXXUMjz1JIeYDcBqEqM";
         },
         {},
         O::passwordUnreadable},
        {"checked", UnitJob::check, [](sim::SimUnits&, NodeParams&) {}, {S::login, S::readTime}, O::checked},
        {"check unanswered",
         UnitJob::check,
         [](sim::SimUnits& u, NodeParams&) { u.setSilentAfter(0, 1); },
         {S::login, S::readTime},
         O::timeNotReceived},
        {"other board type",
         UnitJob::check,
         [](sim::SimUnits& u, NodeParams&) {
             // Well-formed JSON without a systime member is taken as another type of board. The
             // next case has the member but a value that is no number, which gives badUnitTime
             // instead.
             u.setBehaviour(0, "ntplist", {std::nullopt, std::string("{\"time\":5}"), 0, false});
         },
         {S::login, S::readTime},
         O::wrongBoardType},
        {"unreadable time",
         UnitJob::check,
         [](sim::SimUnits& u, NodeParams&) {
             u.setBehaviour(0, "ntplist", {std::nullopt, std::string("{\"systime\":\"soon\"}"), 0, false});
         },
         {S::login, S::readTime},
         O::badUnitTime},
        {"check refused",
         UnitJob::check,
         [](sim::SimUnits& u, NodeParams&) { u.setRefusing(0); },
         {S::login},
         O::unreachable},
        // A refusal is an HTTP error status: nothing after it is sent.
        {"login refused",
         UnitJob::sync,
         [](sim::SimUnits& u, NodeParams&) { u.setCredentials(0, "admin", "other"); },
         {S::login},
         O::refused},
        {"set time refused",
         UnitJob::sync,
         [](sim::SimUnits& u, NodeParams&) {
             // Only the status is overridden here. The time has not been set yet, so the refusal
             // ends the unit as refused and the RTC steps are left out.
             u.setBehaviour(0, "setSysTime", {500, std::nullopt, 0, false});
         },
         {S::login, S::setTime},
         O::refused},
        {"RTC write refused", UnitJob::sync,
         [](sim::SimUnits& u, NodeParams&) {
             // The same status one stage later gives a different outcome: the time is already set,
             // so the unit ends as rtcNotWritten, not as refused.
             u.setBehaviour(0, "sys2hwclock", {500, std::nullopt, 0, false});
         },
         fullSync, O::rtcNotWritten},
        {"refusing in words, not read back", UnitJob::sync,
         [](sim::SimUnits& u, NodeParams&) { sim::makeRefusingInWords(u, 0); }, fullSync, O::timeSet},
        // Read back after the RTC write (VerifyAfterSet=1).
        {"read back", UnitJob::syncVerified, [](sim::SimUnits&, NodeParams&) {}, readBack, O::timeSet},
        {"refusing in words, read back", UnitJob::syncVerified,
         [](sim::SimUnits& u, NodeParams&) { sim::makeRefusingInWords(u, 0); }, readBack,
         O::timeNotConfirmed},
        {"refusing in words, its time unreadable", UnitJob::syncVerified,
         [](sim::SimUnits& u, NodeParams&) { sim::makeRefusingInWords(u, 0, true); }, readBack,
         O::timeNotConfirmed},
        {"read back without an answer", UnitJob::syncVerified,
         [](sim::SimUnits& u, NodeParams&) { u.setSilentAfter(0, 5); }, readBack, O::timeNotConfirmed},
        {"RTC not written, read back", UnitJob::syncVerified,
         [](sim::SimUnits& u, NodeParams&) {
             // A failed RTC write does not cancel the read-back: both further steps are still
             // made, but the outcome stays rtcNotWritten.
             u.setBehaviour(0, "sys2hwclock", {500, std::nullopt, 0, false});
         },
         readBack, O::rtcNotWritten},
        {"login refused, not read back",
         UnitJob::syncVerified,
         [](sim::SimUnits& u, NodeParams&) { u.setCredentials(0, "admin", "other"); },
         {S::login},
         O::refused},
        // Check asks for the time after a refused login, as ever.
        {"check, login refused, time told",
         UnitJob::check,
         [](sim::SimUnits& u, NodeParams&) {
             u.setCredentials(0, "admin", "other");
             // Lets the unit tell its time without a login, so the check can succeed after the
             // refused one. The next case leaves this out, and there the time is refused too.
             u.setRequireSession(0, false);
         },
         {S::login, S::readTime},
         O::checked},
        {"check, login and time refused",
         UnitJob::check,
         [](sim::SimUnits& u, NodeParams&) { u.setCredentials(0, "admin", "other"); },
         {S::login, S::readTime},
         O::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so silence, refusals and changed credentials do not leak into
        // the next one.
        sim::SimUnits units(1);
        // The unit runs 5 s behind the PC. The difference is PC minus unit, which gives the
        // 00:00:05 expected below.
        units.setClock(0, kNewYear - 5);
        NodeParams node = units.node(0);
        // Runs after the clock and the node are prepared, so a case can override either of them
        // before the first request.
        c.unit(units, node);
        const Talk result = talk(c.job, node, handle_.get());
        EXPECT_EQ(result.steps, c.steps);
        EXPECT_EQ(result.outcome, c.outcome);
        // Only a successful check fills in the difference. The read-back reads the same time but
        // must leave this field empty.
        EXPECT_EQ(node.timeDiff, c.outcome == O::checked ? "00:00:05" : "");
    }
}

// What a refusal writes: the status named, and no line that says the unit
// did what it refused.
TEST_F(Conversation, ARefusalIsLoggedWithItsStatus) {
    ScopedTimeZone zone("UTC0");
    // The read-back cases depend on this clock: 1735689600 - 1735689597 = 3 s is too far off and
    // ends as timeNotConfirmed, while 1735689600 - 1735689602 = -2 s still counts as a match and
    // ends as timeSet.
    FixedPcClock clock(kNewYear);
    struct Case {
        const char* name;
        UnitJob job;
        // Ready-made answers, one per request in the order of the steps; no simulated unit is
        // involved. The length of the list is part of the expectation, because the conversation
        // must be over exactly after the last one.
        std::vector<RequestEnd> ends; // status 0: not delivered
        const char* log;              // after the heading line (UTF-8)
        O outcome;
    } cases[] = {
        {"login", UnitJob::sync, {{true, {}, 401}}, "Блок отклонил вход (HTTP 401)\n\n", O::refused},
        {"set time",
         UnitJob::sync,
         {{true, {}, 200}, {true, "{\"error\":\"crash\"}", 500}},
         "Авторизация прошла успешно\nБлок отклонил команду (HTTP 500)\n{\"error\":\"crash\"}\n",
         O::refused},
        {"RTC login",
         UnitJob::sync,
         {{true, {}, 200}, {true, "ok", 200}, {true, {}, 403}},
         "Авторизация прошла успешно\nВремя отправлено успешно\nok\nU 10.0.0.1\n"
         "Блок отклонил вход (HTTP 403)\nВремя не было записано в RTC!\n",
         O::rtcNotWritten},
        {"RTC write",
         UnitJob::sync,
         {{true, {}, 200}, {true, "ok", 200}, {true, {}, 200}, {true, "no", 400}},
         "Авторизация прошла успешно\nВремя отправлено успешно\nok\nU 10.0.0.1\n"
         "Авторизация прошла успешно\nБлок отклонил команду (HTTP 400)\nВремя не было записано в RTC!\n",
         O::rtcNotWritten},
        {"read back off by 3 s",
         UnitJob::syncVerified,
         {{true, {}, 200},
          {true, "ok", 200},
          {true, {}, 200},
          {true, "ok", 200},
          {true, {}, 200},
          {true, "{\"systime\":1735689597}", 200}},
         "Авторизация прошла успешно\nВремя отправлено успешно\nok\nU 10.0.0.1\n"
         "Авторизация прошла успешно\nЗапись в RTC прошла успешно!\nU 10.0.0.1\nАвторизация прошла успешно\n"
         "Проверка: время не установлено, часы блока расходятся с часами компьютера на 00:00:03\n",
         O::timeNotConfirmed},
        {"read back 2 s ahead",
         UnitJob::syncVerified,
         {{true, {}, 200},
          {true, "ok", 200},
          {true, {}, 200},
          {true, "ok", 200},
          {true, {}, 200},
          {true, "{\"systime\":1735689602}", 200}},
         "Авторизация прошла успешно\nВремя отправлено успешно\nok\nU 10.0.0.1\n"
         "Авторизация прошла успешно\nЗапись в RTC прошла успешно!\nU 10.0.0.1\nАвторизация прошла успешно\n"
         "Проверка: время блока совпадает с часами компьютера, разница -00:00:02\n",
         O::timeSet},
        {"read back refused",
         UnitJob::syncVerified,
         {{true, {}, 200}, {true, "ok", 200}, {true, {}, 200}, {true, "ok", 200}, {true, {}, 401}},
         "Авторизация прошла успешно\nВремя отправлено успешно\nok\nU 10.0.0.1\n"
         "Авторизация прошла успешно\nЗапись в RTC прошла успешно!\nU 10.0.0.1\n"
         "Блок отклонил вход (HTTP 401)\nПроверка: время блока прочитать не удалось, установка не "
         "подтверждена\n",
         O::timeNotConfirmed},
        {"check, time refused",
         UnitJob::check,
         {{true, {}, 200}, {true, "denied", 401}},
         "Авторизация прошла успешно\nБлок отклонил команду (HTTP 401)\n",
         O::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeParams node;
        node.name = "U";
        node.ip = "10.0.0.1";
        UnitConversation unit(c.job, node);
        for (const RequestEnd& end : c.ends) {
            // Fails if the conversation ended earlier than the case expects. Together with the
            // over() check after the loop, it pins the number of requests.
            ASSERT_FALSE(unit.over());
            // The answer goes straight in without setUp(), since the conversation moves on by what
            // it is given, not by what was sent.
            unit.take(end);
        }
        EXPECT_TRUE(unit.over());
        EXPECT_EQ(unit.outcome(), c.outcome);
        // A check puts the address in its heading. A sync starts with the name alone and writes
        // name and address later, before the RTC login.
        const std::string heading = c.job == UnitJob::check ? "U 10.0.0.1\n" : "U\n";
        EXPECT_EQ(narrowToUtf8(unit.log()), heading + c.log);
    }
}

TEST_F(Conversation, CancelEndsItWithItsPlace) {
    NodeParams node = units_.node(0);
    UnitConversation beforeSet(UnitJob::sync, node);
    // Interrupted before any answer, so nothing on the unit has changed and the outcome is the
    // plain interrupted one.
    beforeSet.interrupt();
    EXPECT_TRUE(beforeSet.over());
    EXPECT_EQ(beforeSet.outcome(), O::interrupted);
    // Here the expected text is converted to the log's encoding, the reverse of the comparison in
    // the test above.
    EXPECT_EQ(beforeSet.log(), node.name + "\n" + cp1251("Прервано кнопкой «Отмена»\n"));

    UnitConversation afterSet(UnitJob::sync, node);
    afterSet.take(RequestEnd{true, {}});                    // logged in
    afterSet.take(RequestEnd{true, "{\"status\":\"ok\"}"}); // time set
    // Makes sure the interruption falls between the set time and the RTC write; at another step
    // the outcome below would mean something else.
    ASSERT_EQ(afterSet.next(), S::rtcLogin);
    afterSet.interrupt();
    // The place of the interruption is kept in the outcome: the time is set but the RTC is not
    // written, so timeWasSet must still hold.
    EXPECT_EQ(afterSet.outcome(), O::rtcInterrupted);
    EXPECT_TRUE(timeWasSet(afterSet.outcome()));
    EXPECT_TRUE(units_.requests(0).empty()); // the conversation alone sends nothing
}

class RunResultsTest : public UnitTestBase {
protected:
    // Three units are enough to spread over several groups and to give fleet mode more than one at
    // a time.
    RunResultsTest() : UnitTestBase(3) {}
};

TEST_F(RunResultsTest, RunsHandBackEachUnitsOutcomeInListOrder) {
    // Units 0 and 1 answer, 2 refuses; group B is empty. Cancel after the
    // second unit leaves the third unit not reached.
    units_.setRefusing(2);
    FixedPcClock clock(kNewYear);
    // 1 takes the units one at a time, 3 lets them all run together. The expected results are the
    // same, so the order must not depend on which unit finishes first.
    for (const int parallel : {1, 3}) {
        SCOPED_TRACE(parallel);
        // The numbers are the first unit and the count: A holds units 0 and 1, B none, C unit 2.
        NodeList list{units_.group("A", 0, 2), units_.group("B", 0, 0), units_.group("C", 2, 1)};
        RecordingProgress progress;
        const RunResult set = syncNodes(list, log_, progress, parallel);
        EXPECT_EQ(outcomesOf(set), (std::vector<O>{O::timeSet, O::timeSet, O::unreachable}));
        const RunResult checked = checkNodes(log_, progress, list, parallel);
        EXPECT_FALSE(checked.cancelled);
        EXPECT_EQ(outcomesOf(checked), (std::vector<O>{O::checked, O::checked, O::unreachable}));
        // Each result names its unit's place in the list.
        for (const RunResult* run : {&set, &checked}) {
            // Stops the test here if the count is wrong, because the lines below index into the
            // vector.
            ASSERT_EQ(run->units.size(), 3u);
            EXPECT_EQ(run->units[1].group, 0u);
            EXPECT_EQ(run->units[1].index, 1u);
            // The third unit is in group 2, not 1: the empty group B yields no result but keeps
            // its number. The index counts within the group, so it starts again at 0.
            EXPECT_EQ(run->units[2].group, 2u);
            EXPECT_EQ(run->units[2].index, 0u);
        }
    }
    NodeList list{units_.group("A", 0, 2), units_.group("C", 2, 1)};
    RecordingProgress cancelSecond(2);
    const RunResult run = syncNodes(list, log_, cancelSecond);
    EXPECT_TRUE(run.cancelled);
    // The third unit would have been unreachable; notReached shows that it was not even tried.
    EXPECT_EQ(outcomesOf(run), (std::vector<O>{O::timeSet, O::timeSet, O::notReached}));
    EXPECT_EQ(finishedOf(run), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(run.started(), 2);
}

// A refusal and a read-back end a unit the same way one at a time and in
// fleet mode; a refused unit is not counted and gets no RTC write.
TEST_F(RunResultsTest, RefusalsAndReadBacksAreTheSameInBothModes) {
    const NodeList list{units_.group("A")};
    // Changes the password on the unit after the list was made, so the list's login no longer fits
    // and unit 1 refuses it.
    units_.setCredentials(1, "admin", "changed on the unit");
    sim::makeRefusingInWords(units_, 2);
    // Puts this unit's clock an hour off. Its refusal comes in words, so only the read-back can
    // tell that the time was not set, and that needs a difference far too large to pass as a
    // match.
    units_.setClockOffset(2, -3600);
    for (const bool readBack : {false, true}) {
        for (const int parallel : {1, 3}) {
            SCOPED_TRACE(std::string(readBack ? "read back, " : "") + std::to_string(parallel));
            // The commands are compared as whole lists below, so those of the previous pass have
            // to go first.
            units_.clearRequests();
            RecordingProgress progress;
            const RunResult run = syncNodes(list, log_, progress, parallel, readBack);
            EXPECT_EQ(outcomesOf(run),
                      (std::vector<O>{O::timeSet, O::refused, readBack ? O::timeNotConfirmed : O::timeSet}));
            EXPECT_EQ(run.started(), 3);
            // Counts the units that ended as timeSet: units 0 and 2 without a read-back, unit 0
            // alone with it. The refused unit is still among the three started.
            EXPECT_EQ(run.done(), readBack ? 1 : 2);
            // The same single login with a read-back on: a refused login leaves nothing to verify.
            EXPECT_EQ(units_.commands(1), std::vector<std::string>{"login"});
            const std::vector<std::string> set = {"login", "setSysTime", "login", "sys2hwclock"};
            const std::vector<std::string> setAndRead = {"login",       "setSysTime", "login",
                                                         "sys2hwclock", "login",      "ntplist"};
            EXPECT_EQ(units_.commands(0), readBack ? setAndRead : set);
            // Unit 2 receives the same commands as the obedient unit 0, so the two differ only in
            // the outcome.
            EXPECT_EQ(units_.commands(2), readBack ? setAndRead : set);
        }
    }
    EXPECT_EQ(units_.rtcWrites(1), 0);
}
