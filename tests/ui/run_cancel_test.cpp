// Cancel pressed by hand during a real Synchronize and a real Check against
// simulated units, one at a time and in fleet mode.
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wx/button.h>

#include "nodes/node_store.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"
#include "tests/ui/notification_monitor.h"
#include "tests/unit/support/sim_unit.h"
#include "ui/main_frame.h"

#include <wx/weakref.h>

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

const std::regex kTimeText(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)");
enum Column { kUnitTime = 3 };

std::vector<size_t> requestCounts(const sim::SimUnits& units) {
    std::vector<size_t> out;
    for (int unit = 0; unit < units.size(); ++unit)
        out.push_back(units.requests(unit).size());
    return out;
}

} // namespace

TEST(RunCancel, CancelPressedDuringASlowUnitStopsTheRunAndLeavesTheWindowUsable) {
    struct Case {
        const char* what;
        bool synchronize;
        int parallel; // 1: one unit at a time
    } cases[] = {
        {"Synchronize", true, 1},
        {"Check", false, 1},
        {"Synchronize, two at a time", true, 2},
        {"Check, two at a time", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempAppFolder folder;
        // Units 0 and 1 hold their first logins; Cancel is pressed while
        // unit 0's login waits for its answer (one at a time) or both do
        // (fleet mode).
        sim::SimUnits units(4);
        for (int unit : {0, 1})
            units.setBehaviour(unit, "login", {std::nullopt, std::nullopt, 0, false, true});
        writeNodeStore({units.group(cp1251("Север"), 0, 3), units.group(cp1251("Юг"), 3, 1)});
        if (c.parallel > 1)
            writeFileBytes(folder.file("data/config.ini"), "Parallel=" + std::to_string(c.parallel) + "\r\n");

        auto* frame = new MainFrame(wxS("CaldrisSync"));
        frame->SetSize(800, 600);
        frame->Centre();
        showWindow(frame);
        frame->nodeTree->CheckItemRecursively(frame->nodeTree->GetRootItem(), wxCHK_CHECKED);
        NotificationMonitor monitor;
        ASSERT_TRUE(monitor.ready());

        BusyClick cancel;
        std::vector<size_t> atClick;
        {
            AimAtCancel aim(cancel);
            std::thread hand([&] {
                // The logins under way are held: Cancel comes while they wait.
                const std::vector<int> underWay =
                    c.parallel == 1 ? std::vector<int>{0} : std::vector<int>{0, 1};
                for (int unit : underWay)
                    EXPECT_TRUE(units.waitForRequests(unit, 1)) << unit;
                atClick = requestCounts(units);
                cancel.press();
                // One at a time, the window's thread waits for unit 0's answer
                // and takes the click after it; in fleet mode it takes the
                // click at once and ends the held requests itself.
                if (c.parallel == 1) {
                    units.setBehaviour(0, "login", {}); // its later logins go through
                    units.release(0);
                }
            });
            clickOn(c.synchronize ? frame->syncButton : frame->checkButton); // runs the command to its end
            hand.join();
        }
        ASSERT_TRUE(cancel.aimed());

        // No unit that had not been contacted when Cancel was pressed was
        // contacted after it.
        const std::vector<size_t> after = requestCounts(units);
        for (int unit = 0; unit < 4; ++unit) {
            if (atClick[unit] == 0) {
                EXPECT_EQ(after[unit], 0u) << unit;
            }
        }
        const std::string unit0UnitTime =
            frame->nodeTree
                ->GetItemText(frame->nodeTree->GetFirstChild(
                                  frame->nodeTree->GetFirstChild(frame->nodeTree->GetRootItem())),
                              kUnitTime)
                .utf8_string();
        const std::string pane = frame->logText->GetValue().utf8_string();
        EXPECT_EQ(pane.find("Группа Юг"), std::string::npos) << pane;
        // Both ways of running end with the same line, naming the units not reached.
        EXPECT_NE(pane.find(c.parallel == 1
                                ? "Прервано кнопкой «Отмена»: до 3 из 4 узлов очередь не дошла\n"
                                : "Прервано кнопкой «Отмена»: до 2 из 4 узлов очередь не дошла\n"),
                  std::string::npos)
            << pane;
        if (c.parallel == 1) {
            // Unit 0 was under way: it is finished, and its time read back.
            EXPECT_EQ(units.commands(0), c.synchronize
                                             ? (std::vector<std::string>{"login", "setSysTime", "login",
                                                                         "sys2hwclock", "login", "ntplist"})
                                             : (std::vector<std::string>{"login", "ntplist"}));
            EXPECT_TRUE(std::regex_match(unit0UnitTime, kTimeText)) << unit0UnitTime;
            if (c.synchronize) {
                EXPECT_TRUE(monitor.waitForNotification("Синхронизация узлов",
                                                        "Успешно синхронизированно 1 из 1 узлов"))
                    << monitor.seen();
            }
            const NodeList saved = readNodeStore();
            ASSERT_EQ(saved.size(), 2u);
            EXPECT_EQ(narrowToUtf8(saved[0].nodes[0].unitTime), unit0UnitTime);
            EXPECT_EQ(saved[0].nodes[1].unitTime, "");
        } else {
            // Units 0 and 1 were under way: their requests ended at once.
            EXPECT_NE(pane.find("Прервано кнопкой «Отмена»\n"), std::string::npos) << pane;
            EXPECT_EQ(unit0UnitTime, "");
            if (c.synchronize) {
                EXPECT_TRUE(monitor.waitForNotification("Синхронизация узлов",
                                                        "Успешно синхронизированно 0 из 2 узлов"))
                    << monitor.seen();
            }
            // Saved, with no time read.
            for (const GroupParams& group : readNodeStore())
                for (const NodeParams& node : group.nodes)
                    EXPECT_EQ(node.unitTime, "") << node.name;
        }

        // The window takes commands again: Check reads every unit.
        EXPECT_TRUE(frame->IsEnabled());
        units.setBehaviour(0, "login", {});
        units.setBehaviour(1, "login", {});
        units.release(1); // one at a time, unit 1 was never contacted
        units.clearRequests();
        clickOn(frame->checkButton);
        for (int unit = 0; unit < 4; ++unit)
            EXPECT_EQ(units.commands(unit), (std::vector<std::string>{"login", "ntplist"})) << unit;
        destroyWindow(frame);
    }
}

// Closing the window while a run is under way cancels the run, as Cancel
// does, and the window closes once it has stopped: the unit under way
// finished, no other unit contacted, the unit list saved whole.
TEST(RunCancel, ClosingTheWindowDuringARunCancelsItThenCloses) {
    for (const bool synchronize : {true, false}) {
        SCOPED_TRACE(synchronize ? "Synchronize" : "Check");
        TempAppFolder folder;
        sim::SimUnits units(3);
        units.setBehaviour(0, "login", {std::nullopt, std::nullopt, 0, false, true});
        writeNodeStore({units.group(cp1251("Север"))});
        auto* frame = new MainFrame(wxS("CaldrisSync"));
        frame->SetSize(800, 600);
        frame->Centre();
        showWindow(frame);
        frame->nodeTree->CheckItemRecursively(frame->nodeTree->GetRootItem(), wxCHK_CHECKED);
        const unsigned long xid = gdk_x11_window_get_xid(gtk_widget_get_window(frame->GetHandle()));
        const wxWeakRef<wxFrame> alive(frame);

        std::thread hand([&] {
            EXPECT_TRUE(units.waitForRequests(0, 1));
            askToClose(xid);
            units.setBehaviour(0, "login", {});
            units.release(0);
        });
        clickOn(synchronize ? frame->syncButton : frame->checkButton); // runs the command to its end
        hand.join();
        waitFor("the window to close", [&] { return !alive; });

        EXPECT_EQ(units.commands(0),
                  synchronize ? (std::vector<std::string>{"login", "setSysTime", "login", "sys2hwclock"})
                              : (std::vector<std::string>{"login", "ntplist"}));
        EXPECT_TRUE(units.requests(1).empty());
        EXPECT_TRUE(units.requests(2).empty());
        const NodeList saved = readNodeStore();
        ASSERT_EQ(saved.size(), 1u);
        ASSERT_EQ(saved[0].nodes.size(), 3u);
        for (int unit = 0; unit < 3; ++unit)
            EXPECT_EQ(saved[0].nodes[unit].password, units.node(unit).password) << unit;
        if (!synchronize) {
            EXPECT_NE(saved[0].nodes[0].unitTime, "") << "the unit checked keeps its reading";
        }
    }
}

// The scheduled start in the window: its units are worked on by a thread of
// their own, so Cancel, or the close box, is taken while a unit holds its
// request; the unit under way is finished (its clock written), no other
// unit is contacted, and the notification counts what was set.
//
// The run starts before the window, and a unit holds a request no longer
// than the program's time-out (a second), while a busy machine can take
// longer to show the run. So every unit holds its login, and each one the
// run reaches before the user is ready ends with that time-out. The user is
// ready once the window has shown the run and taken the pointer, brought
// to rest on Cancel; the unit after the first one not reached by then is the
// one the user cancels: its login answers slowly, and its set time is held.
// Only the click, or the close box, falls within that held second.
TEST(RunCancel, TheUnattendedRunTakesCancelWhileAUnitHoldsItsRequest) {
    // A unit per second of the program's time-out, for as long as a test
    // waits for something that must happen: only a fault runs out of them.
    constexpr int kUnits = kWaitLimitMs / 1000;
    // The cancelled unit's slow login: the window shows that unit's start
    // well within it, so the set time is held when the window has nothing
    // left to show. (A window that took input only when the run wrote
    // something would then take none until the time-out ended the request.)
    constexpr int kSlowLoginMs = 300;
    const sim::Behaviour held{std::nullopt, std::nullopt, 0, false, true};
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        TempAppFolder folder;
        sim::SimUnits units(kUnits);
        for (int unit = 0; unit < kUnits; ++unit)
            units.setBehaviour(unit, "login", held);
        writeNodeStore({units.group(cp1251("Север"))});
        NotificationMonitor monitor;
        ASSERT_TRUE(monitor.ready());

        // As the scheduled start does: the units first, then the window.
        auto unattended = std::make_unique<UnattendedUnits>();
        RelayedRun& run = unattended->run();
        auto* frame = new MainFrame(wxS("CaldrisSync"), std::move(unattended));
        frame->SetSize(800, 600);
        frame->Centre();
        showWindow(frame);
        const unsigned long xid = gdk_x11_window_get_xid(gtk_widget_get_window(frame->GetHandle()));
        const wxWeakRef<wxFrame> alive(frame);

        int cancelled = kUnits; // the unit under way when the user acts
        bool takenWhileHeld = false;
        BusyClick cancel;
        {
            AimAtCancel aim(cancel);
            std::thread hand([&] {
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
                const auto waitUntil = [&](const std::function<bool()>& done) {
                    while (!done() && std::chrono::steady_clock::now() < end)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    return done();
                };
                // A failure ends the run at once, rather than through every unit.
                const auto giveUp = [&](const std::string& why) {
                    ADD_FAILURE() << why;
                    cancelled = kUnits;
                    run.cancel();
                };
                // The window shows the run and takes input: the pointer
                // comes to rest on Cancel.
                if (!waitUntil([&] { return cancel.aimed(); }))
                    return giveUp("the run's progress never took input");
                if (!cancel.hover(kWaitLimitMs))
                    return giveUp("the run's progress took no pointer movement");
                int notReached = kUnits;
                while (notReached > 0 && units.requests(notReached - 1).empty())
                    --notReached;
                // That unit's login, once the run reaches it, holds the run
                // for a second: time enough to ready the one after it.
                cancelled = notReached + 1;
                if (cancelled >= kUnits)
                    return giveUp("the run reached every unit before its window took input");
                units.setBehaviour(cancelled, "login",
                                   {std::nullopt, std::nullopt, kSlowLoginMs, false, false});
                units.setBehaviour(cancelled, "setSysTime", held);
                if (!units.requests(cancelled).empty())
                    return giveUp("the run reached unit " + std::to_string(cancelled) +
                                  " before it was readied");
                EXPECT_TRUE(units.waitForRequests(cancelled, 2));
                // While the set time is held, the click or the close box.
                if (closeBox)
                    askToClose(xid);
                else
                    cancel.press();
                takenWhileHeld = waitUntil([&] { return run.cancelled(); });
                units.setBehaviour(cancelled, "setSysTime", {});
                units.release(cancelled);
            });
            frame->runUnattended(); // the run, to its end
            hand.join();
        }
        ASSERT_LT(cancelled, kUnits);
        EXPECT_TRUE(takenWhileHeld);

        // The units reached before held their logins to the program's
        // time-out; the unit under way was set; no later unit was contacted.
        for (int unit = 0; unit < cancelled; ++unit)
            EXPECT_EQ(units.commands(unit), (std::vector<std::string>{"login"})) << unit;
        EXPECT_EQ(units.commands(cancelled),
                  (std::vector<std::string>{"login", "setSysTime", "login", "sys2hwclock"}));
        for (int unit = cancelled + 1; unit < kUnits; ++unit)
            EXPECT_TRUE(units.requests(unit).empty()) << unit;
        const std::string reached = std::to_string(cancelled + 1);
        EXPECT_TRUE(monitor.waitForNotification("Синхронизация узлов",
                                                "Успешно синхронизированно 1 из " + reached + " узлов"))
            << monitor.seen();
        if (closeBox) {
            waitFor("the window to close", [&] { return !alive; });
            continue;
        }
        const std::string pane = frame->logText->GetValue().utf8_string();
        EXPECT_NE(pane.find("Прервано кнопкой «Отмена»: до " + std::to_string(kUnits - cancelled - 1) +
                            " из " + std::to_string(kUnits) + " узлов очередь не дошла\n"),
                  std::string::npos)
            << pane;
        const std::string runLog = readFileBytes(folder.file("data/unattended.log"));
        EXPECT_NE(runLog.find(pane), std::string::npos) << runLog;
        destroyWindow(frame);
    }
}
