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
#include "ui/window_progress.h"
#include "unit/batch.h"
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

// The summary's second line: how many units the clock history flags.
std::string summaryAttention(int needingAttention) {
    const std::string text = attentionText(needingAttention);
    return text.empty() ? text : "\n" + text;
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

void MainFrame::onSynchronize(wxCommandEvent&) {
    if (!checkNodeStore())
        return;
    NodeList list = nodeTree->collectChecked();
    const StdoutToLog redirect(log());
    const int parallel = parallelSetting(log());
    HistoryWriter history(dataFolder(), log());
    SyncCounters counters;
    {
        WindowProgress progress(this);
        syncNodes(list, counters, log(), progress, parallel);
    }
    history.append(
        runEvents(HistoryKind::set, list, {counters.cancelled, counters.outcomes, counters.clocks}));
    showSyncSummary(counters.total, counters.succeeded);
    // After Cancel only the units the synchronisation finished are read back:
    // no other unit is contacted (and with none finished, none at all).
    list = finishedUnits(list, counters);
    if (!counters.cancelled || !list.empty()) {
        RunOutcomes readBack;
        {
            WindowProgress progress(this);
            readBack = checkNodes(log(), progress, list, parallel);
        }
        history.append(runEvents(HistoryKind::readBack, list, readBack));
        nodeTree->applyCheckResults(list);
        nodeTree->updateTimeColumns();
    }
    nodeTree->saveNodes();
    refreshClockMarks();
}

void MainFrame::onCheck(wxCommandEvent&) {
    if (!checkNodeStore())
        return;
    NodeList list = nodeTree->collectChecked();
    const int parallel = parallelSetting(log());
    RunOutcomes run;
    {
        WindowProgress progress(this);
        run = checkNodes(log(), progress, list, parallel);
    }
    HistoryWriter(dataFolder(), log()).append(runEvents(HistoryKind::check, list, run));
    nodeTree->applyCheckResults(list);
    nodeTree->updateTimeColumns();
    nodeTree->saveNodes();
    refreshClockMarks();
}

void MainFrame::showSyncSummary(int total, int succeeded, int needingAttention) {
    wxNotificationMessage message(
        wxString::FromUTF8("Синхронизация узлов"),
        fromNarrow(syncSummaryText(total, succeeded) + summaryAttention(needingAttention)), this);
    // Without a notification service the summary is lost, and only that: the
    // error is not shown in a message box, which would stop an unattended run.
    const wxLogNull quiet;
    message.Show();
}
