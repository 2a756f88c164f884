// Synchronize and Check on the main window, the pre-run check and the summary
// notification.
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/paths.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/notification_monitor.h"
#include "ui/main_frame.h"

namespace {

class RunCommandsTest : public testing::Test {
protected:
    void SetUp() override {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        savedConfigHome = config ? config : "";
        hadConfigHome = config != nullptr;
        setenv("XDG_CONFIG_HOME", configHome.path().c_str(), 1);
    }
    void TearDown() override {
        if (frame)
            frame->Destroy();
        pumpEvents(20);
        if (hadConfigHome)
            setenv("XDG_CONFIG_HOME", savedConfigHome.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    void openFrame() {
        frame = new MainFrame(wxS("CaldrisSync"));
        frame->SetSize(800, 600);
        frame->Centre();
        frame->Show();
        pumpEvents(100);
    }
    static void click(wxButton* button) {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
    }
    std::string storePath() const { return folder.file("data/data.ini"); }
    std::string logText() const { return frame->logText->GetValue().utf8_string(); }

    TempAppFolder folder;
    TempFolder configHome;
    std::string savedConfigHome;
    bool hadConfigHome = false;
    MainFrame* frame = nullptr;
};

} // namespace

TEST_F(RunCommandsTest, TheSummaryNotificationReachesTheDesktop) {
    openFrame();
    NotificationMonitor monitor;
    ASSERT_TRUE(monitor.ready()) << "dbus-monitor could not watch the session bus";
    frame->showSyncSummary(3, 2);
    EXPECT_TRUE(monitor.waitForNotification("Синхронизация узлов", "Успешно синхронизированно 2 из 3 узлов"))
        << monitor.seen();
    frame->showSyncSummary(0, 0);
    EXPECT_TRUE(monitor.waitForNotification("Синхронизация узлов", "Успешно синхронизированно 0 из 0 узлов"))
        << monitor.seen();
}

TEST_F(RunCommandsTest, ThePreRunCheckGoesOnSilentlyWhenTheNodeStoreIsInPlace) {
    writeFileBytes(storePath(), "");
    openFrame();
    int asked = 0;
    frame->chooseMapFile = [&](wxWindow*, wxString&) {
        ++asked;
        return false;
    };
    EXPECT_TRUE(frame->checkNodeStore()); // an unexpected message box would fail the test
    EXPECT_EQ(asked, 0);
}

TEST_F(RunCommandsTest, WithoutANodeStoreTheCommandsAskForAMapFileAndStopWhenItIsCancelled) {
    struct Case {
        const char* what;
        std::function<void(MainFrame*)> run;
    };
    const Case cases[] = {
        {"Synchronize", [](MainFrame* f) { click(f->syncButton); }},
        {"Check", [](MainFrame* f) { click(f->checkButton); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openFrame();
        int asked = 0;
        frame->chooseMapFile = [&](wxWindow*, wxString&) {
            ++asked;
            return false;
        };
        wxTEST_DIALOG(c.run(frame), ExpectMessage("Выберите файл с конфигурацией!", "Конфигурация"));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(logText(), "");
        EXPECT_FALSE(fileExists(storePath()));
        EXPECT_TRUE(frame->IsEnabled());
        frame->Destroy();
        frame = nullptr;
        pumpEvents(20);
    }
}
