// The Synchronize and Check commands and the summary notification.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/notifmsg.h>

#include "base/narrow_text.h"
#include "base/paths.h"
#include "nodes/node_store.h"
#include "schedule/settings.h"
#include "ui/clock_state.h"
#include "ui/main_frame.h"
#include "ui/run_marks.h"
#include "ui/window_progress.h"
#include "unit/synchronisation.h"

namespace {

// What the settings file asks of the window's runs (the units worked on at
// once, how the units' clocks are read: before the set, precisely, the set
// tolerance; the drift alarm); a value that cannot be used is said in the
// log pane.
RunOptions windowRunOptions() {
    const Settings settings = readSettings();
    RunOptions options;
    options.parallel = settings.parallel;
    options.readBeforeSet = settings.readBeforeSet;
    options.precise = settings.precise;
    options.setToleranceMs = settings.setToleranceMs;
    options.driftAlarm = settings.driftAlarm;
    options.notices = settings.parallelNotice + settings.readingNotice;
    options.historyFolder = dataFolder();
    return options;
}

/// The progress display of a command's runs: each pass over the units
/// opens a progress dialog of its own (RunProgress), so that Cancel in one
/// pass leaves the next its own Cancel; closing the window cancels them all.
class CommandProgress final : public ProgressSink {
public:
    explicit CommandProgress(MainFrame& frame) : frame_(frame) {}

    void open(const std::string& title, const std::string& message, int maximum) override {
        shown_.emplace(frame_);
        shown_->sink().open(title, message, maximum);
    }
    bool update(int value) override { return shown_ ? shown_->sink().update(value) : true; }
    bool poll() override { return shown_ ? shown_->sink().poll() : true; }
    void describe(const std::string& message) override {
        if (shown_)
            shown_->sink().describe(message);
    }
    void close() override { shown_.reset(); }

private:
    MainFrame& frame_;
    std::optional<RunProgress> shown_;
};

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
    clockState->refresh();
    const RunningCommand command(*this);
    NodeList list = nodeTree->collectChecked();
    RunOptions options = windowRunOptions();
    // Every unit is set, then every unit it finished is read back.
    options.readBack = ReadBack::afterAll;
    options.confirmClock = [this](const ClockCheck&) { return confirmUnsyncedClock(this); };
    // A window being closed reads nothing back.
    options.goOn = [&command] { return !command.closing(); };
    CommandProgress progress(*this);
    const RunResult run = synchroniseUnits(list, options, log(), progress);
    if (run.declined)
        return;
    if (!run.notRun.empty()) {
        showClockRefusal(this, run.notRun);
        return;
    }
    // The times read back go into the tree (an empty list says so); with
    // nothing read back (Cancel, or the window closing) it stays as it was.
    const bool readBack = std::any_of(run.units.begin(), run.units.end(),
                                      [](const UnitResult& unit) { return unit.readOutcome; }) ||
                          (run.units.empty() && !command.closing());
    if (readBack)
        nodeTree->applyCheckResults(list);
    nodeTree->markRunFailures(list, runMarks(list, run));
    nodeTree->saveNodes();
    showSyncSummary(run.notification);
    refreshClockMarks();
}

void MainFrame::onCheck(wxCommandEvent&) {
    if (!checkNodeStore())
        return;
    const RunningCommand command(*this);
    NodeList list = nodeTree->collectChecked();
    CommandProgress progress(*this);
    const RunResult run = checkUnits(list, windowRunOptions(), log(), progress);
    if (!command.closing() || !list.empty())
        nodeTree->applyCheckResults(list);
    nodeTree->markRunFailures(list, runMarks(list, run));
    nodeTree->saveNodes();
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
