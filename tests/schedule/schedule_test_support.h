#pragma once

// Shared set-up of the window tests of the settings and start-time commands.

#include <ctime>
#include <functional>
#include <string>

#include <wx/testing.h>

#include "schedule/start_task.h"
#include "schedule/task_dialog.h"
#include "tests/schedule/stand_in_crontab.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"

/// Registers the start task in the stand-in's table.
inline void registerStartTask(const std::string& time = "07:30:00") {
    createStartTask(*openSchedulerSession(), time, 1, L"/opt/caldris/caldrissync", std::time(nullptr));
}

/// The start-time dialog shown modally: `act` looks at it, may set its
/// controls, and answers the result code.
class ExpectTaskDialog : public wxExpectModalBase<TaskDialog, ExpectTaskDialog> {
public:
    explicit ExpectTaskDialog(std::function<int(TaskDialog*)> act) : act_(std::move(act)) {}

protected:
    int OnInvoked(TaskDialog* dialog) const override { return act_(dialog); }

private:
    std::function<int(TaskDialog*)> act_;
};

/// A message box with OK and Cancel asking `question` under `caption`, answered with `answer`.
class ExpectQuestion : public wxExpectModalBase<wxMessageDialog, ExpectQuestion> {
public:
    ExpectQuestion(const char* question, const char* caption, int answer)
        : question_(wxString::FromUTF8(question)), caption_(wxString::FromUTF8(caption)), answer_(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        EXPECT_EQ(dialog->GetMessage(), question_);
        EXPECT_EQ(dialog->GetCaption(), caption_);
        EXPECT_EQ(dialog->GetMessageDialogStyle() & (wxOK | wxCANCEL | wxYES_NO), wxOK | wxCANCEL);
        return answer_;
    }
    wxString GetDefaultDescription() const override { return wxS("question \"") + question_ + wxS("\""); }

private:
    wxString question_;
    wxString caption_;
    int answer_;
};
