/*
 * Tests TaskDialog from three sides: its rows and buttons right after construction, the code
 * ShowModal() returns for each way out, and its layout once it is on the display. Every test first
 * sets up a TempAppFolder and a StandInCrontab, then registers the start task where the case needs
 * one, and only then builds the dialog. That order matters, because the tests expect the finished
 * dialog to reflect whether a task is registered. The first group never shows the dialog, while
 * the other two send it real input or read its picture from the screen.
 */
#include "schedule/task_dialog.h"

#include <wx/datetime.h>
#include <wx/stattext.h>

#include "tests/schedule/schedule_test_support.h"
#include "tests/support/gui_test.h"
#include "tests/support/layout_check.h"
#include "tests/support/screen_shot.h"
#include "tests/support/user_input.h"

namespace {

// Decodes the literal as UTF-8 whatever the locale, so the Russian texts compare correctly. With
// the parenthesis after it, u8 is a call to this function, not a string literal prefix.
wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}

/// The status line, or null when the dialog has none.
wxStaticText* statusLine(wxDialog& dialog) {
    for (wxWindow* child : dialog.GetChildren()) {
        auto* text = dynamic_cast<wxStaticText*>(child);
        // The prefix fits both status texts, with and without a time. The cast leaves out buttons,
        // and the interval label starts differently.
        if (text && text->GetLabel().StartsWith(u8("Задача")))
            return text;
    }
    return nullptr;
}

// One case: the state to set up (registered, startTime) and the status line it must lead to.
// startTime is independent of registered: "no_task" passes 07:30:00 and still expects no status.
struct Shape {
    const char* what;
    bool registered;
    std::string startTime;
    const char* status; ///< null: no status line and no delete button
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const Shape& c, std::ostream* os) {
    *os << c.what;
}

class TaskDialogShapes : public testing::TestWithParam<Shape> {
protected:
    TempAppFolder app;
    StandInCrontab crontab;
};

TEST_P(TaskDialogShapes, RowsAndButtonsFollowTheRegisteredTask) {
    const Shape& c = GetParam();
    // Must come before the dialog is built: the constructor gets only a parent and a start time,
    // and taskExists is checked right after it.
    if (c.registered)
        registerStartTask();
    TaskDialog dialog(nullptr, c.startTime);

    EXPECT_EQ(dialog.GetTitle(), u8("Установить время запуска"));
    EXPECT_EQ(dialog.taskExists, c.registered);
    wxStaticText* status = statusLine(dialog);
    if (c.status) {
        // ASSERT leaves the test here, since the next lines dereference status.
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->GetLabel(), u8(c.status));
        EXPECT_LT(status->GetPosition().y, dialog.timePicker->GetPosition().y);
    } else {
        EXPECT_EQ(status, nullptr);
    }

    ASSERT_NE(dialog.timePicker, nullptr);
    EXPECT_EQ(dialog.timePicker->GetId(), kTaskTimePickerId);
    EXPECT_EQ(dialog.timePicker->GetName(), wxS("timectrl"));
    int hour = 0, minute = 0, second = 0;
    dialog.timePicker->GetTime(&hour, &minute, &second);
    const wxDateTime now = wxDateTime::Now();
    // Minutes from the picker's time to now, wrapped around midnight: picker 23:59 and now 00:00
    // give (0 - 1439 + 1440) % 1440 = 1. One minute is allowed because the clock may tick between
    // building the dialog and this reading. A picker one minute ahead gives 1439 and fails. A
    // start time of 07:30:00 must not preset the picker.
    const int apart = (now.GetHour() * 60 + now.GetMinute() - (hour * 60 + minute) + 1440) % 1440;
    EXPECT_LE(apart, 1) << "the picker opens at the current time";

    ASSERT_NE(dialog.daysSpin, nullptr);
    EXPECT_EQ(dialog.daysSpin->GetValue(), 1);
    EXPECT_EQ(dialog.daysSpin->GetMin(), 0);
    EXPECT_EQ(dialog.daysSpin->GetMax(), 100);

    // The label before the interval shows its whole text in the dialog's font.
    wxStaticText* every = nullptr;
    for (wxWindow* child : dialog.GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child); text && text->GetLabel() == u8("Раз в ... дней"))
            every = text;
    ASSERT_NE(every, nullptr);
    const wxSize needed = every->GetTextExtent(every->GetLabel());
    EXPECT_GE(every->GetSize().x, needed.x) << "the label is cut off";
    EXPECT_GE(every->GetSize().y, needed.y) << "the label is cut off";
    // The label's right edge may touch the spin control's left edge but not pass it.
    EXPECT_LE(every->GetPosition().x + every->GetSize().x, dialog.daysSpin->GetPosition().x);

    // Looked up by id, as these ids are also the dialog's result codes. A button that does not
    // exist stays null through the cast, which the check of remove relies on.
    auto* set = dynamic_cast<wxButton*>(dialog.FindWindow(kTaskDialogSet));
    auto* cancel = dynamic_cast<wxButton*>(dialog.FindWindow(kTaskDialogCancel));
    auto* remove = dynamic_cast<wxButton*>(dialog.FindWindow(kTaskDialogDelete));
    ASSERT_NE(set, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(set, dialog.setButton);
    EXPECT_EQ(set->GetLabel(), u8("Установить время"));
    EXPECT_EQ(cancel->GetLabel(), u8("Отмена"));
    // The delete button and the status line come together: both present or both absent.
    EXPECT_EQ(remove != nullptr, c.status != nullptr);
    if (remove) {
        EXPECT_EQ(remove->GetLabel(), u8("Удалить задачу"));
    }
}

// The last argument names each case after its what, so those strings must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskDialogShapes,
    testing::Values(Shape{"no_task", false, "07:30:00", nullptr},
                    Shape{"task_without_stored_time", true, "", "Задача уже зарегистрирована!"},
                    Shape{"task_with_stored_time", true, "07:30:00",
                          "Задача уже зарегистрирована на 07:30:00!"}),
    [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.what); });

// Shown modally for real, the dialog closes with the result of each way out
// a user takes: the three buttons clicked, Escape pressed, the window
// manager's close request.
TEST(TaskDialogResults, ButtonsEscapeAndCloseEndTheDialogWithTheirCodes) {
    TempAppFolder app;
    StandInCrontab crontab;
    registerStartTask();
    struct WayOut {
        const char* what;
        // Takes the dialog as a parameter because each way out runs on a new one.
        std::function<void(TaskDialog&)> input;
        int result;
    };
    const WayOut ways[] = {
        {"set", [](TaskDialog& d) { clickOn(d.setButton); }, kTaskDialogSet},
        {"cancel", [](TaskDialog& d) { clickOn(d.FindWindow(kTaskDialogCancel)); }, kTaskDialogCancel},
        {"delete", [](TaskDialog& d) { clickOn(d.FindWindow(kTaskDialogDelete)); }, kTaskDialogDelete},
        {"escape", [](TaskDialog& d) { pressKey(d.daysSpin, WXK_ESCAPE); }, kTaskDialogCancel},
        // Enter presses the default button, "Установить время".
        {"enter in the time", [](TaskDialog& d) { pressKey(d.timePicker, WXK_RETURN); }, kTaskDialogSet},
        {"enter in the days", [](TaskDialog& d) { pressKey(d.daysSpin, WXK_RETURN); }, kTaskDialogSet},
        {"close request", [](TaskDialog& d) { d.Close(); }, kTaskDialogCancel},
    };
    for (const WayOut& way : ways) {
        SCOPED_TRACE(way.what);
        TaskDialog dialog(nullptr, "07:30:00");
        int result = wxID_NONE;
        {
            // While this scope lives, the hook for unexpected dialogs lets the dialog run for
            // real; otherwise it would cancel it and fail the test. The callback supplies the
            // input that ends ShowModal(), and the scope closes right after it.
            LiveDialogs live([&](wxDialog*) { way.input(dialog); });
            result = dialog.ShowModal();
        }
        EXPECT_EQ(result, way.result);
        EXPECT_FALSE(dialog.IsShown());
    }
}

// On screen, every label and button shows its whole text, the controls
// keep a border from the window's edges, and "Установить время" is the
// default button. A picture of the dialog is kept in the build.
TEST(TaskDialogLayout, EveryControlFitsInsideABorder) {
    TempAppFolder app;
    StandInCrontab crontab;
    registerStartTask();
    // On the heap because destroyWindow() deletes it at the end; a dialog on the stack would be
    // destroyed twice.
    auto* dialog = new TaskDialog(nullptr, "07:30:00");
    dialog->Centre();
    ASSERT_TRUE(showWindow(dialog));
    // Compared with an empty list, rather than tested for emptiness, so that a failure prints each
    // fault.
    EXPECT_EQ(layoutFaults(dialog, 5), std::vector<std::string>());
    EXPECT_EQ(dialog->GetDefaultItem(), dialog->setButton);
    // The picture is read from the screen itself, so it has to be taken before the window is
    // destroyed. An empty path means the screen could not be read.
    const wxRect shown(dialog->GetScreenPosition(), dialog->GetSize());
    EXPECT_NE(saveScreenArea(shown.x, shown.y, shown.width, shown.height, "task_dialog_gtk.png"), "");
    destroyWindow(dialog);
}

} // namespace
