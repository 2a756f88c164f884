#pragma once

#include <string>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/spinctrl.h>
#include <wx/timectrl.h>

/// Result codes of TaskDialog.
enum TaskDialogResult {
    kTaskDialogSet = wxID_OK,        ///< 5100: register the start task
    kTaskDialogCancel = wxID_CANCEL, ///< 5101: change nothing
    kTaskDialogDelete = wxID_NO,     ///< 5104: delete the start task
};

/// Control id of the time picker.
constexpr int kTaskTimePickerId = 5102;

/// The start-time dialog: time of day and day interval of the scheduled
/// start task, with a status line and a delete button when the task exists.
class TaskDialog final : public wxDialog {
public:
    TaskDialog(wxWindow* parent, std::string startTime);
    ~TaskDialog() override;

    wxTimePickerCtrl* timePicker = nullptr;
    wxSpinCtrl* daysSpin = nullptr;
    wxButton* setButton = nullptr;
    bool taskExists = false;

    void onDeleteTask(wxCommandEvent& event);
};
