// The start-time and reset commands of the main window, on real windows with
// the stand-in crontab.
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include <wx/menu.h>

#include "base/narrow_text.h"
#include "base/stdout_redirect.h"
#include "schedule/settings.h"
#include "tests/schedule/schedule_test_support.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"
#include "ui/main_frame.h"

namespace {

wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}

// Counts the crontab lines that end with the task's marker. The newline in the pattern leaves out
// a line with text after the marker, and `++at` steps past the match just found, without which
// `find` would return the same place for ever.
int entries(const std::string& table) {
    int n = 0;
    for (std::string::size_type at = 0;
         (at = table.find("caldrissync-task=Set Time\n", at)) != std::string::npos; ++at)
        ++n;
    return n;
}

// The frame is a raw pointer that TearDown destroys, so the window is gone before the folder and
// the crontab it works on, which are members and go with the fixture itself.
class ScheduleCommands : public testing::Test {
protected:
    TempAppFolder app;
    StandInCrontab crontab;
    MainFrame* frame = nullptr;
    StringLogSink stdoutText; ///< what reached standard output outside the commands' redirection

    void SetUp() override { writeFileBytes(app.file("data/data.ini"), ""); }
    // The frame is null when a test opened none, or destroyed its own and reset the pointer; the
    // check keeps such a window from being destroyed twice.
    void TearDown() override {
        if (frame)
            destroyWindow(frame);
    }
    // Called by each test rather than by SetUp, because the window reads the settings while it is
    // built: a file or a registered task has to be in place before this call.
    void openFrame() {
        frame = new MainFrame(wxS("CaldrisSync"));
        frame->SetSize(800, 600);
        showWindow(frame);
    }
    std::string config() const { return readFileBytes(app.file("data/config.ini")); }
    bool configExists() const { return fileExists(app.file("data/config.ini")); }
    wxString pane() const { return frame->logText->GetValue(); }
    // The commands of the menu "Настройки", chosen with the pointer.
    void setStartTime() { menu("Установить время автоматического запуска"); }
    void resetSettings() { menu("Сбросить настройки"); }
    // The redirection lasts for this one command. The sink is never emptied, so `stdoutText` holds
    // what all the commands of a test let through so far.
    void menu(const char* item) {
        StdoutToLog redirect(stdoutText);
        chooseMenuItem(frame, "Настройки", item);
    }
};

// The line without "=" before the time must not stop the reading.
TEST_F(ScheduleCommands, TheWindowReadsTheStartTimeWhenBuilt) {
    writeFileBytes(app.file("data/config.ini"), "note\r\nTime=07:30:00\r\n");
    openFrame();
    EXPECT_EQ(frame->startTime, "07:30:00");
}

TEST_F(ScheduleCommands, SettingRegistersTheTaskAndStoresTheTime) {
    openFrame();
    // The lambda runs in place of the dialog's modal loop: it fills in the controls as a user
    // would, and the number it returns is what the command gets as the dialog's result.
    wxTEST_DIALOG(setStartTime(), ExpectTaskDialog([](TaskDialog* d) {
                      EXPECT_FALSE(d->taskExists);
                      d->timePicker->SetTime(18, 5, 7);
                      d->daysSpin->SetValue(3);
                      return int(kTaskDialogSet);
                  }));
    EXPECT_EQ(frame->startTime, "18:05:07");
    EXPECT_EQ(frame->daysInterval, 3);
    // Only the time goes into the file; the interval of 3 days stays in the frame and in the
    // crontab line.
    EXPECT_EQ(config(), "Time=18:05:07\r\n");
    const std::string table = crontab.table();
    EXPECT_EQ(entries(table), 1);
    // Cron takes the minute first and knows no seconds: 18:05:07 becomes "5 18", and the 7 seconds
    // become a sleep before the program starts. The interval is a remainder test inside the
    // command, its percent sign escaped because cron would read a bare one as a line break.
    EXPECT_EQ(table.rfind("5 18 * * * ", 0), 0u) << table;
    EXPECT_NE(table.find("\\% 3)) -eq 0 ] && /bin/sleep 7 && "), std::string::npos) << table;
    EXPECT_EQ(pane(), wxString());
    EXPECT_EQ(stdoutText.text(), "");

    // The next opening reports the task with the stored time; the spin
    // control starts at 1 again.
    wxTEST_DIALOG(setStartTime(), ExpectTaskDialog([](TaskDialog* d) {
                      EXPECT_TRUE(d->taskExists);
                      EXPECT_NE(d->FindWindow(kTaskDialogDelete), nullptr);
                      EXPECT_EQ(d->daysSpin->GetValue(), 1);
                      d->timePicker->SetTime(6, 0, 0);
                      return int(kTaskDialogSet);
                  }));
    EXPECT_EQ(config(), "Time=06:00:00\r\n");
    // Setting the time again replaces the entry; a second one would start the program twice.
    EXPECT_EQ(entries(crontab.table()), 1);
    EXPECT_EQ(crontab.table().rfind("0 6 * * * ", 0), 0u);
}

TEST_F(ScheduleCommands, RegistrationFailuresReachTheLogPaneAndTheTimeIsStoredAllTheSame) {
    struct Failure {
        const char* what;
        int days;
        bool failListing;
        const char* logged;
    };
    const Failure cases[] = {
        {"interval 0", 0, false, "Task creation failed!\n"},
        {"crontab cannot be read", 2, true, "4"},
    };
    openFrame();
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.what);
        frame->logText->Clear();
        // The listing must work again before the dialog opens, since the dialog itself queries the
        // crontab.
        crontab.failListing(false);
        wxTEST_DIALOG(setStartTime(), ExpectTaskDialog([&](TaskDialog* d) {
                          d->timePicker->SetTime(9, 15, 0);
                          d->daysSpin->SetValue(c.days);
                          // Switched on while the dialog is already up, so that its own query has
                          // succeeded and only the registration after it meets the failure.
                          crontab.failListing(c.failListing);
                          return int(kTaskDialogSet);
                      }));
        // The command's own redirection carries the failure text into the pane, so nothing is left
        // for standard output.
        EXPECT_EQ(pane(), wxString(c.logged));
        EXPECT_EQ(stdoutText.text(), "");
        EXPECT_EQ(frame->startTime, "09:15:00");
        EXPECT_EQ(config(), "Time=09:15:00\r\n");
        EXPECT_EQ(entries(crontab.table()), 0);
    }
}

TEST_F(ScheduleCommands, CancellingChangesNothing) {
    writeFileBytes(app.file("data/config.ini"), "Time=07:30:00\r\n");
    registerStartTask();
    const std::string table = crontab.table();
    openFrame();
    // A value unlike the 9 entered below, so that an interval taken over in spite of the cancel
    // would show.
    frame->daysInterval = 4;
    // Forgets the calls made by the registration and the opening of the window, leaving those of
    // the command alone.
    crontab.clearCalls();
    wxTEST_DIALOG(setStartTime(), ExpectTaskDialog([](TaskDialog* d) {
                      d->timePicker->SetTime(1, 2, 3);
                      d->daysSpin->SetValue(9);
                      return int(kTaskDialogCancel);
                  }));
    EXPECT_EQ(crontab.calls(), "-l\n") << "only the dialog's query";
    EXPECT_EQ(crontab.table(), table);
    EXPECT_EQ(config(), "Time=07:30:00\r\n");
    EXPECT_EQ(frame->startTime, "07:30:00");
    EXPECT_EQ(frame->daysInterval, 4);
    EXPECT_EQ(pane(), wxString());
}

TEST_F(ScheduleCommands, DeletingRemovesTheTaskAndEmptiesTheStoredTime) {
    writeFileBytes(app.file("data/config.ini"), "a=1\r\nTime=07:30:00\r\n");
    crontab.setTable("0 1 * * * job\n");
    registerStartTask();
    openFrame();
    wxTEST_DIALOG(setStartTime(), ExpectTaskDialog([](TaskDialog* d) {
                      EXPECT_NE(d->FindWindow(kTaskDialogDelete), nullptr);
                      return int(kTaskDialogDelete);
                  }));
    // The key stays with an empty value and the other line is untouched; the line is not removed.
    EXPECT_EQ(config(), "a=1\r\nTime=\r\n");
    EXPECT_EQ(frame->startTime, "");
    // Compared whole: the foreign job must survive byte for byte, with nothing left of the task's
    // entry.
    EXPECT_EQ(crontab.table(), "0 1 * * * job\n");

    wxTEST_DIALOG(setStartTime(), ExpectTaskDialog([](TaskDialog* d) {
                      EXPECT_FALSE(d->taskExists);
                      EXPECT_EQ(d->FindWindow(kTaskDialogDelete), nullptr);
                      return int(kTaskDialogCancel);
                  }));
}

// Unlike a failed registration, a failed deletion prints past the command's redirection. The
// stored time is emptied all the same, although the entry is still in the crontab.
TEST_F(ScheduleCommands, AFailedDeletionIsNotWrittenIntoTheLogPane) {
    registerStartTask();
    openFrame();
    wxTEST_DIALOG(setStartTime(), ExpectTaskDialog([&](TaskDialog*) {
                      crontab.failListing(true);
                      return int(kTaskDialogDelete);
                  }));
    EXPECT_EQ(stdoutText.text(), "4");
    EXPECT_EQ(pane(), wxString());
    EXPECT_EQ(config(), "Time=\r\n");
    crontab.failListing(false);
    EXPECT_EQ(entries(crontab.table()), 1);
}

// One path through the reset: the answers given, the state before and the state expected after. An
// empty optional means that the question or the file is absent, which differs from an empty text.
struct Reset {
    const char* what;
    int first;
    std::optional<int> second;             ///< none: not asked
    std::optional<std::string> fileBefore; ///< none: no settings file
    std::string timeInMemory;
    const char* logged;
    std::optional<std::string> fileAfter;
    std::string timeAfter;
    bool taskAfter;
};
// Lets GoogleTest name the case in its messages instead of dumping the bytes of the struct. It is
// found by argument-dependent lookup, so it has to stay in the namespace of `Reset`.
void PrintTo(const Reset& c, std::ostream* os) {
    *os << c.what;
}

class ResetSettings : public ScheduleCommands, public testing::WithParamInterface<Reset> {};

TEST_P(ResetSettings, AsksTwiceAndActsOnTheAnswers) {
    const Reset& c = GetParam();
    if (c.fileBefore)
        writeFileBytes(app.file("data/config.ini"), *c.fileBefore);
    registerStartTask();
    openFrame();
    // Set after the window is built, since building it loads the time from the file and would
    // overwrite this one.
    frame->startTime = c.timeInMemory;

    const ExpectQuestion first("Действительно сбросить настройки?", "Сброс настроек", c.first);
    // The macro fails both on a dialog that was not expected and on an expected one that never
    // came, so the branch with one question also proves that the second is not asked.
    if (c.second) {
        wxTEST_DIALOG(resetSettings(), first, ExpectQuestion("Удалить задачу?", "Сброс настроек", *c.second));
    } else {
        wxTEST_DIALOG(resetSettings(), first);
    }

    EXPECT_EQ(pane(), u8(c.logged));
    // Existence is compared first, so that a file left behind is noticed in the cases that expect
    // none and read no content.
    EXPECT_EQ(configExists(), c.fileAfter.has_value());
    if (c.fileAfter) {
        EXPECT_EQ(config(), *c.fileAfter);
    }
    EXPECT_EQ(frame->startTime, c.timeAfter);
    // Every case starts with one registered entry, so 1 means kept and 0 means removed.
    EXPECT_EQ(entries(crontab.table()), c.taskAfter ? 1 : 0);
}

const std::string kTwoLines = "a=1\r\nTime=07:30:00\r\n";

// When the task is kept, the file is written anew from the time in memory: "a=1" is lost and
// "Time=07:30:00" remains, or "Time=" when the memory held none. When the task goes too, no file
// is left.
INSTANTIATE_TEST_SUITE_P(Cases, ResetSettings,
                         testing::Values(Reset{"cancelled", wxID_CANCEL, std::nullopt, kTwoLines, "07:30:00",
                                               "", kTwoLines, "07:30:00", true},
                                         Reset{"ok_then_ok", wxID_OK, wxID_OK, kTwoLines, "07:30:00",
                                               "Настройки сброшены\n", std::nullopt, "", false},
                                         Reset{"ok_then_cancel", wxID_OK, wxID_CANCEL, kTwoLines, "07:30:00",
                                               "Настройки сброшены\n", "Time=07:30:00\r\n", "07:30:00", true},
                                         Reset{"no_file_ok_then_cancel", wxID_OK, wxID_CANCEL, std::nullopt,
                                               "", "Настройки сброшены\n", "Time=\r\n", "", true},
                                         Reset{"no_file_ok_then_ok", wxID_OK, wxID_OK, std::nullopt, "",
                                               "Настройки сброшены\n", std::nullopt, "", false}),
                         [](const testing::TestParamInfo<Reset>& info) {
                             // GoogleTest builds the test's name from this text, so each `what`
                             // must be unique and made of letters, digits and underscores.
                             return std::string(info.param.what);
                         });

} // namespace

namespace {

TEST_F(ScheduleCommands, ASettingsFileThatCannotBeDeletedIsNotReportedAsReset) {
    // Writing a file below "config.ini" makes that name a folder with something in it, which
    // cannot be removed as a plain file.
    writeFileBytes(app.file("data/config.ini/inside"), "");
    openFrame();
    frame->startTime = "07:30:00";
    // The second question still comes although the deletion fails.
    wxTEST_DIALOG(resetSettings(),
                  ExpectQuestion("Действительно сбросить настройки?", "Сброс настроек", wxID_OK),
                  ExpectQuestion("Удалить задачу?", "Сброс настроек", wxID_CANCEL));
    // The folder was named at the start, and the reset says it failed.
    EXPECT_EQ(pane(),
              wxString::FromUTF8(("Файл настроек " + app.file("data/config.ini") +
                                  " не прочитан: это папка, а не файл\nНе удалось удалить файл настроек\n")
                                     .c_str()));
    EXPECT_TRUE(fileExists(app.file("data/config.ini/inside")));
}

} // namespace

namespace {

const char* const kReadBeforeSetItem = "Проверять часы узлов перед установкой";
const char* const kPreciseItem = "Точные измерения (до миллисекунд)";

// The switches of the menu "Настройки": each press writes what the item now
// shows, and the marks show the file as it is each time the menu opens, so
// that a file edited by hand meanwhile is what the press changes.
TEST_F(ScheduleCommands, TheSwitchesOfTheSettingsMenuShowTheFileAndWriteIt) {
    writeFileBytes(app.file("data/config.ini"), "a=1\r\nTime=07:30:00\r\nPreciseReadings=0\r\n");
    openFrame();
    wxMenuBar* bar = frame->GetMenuBar();
    // Gives the marks in the order ReadBeforeSet, PreciseReadings. It asks the menu bar without
    // opening the menu, so it sees the marks as the last command left them.
    const auto marks = [&] {
        return std::pair(bar->IsChecked(kMenuReadBeforeSet), bar->IsChecked(kMenuPreciseReadings));
    };
    EXPECT_EQ(marks(), std::pair(false, false));

    menu(kReadBeforeSetItem);
    // A key the file lacks is added at the end, while one it has is changed in place, as the next
    // press shows; the other lines keep their order.
    EXPECT_EQ(config(), "a=1\r\nTime=07:30:00\r\nPreciseReadings=0\r\nReadBeforeSet=1\r\n");
    EXPECT_EQ(marks(), std::pair(true, false));
    menu(kPreciseItem);
    EXPECT_EQ(config(), "a=1\r\nTime=07:30:00\r\nPreciseReadings=1\r\nReadBeforeSet=1\r\n");
    EXPECT_EQ(marks(), std::pair(true, true));
    menu(kPreciseItem);
    EXPECT_EQ(config(), "a=1\r\nTime=07:30:00\r\nPreciseReadings=0\r\nReadBeforeSet=1\r\n");
    EXPECT_EQ(marks(), std::pair(true, false));

    // Edited by hand while the window is open: the menu opens with the
    // file's marks, and the press turns those over.
    writeFileBytes(app.file("data/config.ini"), "ReadBeforeSet=0\r\nPreciseReadings=1\r\n");
    // The window still shows ReadBeforeSet as on from the earlier press, while the file now says
    // 0. Turning over the old mark would write 0; turning over the file's writes 1.
    menu(kReadBeforeSetItem);
    EXPECT_EQ(config(), "ReadBeforeSet=1\r\nPreciseReadings=1\r\n");
    EXPECT_EQ(marks(), std::pair(true, true));
    // With both keys gone the marks fall back to off, so the press writes PreciseReadings=1
    // although the window showed it as on a moment ago.
    writeFileBytes(app.file("data/config.ini"), "Time=06:00:00\r\n");
    menu(kPreciseItem);
    EXPECT_EQ(config(), "Time=06:00:00\r\nPreciseReadings=1\r\n");
    EXPECT_EQ(marks(), std::pair(false, true));

    EXPECT_EQ(pane(), wxString());
    EXPECT_EQ(stdoutText.text(), "");
}

// A settings file that cannot be read is not overwritten by a switch: the
// log pane says why, and the marks show the defaults the runs then take.
TEST_F(ScheduleCommands, TheSwitchesDoNotOverwriteASettingsFileThatCannotBeRead) {
    // The filler alone is as long as the limit, so the first line takes the file over it. That
    // line switches ReadBeforeSet on: if the start of the file were used after all, the mark would
    // show it.
    const std::string tooLarge = "ReadBeforeSet=1\r\n" + std::string(kMaxSettingsBytes, '#');
    const struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* reason;
    } cases[] = {
        {"a folder", [](const std::string& f) { writeFileBytes(f + "/inside", ""); }, "это папка, а не файл"},
        {"larger than 8 KiB", [&](const std::string& f) { writeFileBytes(f, tooLarge); },
         "файл больше 8 КиБ"},
    };
    const std::string file = app.file("data/config.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the folder of the round before, which would otherwise stand where the next case
        // writes a file; nothing is there in the first round.
        std::filesystem::remove_all(file);
        c.make(file);
        // Each case needs a window of its own, because the first message comes from the reading
        // done while the window is built.
        openFrame();
        const std::string path = narrowToUtf8(settingsFilePath());
        const std::string said = "Файл настроек " + path + " не прочитан: " + c.reason + "\n";
        EXPECT_EQ(pane(), wxString::FromUTF8(said));
        frame->logText->Clear();

        menu(kReadBeforeSetItem);
        menu(kPreciseItem);
        // Starts with the closing quote of the setting's name, so that the same tail serves both
        // messages below.
        const std::string refused = "\" не сохранена в файл настроек " + path + ": " + c.reason +
                                    ". Файл не перезаписывается, пока его нельзя прочитать\n";
        // Both presses try to write 1, since an unreadable file counts as both switches off.
        EXPECT_EQ(pane(), wxString::FromUTF8("Настройка \"ReadBeforeSet=1" + refused +
                                             "Настройка \"PreciseReadings=1" + refused));
        EXPECT_FALSE(frame->GetMenuBar()->IsChecked(kMenuReadBeforeSet));
        EXPECT_FALSE(frame->GetMenuBar()->IsChecked(kMenuPreciseReadings));
        // The fault itself must survive the presses: the large file byte for byte, or the folder
        // with what is in it.
        if (std::filesystem::is_regular_file(file)) {
            EXPECT_EQ(config(), tooLarge);
        } else {
            EXPECT_TRUE(fileExists(file + "/inside"));
        }
        destroyWindow(frame);
        // Keeps TearDown from destroying this window a second time after the last round.
        frame = nullptr;
    }
}

} // namespace
