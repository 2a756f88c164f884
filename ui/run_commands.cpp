// The Synchronize and Check commands and the summary notification.
#include <filesystem>
#include <system_error>

#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/notifmsg.h>

#include "base/narrow_text.h"
#include "base/paths.h"
#include "base/stdout_redirect.h"
#include "nodes/node_store.h"
#include "schedule/settings.h"
#include "ui/main_frame.h"
#include "ui/run_marks.h"
#include "ui/window_progress.h"
#include "unit/batch.h"
#include "unit/unattended_run.h"

namespace {

// The number of units a run works on at once (fleet mode), from the
// settings file; a value that cannot be used is said in the log pane.
int parallelSetting(LogSink& log) {
    const Settings settings = readSettings();
    if (!settings.parallelNotice.empty())
        log.append(settings.parallelNotice);
    return settings.parallel;
}

} // namespace

bool MainFrame::checkNodeStore() {
    // A node store in its place: go on. Without one the user is asked for a
    // map file to build it from.
    std::error_code error;
    if (std::filesystem::is_regular_file(osPath(nodeStorePath()), error))
        return true;
    wxMessageBox(wxString::FromUTF8("Выберите файл с конфигурацией!"), wxString::FromUTF8("Конфигурация"),
                 wxOK | wxCENTRE, this);
    return importMap();
}

RunningCommand::~RunningCommand() {
    // The window was asked to close during the run: now that the command
    // has saved what it had, it closes.
    if (--frame_.commandsRunning_ == 0 && frame_.closeRequested_)
        frame_.Close(true);
}

RunProgress::RunProgress(MainFrame& frame) : frame_(frame), progress_(&frame) {
    frame_.runProgress_ = &progress_;
    if (frame_.closeRequested_)
        progress_.cancel();
}

RunProgress::~RunProgress() {
    progress_.close();
    frame_.runProgress_ = nullptr;
}

void MainFrame::onSynchronize(wxCommandEvent&) {
    if (!checkNodeStore())
        return;
    const RunningCommand command(*this);
    NodeList list = nodeTree->collectChecked();
    const StdoutToLog redirect(log());
    const int parallel = parallelSetting(log());
    SyncCounters counters;
    {
        RunProgress progress(*this);
        syncNodes(list, counters, log(), progress.sink(), parallel);
    }
    showSyncSummary(counters.total, counters.succeeded);
    // After Cancel only the units the synchronisation finished are read back:
    // no other unit is contacted (and with none finished, none at all). A
    // window being closed reads nothing back.
    NodeList checked = finishedUnits(list, counters);
    RunOutcomes read;
    if (command.closing()) {
        checked.clear();
    } else if (!counters.cancelled || !checked.empty()) {
        {
            RunProgress progress(*this);
            read = checkNodes(log(), progress.sink(), checked, parallel);
        }
        nodeTree->applyCheckResults(checked);
    }
    nodeTree->markRunFailures(list, synchronizeFailures(list, counters.outcomes, checked, read.units));
    nodeTree->saveNodes();
}

void MainFrame::onCheck(wxCommandEvent&) {
    if (!checkNodeStore())
        return;
    const RunningCommand command(*this);
    NodeList list = nodeTree->collectChecked();
    const int parallel = parallelSetting(log());
    RunOutcomes read;
    {
        RunProgress progress(*this);
        read = checkNodes(log(), progress.sink(), list, parallel);
    }
    if (!command.closing() || !list.empty())
        nodeTree->applyCheckResults(list);
    nodeTree->markRunFailures(list, checkFailures(list, read.units));
    nodeTree->saveNodes();
}

void MainFrame::showSyncSummary(int total, int succeeded) {
    wxNotificationMessage message(wxString::FromUTF8("Синхронизация узлов"),
                                  fromNarrow(syncSummaryText(total, succeeded)), this);
    // Without a notification service the summary is lost, and only that: the
    // error is not shown in a message box, which would stop an unattended run.
    const wxLogNull quiet;
    message.Show();
}
