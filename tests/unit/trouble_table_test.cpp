// What the help page's table of troubles ("Блок не синхронизируется") says
// of each log line, held against units that behave that way on loopback:
// the line the log shows, whether the unit then counts as set, whether its
// clock took the time sent and whether the time went into its RTC. A set or
// an RTC write whose answer did not come may or may not have been done: the
// page says so, and both happen here.
#include <optional>
#include <string>

#include "tests/unit/unit_fixture.h"
#include "unit/conversation.h"
#include "unit/transport.h"
#include "unit/unit_outcome.h"

namespace {

enum class Taken { no, yes };

struct Row {
    const char* trouble;                           ///< what the unit does
    std::function<void(sim::SimUnits&, int)> make; ///< makes unit `n` do it
    UnitJob job;
    const char* line;    ///< the log line the table names
    UnitOutcome outcome; ///< how the run counts it
    Taken clock;         ///< whether the unit's clock took the time sent (a set only)
    int rtcWrites;       ///< copies into its RTC
};

const std::string kError = "{\"status\":\"error\",\"error\":\"access denied\"}";

} // namespace

TEST(TroubleTable, EachLineMeansWhatThePageSays) {
    const Row rows[] = {
        {"refuses connections", [](sim::SimUnits& u, int n) { u.setRefusing(n); }, UnitJob::sync,
         "Блок недоступен", UnitOutcome::unreachable, Taken::no, 0},
        {"never answers the set",
         [](sim::SimUnits& u, int n) {
             u.setBehaviour(n, "setSysTime", {{}, {}, 0, true});
         },
         UnitJob::sync, "Не удалось отправить время", UnitOutcome::timeNotSent, Taken::no, 0},
        {"answers the set after 1.5 s",
         [](sim::SimUnits& u, int n) {
             u.setBehaviour(n, "setSysTime", {{}, {}, 1500, false});
         },
         UnitJob::sync, "Не удалось отправить время", UnitOutcome::timeNotSent, Taken::yes, 0},
        {"answers the set with more than 1 MiB",
         [](sim::SimUnits& u, int n) {
             u.setBehaviour(n, "setSysTime", {{}, std::string(kMaxReplyBytes + 1, 'x'), 0, false});
         },
         UnitJob::sync, "Не удалось отправить время", UnitOutcome::timeNotSent, Taken::yes, 0},
        {"refuses the login with 401",
         [](sim::SimUnits& u, int n) {
             u.setBehaviour(n, "login", {401, kError, 0, false});
         },
         UnitJob::sync, "Блок отклонил вход (HTTP 401)", UnitOutcome::refused, Taken::no, 0},
        {"never answers the RTC write", [](sim::SimUnits& u, int n) { u.setSilentAfter(n, 3); },
         UnitJob::sync, "Время не было записано в RTC!", UnitOutcome::rtcNotWritten, Taken::yes, 0},
        {"answers the RTC write after 1.5 s",
         [](sim::SimUnits& u, int n) {
             u.setBehaviour(n, "sys2hwclock", {{}, {}, 1500, false});
         },
         UnitJob::sync, "Время не было записано в RTC!", UnitOutcome::rtcNotWritten, Taken::yes, 1},
        {"never answers the reading",
         [](sim::SimUnits& u, int n) {
             u.setBehaviour(n, "ntplist", {{}, {}, 0, true});
         },
         UnitJob::check, "Не удалось получить время", UnitOutcome::timeNotReceived, Taken::no, 0},
        {"answers the reading with more than 1 MiB",
         [](sim::SimUnits& u, int n) {
             u.setBehaviour(n, "ntplist",
                            {{}, "{\"systime\":1700000000}" + std::string(kMaxReplyBytes, ' '), 0, false});
         },
         UnitJob::check, "Не удалось получить время", UnitOutcome::timeNotReceived, Taken::no, 0},
        {"another board: no time in the reading",
         [](sim::SimUnits& u, int n) {
             u.setBehaviour(n, "ntplist", {{}, std::string("{\"time\":1}"), 0, false});
         },
         UnitJob::check, "Неверный тип платы", UnitOutcome::wrongBoardType, Taken::no, 0},
        {"refuses the login in words",
         [](sim::SimUnits& u, int n) {
             u.setRequireSession(n, false);
             u.setBehaviour(n, "login", {200, kError, 0, false});
             u.setBehaviour(n, "ntplist", {200, kError, 0, false});
         },
         UnitJob::check, "Неверный тип платы", UnitOutcome::wrongBoardType, Taken::no, 0},
    };
    const int count = static_cast<int>(sizeof rows / sizeof rows[0]);
    TempFolder folder;
    InWorkingFolder cwd(folder.path());
    sim::SimUnits units(count);
    CurlHandle handle;
    for (int n = 0; n < count; ++n) {
        const Row& row = rows[n];
        SCOPED_TRACE(row.trouble);
        row.make(units, n);
        NodeParams node = units.node(n);
        node.unitTime = "earlier";
        UnitConversation unit(row.job, node);
        converse(handle.get(), unit);
        StringLogSink log;
        unit.writeLog(log);
        EXPECT_NE(log.text().find(cp1251(row.line)), std::string::npos) << log.text();
        EXPECT_EQ(unit.outcome(), row.outcome);
        EXPECT_EQ(timeWasSet(unit.outcome()), row.outcome == UnitOutcome::rtcNotWritten);
        EXPECT_EQ(units.lastSetTime(n).has_value(), row.clock == Taken::yes);
        EXPECT_EQ(units.rtcWrites(n), row.rtcWrites);
        if (row.job == UnitJob::check) {
            // The tree keeps the unit's earlier time.
            EXPECT_EQ(node.unitTime, "earlier");
        }
    }
}
