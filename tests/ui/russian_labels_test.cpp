// The labels of the buttons the program shows, read from the live windows as
// the toolkit draws them: Russian whatever the machine's language (the test
// session runs with the C locale, where GTK's own labels are English).
#include <algorithm>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>

#include "schedule/task_dialog.h"
#include "tests/support/gui_test.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"
#include "ui/window_progress.h"

namespace {

std::vector<std::string> labelsOf(wxWindow* window) {
    std::vector<std::string> labels;
    for (const ShownButton& button : shownButtons(window))
        labels.push_back(button.label);
    std::sort(labels.begin(), labels.end());
    return labels;
}

using Labels = std::vector<std::string>;

} // namespace

TEST(RussianLabels, TheProgressDialogsCancel) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("parent"), wxPoint(40, 40), wxSize(600, 400));
    showWindow(frame);
    {
        WindowProgress progress(frame);
        progress.open(cp1251("Подождите"), cp1251("Проводится опрос"), 10);
        EXPECT_TRUE(
            waitFor("the progress dialog to be shown", [&] { return shownOnDisplay(progress.dialog()); }));
        EXPECT_EQ(labelsOf(progress.dialog()), Labels{"Отмена"});
    }
    destroyWindow(frame);
}

TEST(RussianLabels, MessageBoxes) {
    struct Case {
        long style;
        Labels labels;
        const char* pressed;
        int answer;
    };
    for (const Case& c : {Case{wxOK, {"ОК"}, "ОК", wxOK}, Case{wxOK | wxCANCEL, {"ОК", "Отмена"}, "ОК", wxOK},
                          Case{wxYES_NO, {"Да", "Нет"}, "Да", wxYES}}) {
        Labels shown;
        {
            LiveDialogs live([&](wxDialog* dialog) {
                shown = labelsOf(dialog);
                clickButton(dialog, c.pressed);
            });
            EXPECT_EQ(wxMessageBox(wxString::FromUTF8("Не было выбрано узлов!"),
                                   wxString::FromUTF8("Внимание!"), c.style | wxCENTRE, nullptr),
                      c.answer);
        }
        EXPECT_EQ(shown, c.labels);
    }
}

TEST(RussianLabels, TheStartTimeDialogKeepsItsOwnLabels) {
    // Its "Отмена" is also wxWidgets' Russian stock label, so GTK draws it as
    // its stock Cancel button: it must still read "Отмена".
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("parent"), wxPoint(40, 40), wxSize(600, 400));
    showWindow(frame);
    {
        TaskDialog dialog(frame, "");
        showWindow(&dialog);
        const Labels labels = labelsOf(&dialog);
        EXPECT_NE(std::find(labels.begin(), labels.end(), "Отмена"), labels.end()) << labels.size();
        EXPECT_EQ(std::find(labels.begin(), labels.end(), "Cancel"), labels.end());
        dialog.Hide();
    }
    destroyWindow(frame);
}
