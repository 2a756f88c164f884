// Synchronize and Check on the main window against simulated units, the
// pre-run check, the summary notification and the unattended run.
#include <chrono>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>
#include <wx/dataview.h>

#include "base/paths.h"
#include "nodes/node_store.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"
#include "tests/ui/notification_monitor.h"
#include "tests/unit/support/sim_unit.h"
#include "ui/main_frame.h"

namespace fs = std::filesystem;

namespace {

const char* const kTitle = "Синхронизация узлов";
// Matched with regex_match, so the whole cell must be a date and a time with nothing around them.
const std::regex kTimeText(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)");
// Up to two seconds either way, since time passes between setting a unit's clock and reading it
// back.
const std::regex kNoDifference(R"(-?00:00:0[0-2])");

enum Column { kCheckTime = 2, kUnitTime = 3, kTimeDiff = 4 };

// Each test gets its own program folder, three simulated units and at most one open window. The
// window goes in TearDown, before the members are destroyed, so the units and the folder outlast
// it.
class RunCommandsTest : public testing::Test {
protected:
    // The pointer is null when the test opened no window or has closed its last one with
    // closeFrame.
    void TearDown() override {
        if (frame)
            destroyWindow(frame);
    }

    /// Three simulated units in group "Север"; the third has the texts of an
    /// earlier check.
    NodeList threeUnits() {
        NodeList list{units.group(cp1251("Север"))};
        NodeParams& third = list[0].nodes[2];
        // The three texts agree with each other: 10:00:00 on the PC less 09:59:53 on the unit is
        // 00:00:07. Tests look for exactly these to tell that a row kept its old reading.
        third.checkTime = "01/02/24 10:00:00";
        third.unitTime = "01/02/24 09:59:53";
        third.timeDiff = "00:00:07";
        return list;
    }
    void writeStore(const NodeList& list) {
        writeNodeStore(list);
        // A failed ASSERT leaves only this helper, not the test that called it, though the test is
        // still marked as failed.
        ASSERT_TRUE(fileExists(storePath()));
        // An old time stamp tells whether the command saved the store again.
        fs::last_write_time(storePath(), fs::file_time_type::clock::now() - std::chrono::hours(48));
    }
    // writeStore sets the stamp 48 hours back, so a stamp less than an hour old can only come from
    // a save made after it.
    bool storeSaved() const {
        return fs::last_write_time(storePath()) > fs::file_time_type::clock::now() - std::chrono::hours(1);
    }

    // Tests that need units in the tree write the store before they call this, so that the window
    // opens with them.
    void openFrame() {
        frame = new MainFrame(wxS("CaldrisSync"));
        frame->SetSize(800, 600);
        frame->Centre();
        showWindow(frame);
    }
    // Clearing the pointer keeps TearDown from destroying the window a second time and lets a
    // looping test open the next one.
    void closeFrame() {
        destroyWindow(frame);
        frame = nullptr;
    }
    // Static, so that the lambdas in a test's table of cases can call it without capturing the
    // fixture.
    static void click(wxButton* button) { clickOn(button); }
    // Groups count from 0 in tree order. The row is looked up anew at each call, so it stays right
    // after the tree is rebuilt; the group must exist.
    wxTreeListItem groupRow(int group) const {
        wxTreeListItem row = frame->nodeTree->GetFirstChild(frame->nodeTree->GetRootItem());
        for (int i = 0; i < group; ++i)
            row = frame->nodeTree->GetNextSibling(row);
        return row;
    }
    wxTreeListItem unitRow(int group, int unit) const {
        wxTreeListItem row = frame->nodeTree->GetFirstChild(groupRow(group));
        for (int i = 0; i < unit; ++i)
            row = frame->nodeTree->GetNextSibling(row);
        return row;
    }
    // Gives the text as the user reads it. GetItemText can carry colour markup around the same
    // text, so the tests turn to that one when they ask whether a cell is grey.
    std::string cell(int group, int unit, int column) const {
        return frame->nodeTree->shownText(unitRow(group, unit), column).utf8_string();
    }
    std::string storePath() const { return folder.file("data/data.ini"); }
    std::string logText() const { return frame->logText->GetValue().utf8_string(); }

    // Declared first and so destroyed last: the simulated units are gone before their folder is.
    TempAppFolder folder;
    sim::SimUnits units{3};
    MainFrame* frame = nullptr;
};

// The commands one unit receives when it is set, in order. Each of the two writes has a login of
// its own before it.
const std::vector<std::string> kSynchronised = {"login", "setSysTime", "login", "sys2hwclock"};
const std::vector<std::string> kChecked = {"login", "ntplist"};

// The first list is taken by value and extended, so the shared constants stay as they are.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// One run with two units that answer and one that refuses: the good rows must get fresh times, the
// failed one must keep its old texts and say why, and the store must match the tree.
TEST_F(RunCommandsTest, SynchronizeSetsTheTickedUnitsThenShowsTheTimesReadBackAndSaves) {
    const NodeList stored = threeUnits();
    writeStore(stored);
    // Offsets are in seconds: unit 0 starts an hour behind the PC and unit 1 5000 seconds ahead.
    // Only a real set can bring both differences down to the two seconds allowed below.
    units.setClockOffset(0, -3600);
    units.setClockOffset(1, 5000);
    units.setRefusing(2);
    openFrame();
    frame->nodeTree->CheckItemRecursively(groupRow(0), wxCHK_CHECKED);
    // Made before the click, because it sees only what passes on the bus during its own lifetime.
    NotificationMonitor monitor;
    ASSERT_TRUE(monitor.ready());

    click(frame->syncButton);

    // The desktop's notification service took the summary: it answered the
    // call with the notification's id.
    EXPECT_TRUE(monitor.waitForAcceptedNotification(kTitle, "Успешно синхронизированно 2 из 3 узлов"))
        << monitor.seen();
    for (int unit : {0, 1}) {
        SCOPED_TRACE(unit);
        // The set comes first and the read-back after it: four commands, then two more.
        EXPECT_EQ(units.commands(unit), concat(kSynchronised, kChecked));
        EXPECT_TRUE(std::regex_match(cell(0, unit, kCheckTime), kTimeText)) << cell(0, unit, kCheckTime);
        EXPECT_TRUE(std::regex_match(cell(0, unit, kUnitTime), kTimeText)) << cell(0, unit, kUnitTime);
        EXPECT_TRUE(std::regex_match(cell(0, unit, kTimeDiff), kNoDifference)) << cell(0, unit, kTimeDiff);
    }
    // The refusing unit took no command, yet it still counts in the summary's total of 3.
    EXPECT_TRUE(units.commands(2).empty());
    EXPECT_EQ(cell(0, 2, kCheckTime), "01/02/24 10:00:00");
    EXPECT_EQ(cell(0, 2, kUnitTime), "01/02/24 09:59:53");
    EXPECT_EQ(cell(0, 2, kTimeDiff), "00:00:07");
    // The unit that failed is marked: its old texts in grey, the reason at hand.
    EXPECT_EQ(frame->nodeTree->runFailure(unitRow(0, 0)), "");
    EXPECT_EQ(frame->nodeTree->runFailure(unitRow(0, 1)), "");
    // A result of 0 from rfind at position 0 means the text starts with these words; what follows
    // them is left open.
    EXPECT_EQ(narrowToUtf8(frame->nodeTree->runFailure(unitRow(0, 2))).rfind("Блок недоступен", 0), 0u)
        << narrowToUtf8(frame->nodeTree->runFailure(unitRow(0, 2)));
    // The markup is what makes the old text grey. A row that was read, checked two lines on, must
    // have none.
    EXPECT_NE(frame->nodeTree->GetItemText(unitRow(0, 2), kTimeDiff).Find(wxS("<span foreground=")),
              wxNOT_FOUND);
    EXPECT_EQ(frame->nodeTree->GetItemText(unitRow(0, 1), kTimeDiff).Find(wxS("<span")), wxNOT_FOUND);

    // The store holds what the tree shows, passwords included.
    EXPECT_TRUE(storeSaved());
    const NodeList saved = readNodeStore();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(saved[0].nodes.size(), 3u);
    // The refusing unit is compared too: its row in the store must still hold the old texts, as
    // its row in the tree does.
    for (int unit = 0; unit < 3; ++unit) {
        const NodeParams& node = saved[0].nodes[unit];
        EXPECT_EQ(node.password, stored[0].nodes[unit].password);
        EXPECT_EQ(narrowToUtf8(node.unitTime), cell(0, unit, kUnitTime));
        EXPECT_EQ(narrowToUtf8(node.checkTime), cell(0, unit, kCheckTime));
        EXPECT_EQ(narrowToUtf8(node.timeDiff), cell(0, unit, kTimeDiff));
    }
    EXPECT_NE(logText().find("Группа Север\n"), std::string::npos) << logText();
    EXPECT_TRUE(frame->IsEnabled());
}

// After Synchronize a row's mark and the times beside it come from the same
// conclusion: a unit whose set was refused but whose time the read-back read
// shows those fresh times, not in grey, and why it was not set; a unit that
// took its time without setting it shows the times that disprove it.
TEST_F(RunCommandsTest, SynchronizeMarksARowFromWhatItsReadBackFound) {
    writeStore(threeUnits());
    // Only the set command of unit 1 fails. Its logins and its time reading work as usual, so the
    // read-back still brings fresh times.
    units.setBehaviour(1, "setSysTime", {500, std::string("{\"error\":\"crash\"}"), 0, false});
    sim::makeRefusingInWords(units, 2);
    // Unit 2 stays two hours behind: the run sends it the time, but the read-back finds the old
    // difference, which disproves the set.
    units.setClockOffset(2, -7200);
    openFrame();
    frame->nodeTree->CheckItemRecursively(groupRow(0), wxCHK_CHECKED);
    click(frame->syncButton);
    waitFor("the run's summary",
            [&] { return logText().find("Успешно синхронизированно") != std::string::npos; });

    EXPECT_EQ(frame->nodeTree->runFailure(unitRow(0, 0)), "");
    EXPECT_EQ(narrowToUtf8(frame->nodeTree->runFailure(unitRow(0, 1))), "Блок отклонил запрос");
    EXPECT_EQ(narrowToUtf8(frame->nodeTree->runFailure(unitRow(0, 2))),
              "Время отправлено, но проверка не подтвердила его");
    // The offset of -7200 seconds is still there, so the cell shows two hours, give or take the
    // seconds the run took. The leading zero may be absent.
    EXPECT_TRUE(std::regex_match(cell(0, 2, kTimeDiff), std::regex(R"(0?2:00:0[0-2])")))
        << cell(0, 2, kTimeDiff);
    for (int unit : {0, 1, 2}) {
        SCOPED_TRACE(unit);
        EXPECT_TRUE(std::regex_match(cell(0, unit, kCheckTime), kTimeText)) << cell(0, unit, kCheckTime);
        // The pattern alone would also accept the stored text of unit 2, so the old value is ruled
        // out by name.
        EXPECT_NE(cell(0, unit, kCheckTime), "01/02/24 10:00:00");
        EXPECT_EQ(frame->nodeTree->GetItemText(unitRow(0, unit), kTimeDiff).Find(wxS("<span")), wxNOT_FOUND);
    }
    // Only unit 0 counts as set: unit 1 refused the command and unit 2 was not confirmed.
    EXPECT_NE(logText().find("Время установлено: 1 из 3 узлов\n"), std::string::npos) << logText();
}

// Check must send no set command, show the differences as they are, keep the old texts of a unit
// it cannot reach, and send no summary notification.
TEST_F(RunCommandsTest, CheckOnlyReadsTheTimesShowsThemAndSaves) {
    writeStore(threeUnits());
    // The difference is the PC's time less the unit's, so a unit 90 seconds behind shows 00:01:30.
    // One second either way is accepted below.
    units.setClockOffset(0, -90);
    // Two days and three hours behind, 183600 seconds in all, to see that whole days are written
    // apart from the hours: "2 дней 03:00:00".
    units.setClockOffset(1, -(2 * 86400 + 3 * 3600));
    units.setRefusing(2);
    openFrame();
    frame->nodeTree->CheckItemRecursively(groupRow(0), wxCHK_CHECKED);
    NotificationMonitor monitor;
    ASSERT_TRUE(monitor.ready());

    click(frame->checkButton);

    EXPECT_EQ(units.commands(0), kChecked);
    EXPECT_EQ(units.commands(1), kChecked);
    EXPECT_TRUE(std::regex_match(cell(0, 0, kTimeDiff), std::regex(R"(00:01:(29|30|31))")))
        << cell(0, 0, kTimeDiff);
    EXPECT_TRUE(std::regex_match(cell(0, 1, kTimeDiff), std::regex(R"(2 дней 03:00:0[0-1])")))
        << cell(0, 1, kTimeDiff);
    EXPECT_EQ(cell(0, 2, kTimeDiff), "00:00:07");
    // The pointer on the failed row tells why its times are old.
    const std::string reason = narrowToUtf8(frame->nodeTree->runFailure(unitRow(0, 2)));
    EXPECT_EQ(reason, "Блок недоступен (показано время прошлой проверки)");
    wxDataViewCtrl* view = frame->nodeTree->GetDataView();
    frame->nodeTree->Expand(groupRow(0));
    // A row has an empty rectangle until the opened group has been laid out, and a click aimed
    // before that would miss it.
    waitFor("the group's rows to be shown",
            [&] { return !view->GetItemRect(wxDataViewItem(unitRow(0, 2).GetID())).IsEmpty(); });
    // The middle of the row's cell in column 1. The click brings the pointer there, and the
    // tooltip follows the pointer.
    const wxRect row = view->GetItemRect(wxDataViewItem(unitRow(0, 2).GetID()), view->GetColumn(1));
    clickAt(view->GetMainWindow(), row.GetPosition() + row.GetSize() / 2);
    waitFor("the failed row's tooltip",
            [&] { return view->GetMainWindow()->GetToolTipText().utf8_string() == reason; });
    EXPECT_TRUE(storeSaved());
    EXPECT_EQ(narrowToUtf8(readNodeStore()[0].nodes[0].timeDiff), cell(0, 0, kTimeDiff));
    // That nothing came can be told only once the monitor has caught up; before that a summary
    // might still be on its way.
    ASSERT_TRUE(monitor.catchUp());
    // Looks for the title alone, so a summary with any counts would fail here.
    EXPECT_EQ(monitor.seen().find(kTitle), std::string::npos) << "no summary after a check";
}

// An empty selection is no reason to stop: each command tells the user, writes a summary of 0 out
// of 0 and saves the store. Only Synchronize also sends a notification.
TEST_F(RunCommandsTest, WithNothingTickedBothCommandsSayItAndStillSave) {
    struct Case {
        const char* what;
        bool synchronize;
    };
    for (const Case& c : {Case{"Synchronize", true}, Case{"Check", false}}) {
        SCOPED_TRACE(c.what);
        // Written anew in each pass, which puts the old time stamp back. Otherwise the save made
        // by Synchronize would pass for one made by Check.
        writeStore(threeUnits());
        openFrame();
        NotificationMonitor monitor;
        ASSERT_TRUE(monitor.ready());
        // The click runs the whole command, and the message box it opens is answered here. A
        // different text, or no box at all, fails the test.
        wxTEST_DIALOG(click(c.synchronize ? frame->syncButton : frame->checkButton),
                      ExpectMessage("Не было выбрано узлов!", "Внимание!", wxOK));
        EXPECT_TRUE(storeSaved());
        for (int unit = 0; unit < 3; ++unit)
            EXPECT_TRUE(units.commands(unit).empty());
        // The PC clock's state (a stand-in's: synchronised) and the run's summary.
        EXPECT_EQ(logText(),
                  c.synchronize
                      ? "Часы компьютера синхронизированы с сервером времени (оценка погрешности ±1 мс)\n"
                        "==== Итог синхронизации ====\nВремя установлено: 0 из 0 узлов\n"
                        "Успешно синхронизированно 0 из 0 узлов\n"
                      : "==== Итог проверки ====\nВремя прочитано: 0 из 0 узлов\n");
        ASSERT_TRUE(monitor.catchUp());
        // Expected for Synchronize and ruled out for Check. The catch-up just before makes both
        // answers final.
        EXPECT_EQ(monitor.saw(kTitle, "Успешно синхронизированно 0 из 0 узлов"), c.synchronize);
        closeFrame();
    }
}

// The window's runs take the settings of how the units' clocks are read,
// and say first what they cannot use of them (the unattended run's own
// switches are not theirs to say).
TEST_F(RunCommandsTest, BothCommandsSayWhatTheyCannotUseOfTheReadingSettings) {
    writeStore(threeUnits());
    // All four values are unusable, but the last switch belongs to the unattended run, so the
    // window must not mention it.
    writeFileBytes(folder.file("data/config.ini"),
                   "ReadBeforeSet=yes\r\nPreciseReadings=2\r\nSetTolerance=0\r\nVerifyAfterSet=x\r\n");
    // In the order the run must write them. Each notice also names the value used instead: 0, 0
    // and 100 ms.
    const std::string notices =
        "Значение \"ReadBeforeSet=yes\" в файле настроек не 0 и не 1: считается 0 (выключено)\n"
        "Значение \"PreciseReadings=2\" в файле настроек не 0 и не 1: считается 0 (выключено)\n"
        "Значение \"SetTolerance=0\" в файле настроек не целое число от 1 до 2000: допуск установки 100 мс\n";
    openFrame();
    for (wxButton* button : {frame->syncButton, frame->checkButton}) {
        // Starts each command with an empty pane, so that position 0 below is the first thing this
        // command wrote.
        frame->logText->Clear();
        wxTEST_DIALOG(click(button), ExpectMessage("Не было выбрано узлов!", "Внимание!", wxOK));
        EXPECT_EQ(logText().rfind(notices, 0), 0u) << logText();
        EXPECT_EQ(logText().find("VerifyAfterSet"), std::string::npos) << logText();
    }
}

// The switches of the menu "Настройки" reach the window's next runs: with
// read-before-set each unit's clock is read just before it is set; with
// precise readings Check reads each unit in a series of timed readings.
TEST_F(RunCommandsTest, TheSettingsMenusSwitchesReachTheNextRuns) {
    writeStore(threeUnits());
    openFrame();
    frame->nodeTree->CheckItemRecursively(groupRow(0), wxCHK_CHECKED);
    // Unit 2 refuses throughout, so the loops below look only at units 0 and 1.
    units.setRefusing(2);

    chooseMenuItem(frame, "Настройки", "Проверять часы узлов перед установкой");
    click(frame->syncButton);
    ASSERT_TRUE(waitFor("the run's summary",
                        [&] { return logText().find("Успешно синхронизированно") != std::string::npos; }));
    for (int unit : {0, 1}) {
        SCOPED_TRACE(unit);
        // Read, set, read back: 2 + 4 + 2 commands. Without the switch the first two would be
        // absent.
        EXPECT_EQ(units.commands(unit), concat(concat(kChecked, kSynchronised), kChecked));
    }

    // The first run's commands and text are dropped, so that what is found below comes from Check
    // alone.
    units.clearRequests();
    frame->logText->Clear();
    chooseMenuItem(frame, "Настройки", "Точные измерения (до миллисекунд)");
    click(frame->checkButton);
    ASSERT_TRUE(waitFor("the check's summary",
                        [&] { return logText().find("==== Итог проверки ====") != std::string::npos; }));
    for (int unit : {0, 1}) {
        SCOPED_TRACE(unit);
        const std::vector<std::string> commands = units.commands(unit);
        // Six commands are at least three readings, where a plain Check makes one. The series may
        // be longer, so its exact length is not fixed here.
        EXPECT_GE(commands.size(), 6u);
        // Each reading is a login followed by the time request, so even places hold "login" and
        // odd places "ntplist".
        for (size_t i = 0; i < commands.size(); ++i)
            EXPECT_EQ(commands[i], kChecked[i % 2]) << i;
    }
    EXPECT_NE(logText().find("Точное измерение: разница ПК – блок "), std::string::npos) << logText();
}

// A group in the third state is neither skipped nor taken whole: the run must go by the ticks of
// its units.
TEST_F(RunCommandsTest, APartlyTickedGroupTakesOnlyItsTickedUnits) {
    writeStore(threeUnits());
    openFrame();
    // Ticked with the pointer: the group shows the third state.
    frame->nodeTree->Expand(groupRow(0));
    clickCheckBox(frame->nodeTree, unitRow(0, 1));
    ASSERT_EQ(frame->nodeTree->GetCheckedState(unitRow(0, 1)), wxCHK_CHECKED);
    // Makes sure the click gave the state this test is about; with a fully ticked group the rest
    // would prove nothing.
    ASSERT_EQ(frame->nodeTree->GetCheckedState(groupRow(0)), wxCHK_UNDETERMINED);
    NotificationMonitor monitor;
    ASSERT_TRUE(monitor.ready());

    click(frame->syncButton);

    EXPECT_TRUE(monitor.waitForNotification(kTitle, "Успешно синхронизированно 1 из 1 узлов"))
        << monitor.seen();
    // The units beside the ticked one were not contacted, and their cells stay as stored: empty
    // for unit 0, the old reading for unit 2.
    EXPECT_TRUE(units.commands(0).empty());
    EXPECT_EQ(units.commands(1), concat(kSynchronised, kChecked));
    EXPECT_TRUE(units.commands(2).empty());
    EXPECT_EQ(cell(0, 0, kUnitTime), "");
    EXPECT_TRUE(std::regex_match(cell(0, 1, kUnitTime), kTimeText));
    EXPECT_EQ(cell(0, 2, kUnitTime), "01/02/24 09:59:53");
    EXPECT_TRUE(storeSaved());
}

TEST_F(RunCommandsTest, ThePreRunCheckGoesOnSilentlyWhenTheNodeStoreIsInPlace) {
    // The list is empty, but the file exists, and that is enough for the pre-run check.
    writeStore({});
    openFrame();
    int asked = 0;
    // Stands in for the file dialog. Returning false is the user's cancel, and the counter shows
    // whether the window asked at all.
    frame->chooseMapFile = [&](wxWindow*, wxString&) {
        ++asked;
        return false;
    };
    // Check goes on to the units; with none ticked it says so. A prompt for
    // a map file would be an unexpected message box and fail the test.
    wxTEST_DIALOG(click(frame->checkButton), ExpectMessage("Не было выбрано узлов!", "Внимание!", wxOK));
    EXPECT_EQ(asked, 0);
}

// With no store the command explains itself, asks once and, when the user cancels, ends without
// writing to the pane or creating a store.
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
        // The window's callback holds a reference to this counter, so the window is closed at the
        // end of the pass, before the counter goes.
        int asked = 0;
        frame->chooseMapFile = [&](wxWindow*, wxString&) {
            ++asked;
            return false;
        };
        wxTEST_DIALOG(c.run(frame),
                      ExpectMessage("Выберите файл с конфигурацией!", "Конфигурация", wxOK, wxID_OK, frame));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(logText(), "");
        // The second case relies on this too: it must start without a store, as the first did.
        EXPECT_FALSE(fileExists(storePath()));
        EXPECT_TRUE(frame->IsEnabled());
        closeFrame();
    }
}

// Goes through the whole repair: no store, a map chosen at the prompt, the store and tree built
// from it, then the command itself with nothing ticked in the new tree.
TEST_F(RunCommandsTest, AMapChosenAtThePromptRebuildsTheStoreAndTheCommandGoesOnWithNothingTicked) {
    const std::string map = folder.file("map.ini");
    // The Cyrillic names are in Windows-1251. The unit's Parent must be the same bytes as the
    // group's name, as that is what ties the two together; its address is that of simulated unit
    // 0.
    writeFileBytes(map, cp1251("[AreaNodes]\r\nCount=0\r\n[GroupNodes]\r\nCount=1\r\nName[0]=Север\r\n"
                               "[DevNodes]\r\nCount=1\r\nIP[0]=") +
                            units.ip(0) +
                            "\r\nName[0]=Unit 1\r\nLogin[0]=admin\r\nPassword[0]=secret\r\n"
                            "Enabled[0]=1\r\nParent[0]=" +
                            cp1251("Север") + "\r\n");
    openFrame();
    // Returning true means a file was chosen, and its path goes back through the second parameter.
    frame->chooseMapFile = [&](wxWindow*, wxString& path) {
        path = wxString::FromUTF8(map);
        return true;
    };
    NotificationMonitor monitor;
    ASSERT_TRUE(monitor.ready());

    // The two boxes are expected in this order: the prompt for the map first, then the notice that
    // nothing is ticked.
    wxTEST_DIALOG(click(frame->syncButton),
                  ExpectMessage("Выберите файл с конфигурацией!", "Конфигурация", wxOK, wxID_OK, frame),
                  ExpectMessage("Не было выбрано узлов!", "Внимание!", wxOK));

    ASSERT_EQ(frame->nodeTree->groups.size(), 1u);
    ASSERT_EQ(frame->nodeTree->groups[0].nodes.size(), 1u);
    // The rebuilt rows start unticked, which is why the run goes on to 0 out of 0 units and unit 0
    // receives nothing.
    EXPECT_EQ(frame->nodeTree->GetCheckedState(groupRow(0)), wxCHK_UNCHECKED);
    EXPECT_TRUE(units.commands(0).empty());
    EXPECT_TRUE(monitor.waitForNotification(kTitle, "Успешно синхронизированно 0 из 0 узлов"))
        << monitor.seen();
    const NodeList saved = readNodeStore();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].nodes.at(0).ip, units.ip(0));
}

// The unattended run takes every unit whatever is ticked. Unlike the button it makes no read-back
// and leaves the store and the times in the tree alone.
TEST_F(RunCommandsTest, TheUnattendedRunSynchronisesEveryUnitAndLeavesTheStoreAsItWas) {
    // The numbers are the first unit and how many: units 0 and 1, none, then unit 2. The empty
    // group between them must not stop the run and still gets its heading.
    NodeList stored{units.group(cp1251("Север"), 0, 2), units.group(cp1251("Пустая"), 0, 0),
                    units.group(cp1251("Юг"), 2, 1)};
    // Unit 2 accepts only a login and password of its own, so the same pair goes into the store.
    // The run succeeds only if it uses each unit's stored credentials.
    units.setCredentials(2, "tech", "pw-7f3c9e");
    stored[2].nodes[0].password = "pw-7f3c9e";
    stored[2].nodes[0].login = "tech";
    writeStore(stored);
    const std::string before = readFileBytes(storePath());
    openFrame();
    NotificationMonitor monitor;
    ASSERT_TRUE(monitor.ready());

    frame->runUnattended();

    EXPECT_TRUE(monitor.waitForNotification(kTitle, "Успешно синхронизированно 3 из 3 узлов"))
        << monitor.seen();
    for (int unit = 0; unit < 3; ++unit)
        EXPECT_EQ(units.commands(unit), kSynchronised) << unit; // no time check
    // The bytes show that the content is the same; the time stamp on the next line also rules out
    // a rewrite with equal content.
    EXPECT_EQ(readFileBytes(storePath()), before);
    EXPECT_FALSE(storeSaved());
    // Nothing was ticked by the test, so these ticks come from the run, on the empty group as
    // well.
    for (int group = 0; group < 3; ++group)
        EXPECT_EQ(frame->nodeTree->GetCheckedState(groupRow(group)), wxCHK_CHECKED) << group;
    EXPECT_EQ(cell(0, 0, kUnitTime), ""); // nothing copied into the tree
    const std::string pane = logText();
    for (const char* heading : {"Группа Север\n", "Группа Пустая\n", "Группа Юг\n"})
        EXPECT_NE(pane.find(heading), std::string::npos) << heading;
    const std::string runLog = readFileBytes(folder.file("data/unattended.log"));
    // The pane's text must stand in the run log as one unbroken piece, not merely line by line.
    EXPECT_NE(runLog.find(pane), std::string::npos) << runLog;
    EXPECT_NE(runLog.find("Успешно синхронизированно 3 из 3 узлов\n"), std::string::npos) << runLog;
    // Neither the password of unit 2 nor the simulator's usual one may reach the log.
    EXPECT_EQ(runLog.find("pw-7f3c9e"), std::string::npos);
    EXPECT_EQ(runLog.find(sim::kPassword), std::string::npos);
}

// The scheduled start builds its window while its units are worked on: the
// run itself says what is wrong with the unit list and the settings, in the
// pane and its run log, and the window does not say it a second time.
TEST_F(RunCommandsTest, TheScheduledStartSaysTheListsAndTheSettingsProblemsOnce) {
    // The path exists but cannot be read as a file, so this is a failed read and not the case of
    // an absent store.
    fs::create_directories(storePath()); // a folder where the unit list should be
    writeFileBytes(folder.file("data/config.ini"), std::string(9000, 'x'));
    NotificationMonitor monitor;
    ASSERT_TRUE(monitor.ready());

    // The units are handed over to the window, as the scheduled start does, rather than loaded by
    // it.
    frame = new MainFrame(wxS("CaldrisSync"), std::make_unique<UnattendedUnits>());
    frame->SetSize(800, 600);
    frame->Centre();
    showWindow(frame);
    frame->runUnattended();

    EXPECT_TRUE(monitor.waitForNotification(kTitle, "Успешно синхронизированно 0 из 0 узлов"))
        << monitor.seen();
    const std::string pane = logText();
    for (const std::string& said : {"Список узлов не прочитан из файла " + storePath(),
                                    "Файл настроек " + folder.file("data/config.ini") + " не прочитан"}) {
        // The first search finds the message and the second, starting one place further, must find
        // no repeat. If the first fails, at + 1 wraps round to 0 and the second finds nothing
        // either, so only the first is reported.
        const size_t at = pane.find(said);
        EXPECT_NE(at, std::string::npos) << said << "\n" << pane;
        EXPECT_EQ(pane.find(said, at + 1), std::string::npos) << said << "\n" << pane;
    }
    const std::string runLog = readFileBytes(folder.file("data/unattended.log"));
    EXPECT_NE(runLog.find(pane), std::string::npos) << runLog;
    // The run must not replace what it could not read with a new, empty list.
    EXPECT_TRUE(fs::is_directory(storePath()));
}
