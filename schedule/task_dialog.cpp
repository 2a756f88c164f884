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
    // Laid out by its sizers, with the platform's border around everything
    // and between the controls, at the size its contents ask for.
    const int border = FromDIP(10);
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);

    taskExists = startTaskExists();
    if (taskExists) {
        const wxString status =
            startTime.empty() ? u8("Задача уже зарегистрирована!")
                              : u8("Задача уже зарегистрирована на ") + fromNarrow(startTime) + wxS("!");
        mainSizer->Add(new wxStaticText(this, wxID_ANY, status), 0, wxLEFT | wxRIGHT | wxTOP, border);
    }

    auto* timeRow = new wxBoxSizer(wxHORIZONTAL);
    timePicker = new wxTimePickerCtrl(this, kTaskTimePickerId, wxDefaultDateTime, wxDefaultPosition,
                                      wxDefaultSize, 0, wxDefaultValidator, wxS("timectrl"));
    timeRow->Add(timePicker, 0, wxALIGN_CENTER_VERTICAL);
    // Sized to its text: a fixed width cuts it off in larger fonts.
    timeRow->Add(new wxStaticText(this, wxID_ANY, u8("Раз в ... дней")), 0,
                 wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, border);
    daysSpin = new wxSpinCtrl(this, wxID_ANY, wxS("1"), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                              100, 1);
    timeRow->Add(daysSpin, 0, wxALIGN_CENTER_VERTICAL);
    mainSizer->Add(timeRow, 0, wxALL, border);

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    setButton = new wxButton(this, kTaskDialogSet, u8("Установить время"));
    buttonRow->Add(setButton, 0);
    buttonRow->Add(new wxButton(this, kTaskDialogCancel, u8("Отмена")), 0, wxLEFT, border);
    if (taskExists) {
        auto* deleteButton = new wxButton(this, kTaskDialogDelete, u8("Удалить задачу"));
        deleteButton->Bind(wxEVT_BUTTON, &TaskDialog::onDeleteTask, this);
        buttonRow->Add(deleteButton, 0, wxLEFT, border);
    }
    mainSizer->Add(buttonRow, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, border);
    // Enter sets the time wherever the focus is in the dialog, but on a
    // button, which Enter presses itself. The time picker drawn by the
    // library (GTK's) takes every key it is given, Enter too, so the dialog
    // looks at Enter before its controls do.
    setButton->SetDefault();
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        const bool enter = (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers();
        if (!enter || dynamic_cast<wxButton*>(FindFocus())) {
            event.Skip();
            return;
        }
        wxCommandEvent press(wxEVT_BUTTON, kTaskDialogSet);
        press.SetEventObject(setButton);
        setButton->ProcessWindowEvent(press);
    });

    SetSizerAndFit(mainSizer);
}

TaskDialog::~TaskDialog() = default;

// Ends the modal loop with the delete code (shown without one, the dialog
// is hidden and keeps the code, as the library's own buttons hide it).
void TaskDialog::onDeleteTask(wxCommandEvent&) {
    SetReturnCode(kTaskDialogDelete);
    EndDialog(kTaskDialogDelete);
}
