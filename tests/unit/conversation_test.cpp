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

constexpr long long kNewYear = 1735689600;

using Steady = std::chrono::steady_clock;

struct Talk {
    std::vector<UnitStep> steps;
    UnitOutcome outcome;
};

// Drives the conversation request by request, as a driver does.
Talk talk(UnitJob job, NodeParams& node, CURL* handle) {
    UnitConversation unit(job, node);
    Talk out;
    while (!unit.over()) {
        out.steps.push_back(unit.next());
        UnitRequest request;
        unit.setUp(handle, request, kNewYear);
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
    const std::vector<S> fullSync{S::login, S::setTime, S::rtcLogin, S::rtcWrite};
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
             n.password.clear();
             n.unreadablePassword = "AQAAANCMnd8BFdERjHoAwE";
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
        {"set time alone",
         UnitJob::setTime,
         [](sim::SimUnits&, NodeParams&) {},
         {S::login, S::setTime},
         O::timeSet},
        {"RTC write alone",
         UnitJob::writeRtc,
         [](sim::SimUnits&, NodeParams&) {},
         {S::rtcLogin, S::rtcWrite},
         O::timeSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimUnits units(1);
        units.setClock(0, kNewYear - 5);
        NodeParams node = units.node(0);
        c.unit(units, node);
        const Talk result = talk(c.job, node, handle_.get());
        EXPECT_EQ(result.steps, c.steps);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(node.timeDiff, c.outcome == O::checked ? "00:00:05" : "");
    }
}

TEST_F(Conversation, CancelEndsItWithItsPlace) {
    NodeParams node = units_.node(0);
    UnitConversation beforeSet(UnitJob::sync, node);
    beforeSet.interrupt();
    EXPECT_TRUE(beforeSet.over());
    EXPECT_EQ(beforeSet.outcome(), O::interrupted);
    EXPECT_EQ(beforeSet.log(), node.name + "\n" + cp1251("Прервано кнопкой «Отмена»\n"));

    UnitConversation afterSet(UnitJob::sync, node);
    afterSet.take(RequestEnd{true, {}});                    // logged in
    afterSet.take(RequestEnd{true, "{\"status\":\"ok\"}"}); // time set
    ASSERT_EQ(afterSet.next(), S::rtcLogin);
    afterSet.interrupt();
    EXPECT_EQ(afterSet.outcome(), O::rtcInterrupted);
    EXPECT_TRUE(timeWasSet(afterSet.outcome()));
    EXPECT_TRUE(units_.requests(0).empty()); // the conversation alone sends nothing
}

class RunOutcomesTest : public UnitTestBase {
protected:
    RunOutcomesTest() : UnitTestBase(3) {}
};

TEST_F(RunOutcomesTest, RunsHandBackEachUnitsOutcomeInListOrder) {
    // Units 0 and 1 answer, 2 refuses; group B is empty. Cancel after the
    // second unit leaves the third unit not reached.
    units_.setRefusing(2);
    FixedPcClock clock(kNewYear);
    for (const int parallel : {1, 3}) {
        SCOPED_TRACE(parallel);
        NodeList list{units_.group("A", 0, 2), units_.group("B", 0, 0), units_.group("C", 2, 1)};
        SyncCounters counters;
        RecordingProgress progress;
        syncNodes(list, counters, log_, progress, parallel);
        EXPECT_EQ(counters.outcomes, (std::vector<O>{O::timeSet, O::timeSet, O::unreachable}));
        const RunOutcomes checked = checkNodes(log_, progress, list, parallel);
        EXPECT_FALSE(checked.cancelled);
        EXPECT_EQ(checked.units, (std::vector<O>{O::checked, O::checked, O::unreachable}));
    }
    NodeList list{units_.group("A", 0, 2), units_.group("C", 2, 1)};
    SyncCounters counters;
    RecordingProgress cancelSecond(2);
    syncNodes(list, counters, log_, cancelSecond);
    EXPECT_TRUE(counters.cancelled);
    EXPECT_EQ(counters.outcomes, (std::vector<O>{O::timeSet, O::timeSet, O::notReached}));
    EXPECT_EQ(counters.finished, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(counters.total, 2);
}
