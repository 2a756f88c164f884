// The main window's settings and start-time commands.
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "base/narrow_text.h"
#include "base/stdout_redirect.h"
#include "schedule/settings.h"
#include "schedule/start_task.h"
#include "schedule/task_dialog.h"
#include "ui/main_frame.h"

namespace {

wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}

// Any answer but OK counts as no.
bool confirmed(wxWindow* parent, const char* question) {
    wxMessageDialog dialog(parent, u8(question), u8("Сброс настроек"), wxOK | wxCANCEL);
    return dialog.ShowModal() == wxID_OK;
}

} // namespace

// Needs the menu "Настройки" to exist already, since its items are checked here. The start time is
// kept in the window for the start-time dialog and for a reset that keeps the task.
void MainFrame::loadSettings(bool sayProblems) {
    const Settings settings = readSettings();
    startTime = settings.startTime;
    showSettingSwitches(settings);
    if (sayProblems && !settings.fileNotice.empty())
        log().append(settings.fileNotice);
}

void MainFrame::showSettingSwitches(const Settings& settings) {
    settingsMenu_->Check(kMenuReadBeforeSet, settings.readBeforeSet);
    settingsMenu_->Check(kMenuPreciseReadings, settings.precise);
}

// Any id other than kMenuReadBeforeSet writes the precise readings key, so a further switch needs
// its own case here and a line in showSettingSwitches.
void MainFrame::onSettingSwitch(wxCommandEvent& event) {
    const char* key = event.GetId() == kMenuReadBeforeSet ? kReadBeforeSetKey : kPreciseReadingsKey;
    // A settings file that cannot be read is not overwritten (the line says
    // why); the marks then show the file as it is.
    saveSetting(key, event.IsChecked() ? "1" : "0", log());
    showSettingSwitches(readSettings());
}

void MainFrame::onSetStartTime(wxCommandEvent&) {
    TaskDialog dialog(this, startTime);
    const int result = dialog.ShowModal();
    if (result == kTaskDialogSet) {
        const std::string time = toNarrow(dialog.timePicker->GetValue().Format(wxS("%H:%M:%S")));
        daysInterval = dialog.daysSpin->GetValue();
        StdoutToLog redirect(log());
        // Without a node store the user is asked for a map file; if that is cancelled, the start
        // time, the task and the settings file stay as they were.
        if (checkNodeStore()) {
            startTime = time;
            createStartTask(startTime, daysInterval);
            saveSetting(kTimeKey, startTime);
        }
    } else if (result == kTaskDialogDelete) {
        saveSetting(kTimeKey, "");
        startTime.clear();
        deleteStartTask();
    }
}

// The two questions are separate: refusing the first ends the command, while the second is asked
// whether or not the file could be deleted.
void MainFrame::onResetSettings(wxCommandEvent&) {
    if (!confirmed(this, "Действительно сбросить настройки?"))
        return;
    // A settings file that cannot be deleted is told, not reported as reset.
    log().append(toNarrow(deleteSettingsFile() ? u8("Настройки сброшены\n")
                                               : u8("Не удалось удалить файл настроек\n")));
    if (confirmed(this, "Удалить задачу?")) {
        startTime.clear();
        deleteStartTask();
    } else {
        // The task stays, so its start time is written back after the settings file that held it
        // was deleted.
        saveSetting(kTimeKey, startTime);
    }
}
