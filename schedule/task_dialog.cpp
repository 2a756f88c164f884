#include "schedule/task_dialog.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "base/narrow_text.h"
#include "schedule/start_task.h"

namespace {
wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}
} // namespace

TaskDialog::TaskDialog(wxWindow* parent, std::string startTime)
    : wxDialog(parent, wxID_ANY, u8("Установить время запуска"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);

    taskExists = startTaskExists();
    if (taskExists) {
        const wxString status =
            startTime.empty() ? u8("Задача уже зарегистрирована!")
                              : u8("Задача уже зарегистрирована на ") + fromNarrow(startTime) + wxS("!");
        mainSizer->Add(new wxStaticText(this, wxID_ANY, status), 0, 0, 0);
    }

    auto* timeRow = new wxBoxSizer(wxHORIZONTAL);
    timePicker = new wxTimePickerCtrl(this, kTaskTimePickerId, wxDefaultDateTime, wxDefaultPosition,
                                      wxDefaultSize, 0, wxDefaultValidator, wxS("timectrl"));
    timeRow->Add(timePicker, 0, wxALL, 10);
    // Sized to its text: a fixed width cuts it off in larger fonts.
    timeRow->Add(new wxStaticText(this, wxID_ANY, u8("Раз в ... дней")), 0, wxALL | wxALIGN_CENTER_VERTICAL,
                 10);
    daysSpin = new wxSpinCtrl(this, wxID_ANY, wxS("1"), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                              100, 1);
    timeRow->Add(daysSpin, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    mainSizer->Add(timeRow, 0, 0, 0);

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    setButton = new wxButton(this, kTaskDialogSet, u8("Установить время"));
    buttonRow->Add(setButton, 0, 0, 0);
    buttonRow->Add(new wxButton(this, kTaskDialogCancel, u8("Отмена")), 0, 0, 0);
    if (taskExists) {
        auto* deleteButton = new wxButton(this, kTaskDialogDelete, u8("Удалить задачу"));
        deleteButton->Bind(wxEVT_BUTTON, &TaskDialog::onDeleteTask, this);
        buttonRow->Add(deleteButton, 0, 0, 0);
    }
    mainSizer->Add(buttonRow, 0, 0, 0);

    SetSizerAndFit(mainSizer);
}

TaskDialog::~TaskDialog() = default;

// Ends the modal loop with the delete code (shown without one, the dialog
// is hidden and keeps the code, as the library's own buttons hide it).
void TaskDialog::onDeleteTask(wxCommandEvent&) {
    SetReturnCode(kTaskDialogDelete);
    EndDialog(kTaskDialogDelete);
}
