// A unit that answers its set time with one line of nearly a megabyte,
// during a real Synchronize in the window, one unit at a time and in fleet
// mode: the log pane shows the start of the reply, the other units are set,
// and Cancel pressed after it ends the run.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "nodes/node_store.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"
#include "tests/ui/notification_monitor.h"
#include "tests/unit/support/sim_unit.h"
#include "ui/main_frame.h"

namespace {

constexpr size_t kReplyBytes = 1000000;

// Four units in one group, unit 0 answering its set time with the long
// line; the window open with every unit ticked.
struct LongReplyWindow {
    explicit LongReplyWindow(int parallel) : units(4) {
        units.setBehaviour(0, "setSysTime", {std::nullopt, std::string(kReplyBytes, 'x'), 0, false});
        writeNodeStore({units.group("A")});
        if (parallel > 1)
            writeFileBytes(folder.file("data/config.ini"), "Parallel=" + std::to_string(parallel) + "\r\n");
        frame = new MainFrame(wxS("CaldrisSync"));
        frame->SetSize(800, 600);
        frame->Centre();
        showWindow(frame);
        frame->nodeTree->CheckItemRecursively(frame->nodeTree->GetRootItem(), wxCHK_CHECKED);
    }
    ~LongReplyWindow() { destroyWindow(frame); }

    std::string pane() const { return frame->logText->GetValue().utf8_string(); }

    TempAppFolder folder;
    sim::SimUnits units;
    MainFrame* frame = nullptr;
};

const char* const kShortened = "…\n(ответ блока длиной 1000000 байт, показаны первые 4096 байт)\n";

} // namespace

TEST(LongReply, ThePaneShowsItsStartAndEveryUnitIsSet) {
    for (const int parallel : {1, 3}) {
        SCOPED_TRACE(parallel == 1 ? "one at a time" : "three at a time");
        LongReplyWindow window(parallel);
        NotificationMonitor monitor;
        ASSERT_TRUE(monitor.ready());
        clickOn(window.frame->syncButton); // runs the command to its end
        const std::string pane = window.pane();
        EXPECT_LT(pane.size(), 64u * 1024u);
        EXPECT_NE(pane.find(std::string(4096, 'x') + kShortened), std::string::npos);
        EXPECT_EQ(pane.find(std::string(4097, 'x')), std::string::npos);
        EXPECT_EQ(pane.find("Блок недоступен"), std::string::npos) << pane;
        EXPECT_TRUE(
            monitor.waitForNotification("Синхронизация узлов", "Успешно синхронизированно 4 из 4 узлов"))
            << monitor.seen();
        for (int unit = 0; unit < 4; ++unit)
            EXPECT_EQ(window.units.rtcWrites(unit), 1) << unit;
    }
}

TEST(LongReply, CancelAfterItEndsTheRun) {
    // Units 1 to 3 hold their logins; Cancel is pressed once unit 0's set
    // time (answered with the long line) and unit 1's login have arrived.
    // One at a time, unit 1 is let go and the run ends after it; in fleet
    // mode the logins under way end at once. No unit not contacted before
    // the click is contacted after it.
    for (const int parallel : {1, 2}) {
        SCOPED_TRACE(parallel == 1 ? "one at a time" : "two at a time");
        LongReplyWindow window(parallel);
        for (int unit = 1; unit < 4; ++unit)
            window.units.setBehaviour(unit, "login", {std::nullopt, std::nullopt, 0, false, true});
        BusyClick cancel;
        std::vector<size_t> atClick;
        {
            AimAtCancel aim(cancel);
            std::thread hand([&] {
                EXPECT_TRUE(window.units.waitForRequests(0, 2)); // the long reply's request
                EXPECT_TRUE(window.units.waitForRequests(1, 1));
                for (int unit = 0; unit < 4; ++unit)
                    atClick.push_back(window.units.requests(unit).size());
                cancel.press();
                if (parallel == 1) {
                    window.units.setBehaviour(1, "login", {});
                    window.units.release(1);
                }
            });
            clickOn(window.frame->syncButton);
            hand.join();
        }
        ASSERT_TRUE(cancel.aimed());
        const std::string pane = window.pane();
        EXPECT_LT(pane.size(), 64u * 1024u);
        EXPECT_NE(pane.find("Прервано кнопкой «Отмена»: до "), std::string::npos) << pane;
        EXPECT_NE(pane.find(std::string(4096, 'x') + kShortened), std::string::npos);
        for (int unit = 2; unit < 4; ++unit)
            if (atClick[static_cast<size_t>(unit)] == 0) {
                EXPECT_TRUE(window.units.requests(unit).empty()) << unit;
            }
        if (parallel == 1) {
            EXPECT_NE(pane.find("Прервано кнопкой «Отмена»: до 2 из 4 узлов очередь не дошла\n"),
                      std::string::npos)
                << pane;
            EXPECT_EQ(pane.find("Блок недоступен"), std::string::npos) << pane;
        }
    }
}
