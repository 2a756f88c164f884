// One fleet, synchronised the three ways a technician does it: Synchronize
// in the window (real presses), the scheduled start on the console
// (VerifyAfterSet=1) and the scheduled start shown in its window. Each must
// conclude the same of every unit: the same summary block, the same
// notification and the same clock history, time stamps aside.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nodes/node_store.h"
#include "tests/app/program_run.h"
#include "tests/support/gui_test.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"
#include "tests/ui/notification_monitor.h"
#include "tests/unit/support/sim_unit.h"
#include "tests/unit/unit_fixture.h"
#include "ui/main_frame.h"

namespace {

const char kTitle[] = "Синхронизация узлов";
const ProgramEnvironment kNoDesktop{{"DISPLAY", "WAYLAND_DISPLAY"}, {}};
const FakeClock kSynchronisedClock{"synchronised:1000", 0};

/// The thirteen kinds of unit a fleet holds, by their place in it.
enum Unit {
    kHealthy1,
    kHealthy2,
    kLoginRefused,  // the login answered 401
    kSetRefused,    // setSysTime answered 500
    kRtcRefused401, // sys2hwclock answered 401
    kRtcRefused500, // sys2hwclock answered 500
    kRtcSilent,     // the RTC write times out
    kHangs,         // takes the connection, never answers
    kRefuses,       // refuses connections
    kSlow,          // answers every request after 300 ms
    kLiar,          // answers "ok" to setSysTime and keeps its clock two hours behind
    kInWords,       // answers every command with 200 and an error text
    kHealthy3,
    kUnits
};

void configure(sim::SimUnits& units) {
    const sim::Behaviour silent{std::nullopt, std::nullopt, 0, true};
    units.setBehaviour(kSetRefused, "setSysTime", {500, std::string("{\"error\":\"crash\"}"), 0, false});
    units.setBehaviour(kRtcRefused401, "sys2hwclock", {401, std::string("{\"error\":\"denied\"}"), 0, false});
    units.setBehaviour(kRtcRefused500, "sys2hwclock", {500, std::string("{\"error\":\"crash\"}"), 0, false});
    units.setBehaviour(kRtcSilent, "sys2hwclock", silent);
    units.setSilent(kHangs);
    units.setRefusing(kRefuses);
    units.setBehaviour(kSlow, "", {std::nullopt, std::nullopt, 300, false});
    units.setKeepsClock(kLiar);
    units.setClockOffset(kLiar, -7200);
    sim::makeRefusingInWords(units, kInWords, true);
}

/// The summary block a run ends with: from its heading to the end of `log`.
std::string summaryBlockOf(const std::string& log) {
    const size_t start = log.rfind("==== Итог синхронизации ====");
    return start == std::string::npos ? std::string() : log.substr(start);
}

/// What the clock history (UTF-8 CSV) holds of each unit, in order, without
/// the time stamps: "kind: outcome", "+ unit time" where one was read.
std::map<std::string, std::vector<std::string>> historyOf(const std::string& path) {
    std::map<std::string, std::vector<std::string>> units;
    const std::string text = readFileBytes(path);
    size_t at = text.find("\r\n"); // after the header
    while (at != std::string::npos && at + 2 < text.size()) {
        const size_t start = at + 2;
        at = text.find("\r\n", start);
        std::vector<std::string> fields;
        const std::string line = text.substr(start, at - start);
        for (size_t from = 0;;) {
            const size_t semicolon = line.find(';', from);
            fields.push_back(line.substr(from, semicolon - from));
            if (semicolon == std::string::npos)
                break;
            from = semicolon + 1;
        }
        if (fields.size() < 7)
            continue;
        units[fields[3]].push_back(fields[1] + ": " + fields[5] + (fields[6].empty() ? "" : " + unit time"));
    }
    return units;
}

/// What one way of running found.
struct Outcome {
    std::string block;        ///< the summary block (UTF-8)
    std::string notification; ///< the summary notification's text
    std::map<std::string, std::vector<std::string>> history;
};

class SameRun : public testing::Test {
protected:
    SameRun() { configure(units_); }

    /// Stores the fleet in the current application folder's node store; the
    /// password of one unit was changed on the unit since.
    void storeFleet() {
        NodeList list{units_.group(cp1251("Парк"))};
        list[0].nodes[kLoginRefused].password = "before it was changed";
        writeNodeStore(list);
        units_.clearRequests();
    }

    /// Synchronize in the window, every unit ticked with the menu.
    Outcome inTheWindow() {
        ProgramFolder folder;
        storeFleet();
        const StandInReferenceClock clock({ClockSync::synchronised, 1000});
        NotificationMonitor monitor;
        EXPECT_TRUE(monitor.ready());
        auto* frame = new MainFrame(wxS("CaldrisSync"));
        frame->SetSize(800, 600);
        showWindow(frame);
        chooseMenuItem(frame, "Правка", "Отметить все узлы");
        clickOn(frame->syncButton);
        waitFor("the run's summary notification", [&] {
            return !frame->running() && frame->logText->GetValue().utf8_string().find(
                                            "Успешно синхронизированно") != std::string::npos;
        });
        Outcome run;
        run.block = summaryBlockOf(frame->logText->GetValue().utf8_string());
        run.notification = lastLine(run.block);
        EXPECT_TRUE(monitor.waitForNotification(kTitle, run.notification)) << monitor.seen();
        destroyWindow(frame);
        run.history = historyOf(folder.dataFile("history.csv"));
        return run;
    }

    /// The scheduled start with VerifyAfterSet=1, on the console (`desktop`
    /// false) or shown in its window.
    Outcome scheduled(bool desktop) {
        ProgramFolder folder;
        storeFleet();
        writeFileBytes(folder.dataFile("config.ini"), "VerifyAfterSet=1\r\n");
        NotificationMonitor monitor;
        EXPECT_TRUE(monitor.ready());
        const ProgramResult result =
            runProgram({folder.executable(), "start_task"}, folder.path(),
                       withClock(desktop ? ProgramEnvironment{} : kNoDesktop, kSynchronisedClock));
        EXPECT_EQ(result.exitStatus, 255) << result.err;
        Outcome run;
        const std::string log = readFileBytes(folder.dataFile("unattended.log"));
        run.block = summaryBlockOf(log);
        run.notification = lastLine(run.block);
        if (desktop) {
            EXPECT_TRUE(monitor.waitForNotification(kTitle, run.notification)) << monitor.seen();
        } else {
            EXPECT_EQ(summaryBlockOf(result.out), run.block) << result.out;
        }
        run.history = historyOf(folder.dataFile("history.csv"));
        return run;
    }

    static std::string lastLine(const std::string& text) {
        const size_t end = text.size() - (!text.empty() && text.back() == '\n');
        const size_t start = text.rfind('\n', end - 1);
        return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
    }

    sim::SimUnits units_{kUnits};
};

} // namespace

TEST_F(SameRun, TheWindowAndTheScheduledRunsConcludeTheSameOfEveryUnit) {
    const Outcome window = inTheWindow();
    const Outcome console = scheduled(false);
    const Outcome shown = scheduled(true);

    // The units' real state: seven took their time (three of them without
    // their real-time clock); the liar and the one that refuses in words did not.
    const auto unit = [&](int n) {
        return "  Unit " + std::to_string(n + 1) + " (" + units_.ip(n) + "), группа «Парк»\n";
    };
    const std::string block =
        "==== Итог синхронизации ====\nВремя установлено: 7 из 13 узлов\n"
        "Блок недоступен (2):\n" +
        unit(kHangs) + unit(kRefuses) + "Блок отклонил вход или команду (2):\n" + unit(kLoginRefused) +
        unit(kSetRefused) + "Время установлено, но не записано в RTC (3):\n" + unit(kRtcRefused401) +
        unit(kRtcRefused500) + unit(kRtcSilent) + "Время не подтверждено проверкой (2):\n" + unit(kLiar) +
        unit(kInWords) + "Успешно синхронизированно 7 из 13 узлов\n";
    EXPECT_EQ(window.block, block);
    EXPECT_EQ(console.block, block);
    EXPECT_EQ(shown.block, block);
    for (const Outcome* run : {&window, &console, &shown})
        EXPECT_EQ(run->notification, "Успешно синхронизированно 7 из 13 узлов");

    // The history holds what the run concluded: a set the read-back
    // disproved is not confirmed, never set; each set unit's read-back follows it.
    const std::vector<std::string> set = {"установка: установлено",
                                          "проверка после установки: прочитано + unit time"};
    const std::vector<std::string> setNoRtc = {"установка: установлено, RTC не записан",
                                               "проверка после установки: прочитано + unit time"};
    const std::map<int, std::vector<std::string>> expected = {
        {kHealthy1, set},
        {kHealthy2, set},
        {kLoginRefused, {"установка: отказ блока"}},
        {kSetRefused, {"установка: отказ блока"}},
        {kRtcRefused401, setNoRtc},
        {kRtcRefused500, setNoRtc},
        {kRtcSilent, setNoRtc},
        {kHangs, {"установка: недоступен"}},
        {kRefuses, {"установка: недоступен"}},
        {kSlow, set},
        {kLiar, {"установка: время не подтверждено", "проверка после установки: прочитано + unit time"}},
        {kInWords, {"установка: время не подтверждено", "проверка после установки: неверный тип платы"}},
        {kHealthy3, set},
    };
    std::map<std::string, std::vector<std::string>> history;
    for (const auto& [n, events] : expected)
        history["Unit " + std::to_string(n + 1)] = events;
    EXPECT_EQ(window.history, history);
    EXPECT_EQ(console.history, history);
    EXPECT_EQ(shown.history, history);
}

// Without the password key, the console's run and the window's say the same
// lines in the same order: the key's problem and each unit it leaves out,
// once, then the run.
TEST_F(SameRun, AMissingPasswordKeySaysTheSameOnTheConsoleAndInTheWindow) {
    std::string said[2];
    for (const bool desktop : {false, true}) {
        SCOPED_TRACE(desktop ? "in the window" : "on the console");
        ProgramFolder folder;
        writeNodeStore({units_.group(cp1251("Парк"), kHealthy1, 2)});
        std::filesystem::remove(folder.configFolder() + "/caldrissync/password.key");
        const ProgramResult result =
            runProgram({folder.executable(), "start_task"}, folder.path(),
                       withClock(desktop ? ProgramEnvironment{} : kNoDesktop, kSynchronisedClock));
        EXPECT_EQ(result.exitStatus, 255) << result.err;
        // The run log after its heading line, the folder's path named alike.
        std::string log = readFileBytes(folder.dataFile("unattended.log"));
        log = log.substr(log.find("====\n") + 5);
        for (size_t at; (at = log.find(folder.path())) != std::string::npos;)
            log.replace(at, folder.path().size(), "<folder>");
        said[desktop] = log;
        if (!desktop) {
            const std::string file = readFileBytes(folder.dataFile("unattended.log"));
            EXPECT_EQ(result.out, file.substr(file.find("====\n") + 5));
        }
    }
    EXPECT_EQ(said[1], said[0]);
    for (const int unit : {kHealthy1, kHealthy2}) {
        const std::string line = "Не удаётся прочитать сохранённый пароль узла Unit " +
                                 std::to_string(unit + 1) + " (" + units_.ip(unit) +
                                 "): узел не будет синхронизирован, пока пароль не введён заново\n";
        const size_t at = said[0].find(line);
        EXPECT_NE(at, std::string::npos) << said[0];
        EXPECT_EQ(said[0].find(line, at + 1), std::string::npos) << said[0];
    }
    EXPECT_NE(said[0].find("Сохранённые пароли не расшифрованы: ключ паролей <folder>"), std::string::npos)
        << said[0];
    EXPECT_TRUE(units_.commands(kHealthy1).empty());
}
