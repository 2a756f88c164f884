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
#include "ui/clock_state.h"
#include "ui/main_frame.h"
#include "ui/run_marks.h"
#include "ui/window_progress.h"
#include "unit/batch.h"
#include "unit/run_summary.h"
#include "unit/clock_history.h"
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
    // Every unit is set from the PC's clock: it is looked at first.
    clockState->refresh();
    if (!confirmReferenceClock(this, log()))
        return;
    const RunningCommand command(*this);
    const NodeList synchronised = nodeTree->collectChecked();
    const StdoutToLog redirect(log());
    const int parallel = parallelSetting(log());
    HistoryWriter history(dataFolder(), log());
    SyncCounters counters;
    {
        RunProgress progress(*this);
        syncNodes(synchronised, counters, log(), progress.sink(), parallel);
    }
    history.append(runEvents(HistoryKind::set, synchronised,
                             {counters.cancelled, counters.outcomes, {}, counters.clocks}));
    showSyncSummary(counters.total, counters.succeeded);
    // After Cancel only the units the synchronisation finished are read back:
    // no other unit is contacted (and with none finished, none at all). A
    // window being closed reads nothing back.
    NodeList checked = finishedUnits(synchronised, counters);
    RunOutcomes read;
    RunSummary summary;
    summary.outcomes = counters.outcomes;
    if (command.closing()) {
        checked.clear();
    } else if (!counters.cancelled || !checked.empty()) {
        {
            RunProgress progress(*this);
            read = checkNodes(log(), progress.sink(), checked, parallel);
        }
        // A unit that took its time without setting it shows the truth now.
        summary.outcomes = confirmByReadBack(synchronised, counters, read, log());
        history.append(runEvents(HistoryKind::readBack, checked, read));
        nodeTree->applyCheckResults(checked);
    }
    nodeTree->markRunFailures(synchronised,
                              synchronizeFailures(synchronised, summary.outcomes, checked, read.units));
    nodeTree->saveNodes();
    summary.notification = syncSummaryText(counters.total, counters.succeeded);
    log().append(summaryBlock(synchronised, summary));
    refreshClockMarks();
}

void MainFrame::onCheck(wxCommandEvent&) {
    if (!checkNodeStore())
        return;
    const RunningCommand command(*this);
    NodeList list = nodeTree->collectChecked();
    const int parallel = parallelSetting(log());
    RunSummary summary;
    summary.kind = RunKind::check;
    RunOutcomes read;
    {
        RunProgress progress(*this);
        read = checkNodes(log(), progress.sink(), list, parallel);
    }
    summary.outcomes = read.units;
    HistoryWriter(dataFolder(), log()).append(runEvents(HistoryKind::check, list, read));
    if (!command.closing() || !list.empty())
        nodeTree->applyCheckResults(list);
    nodeTree->markRunFailures(list, checkFailures(list, read.units));
    nodeTree->saveNodes();
    log().append(summaryBlock(list, summary));
    refreshClockMarks();
}

void MainFrame::showSyncSummary(int total, int succeeded) {
    showSyncSummary(syncSummaryText(total, succeeded));
}

void MainFrame::showSyncSummary(const std::string& text) {
    wxNotificationMessage message(wxString::FromUTF8("Синхронизация узлов"), fromNarrow(text), this);
    // Without a notification service the summary is lost, and only that: the
    // error is not shown in a message box, which would stop an unattended run.
    const wxLogNull quiet;
    message.Show();
}
