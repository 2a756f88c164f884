#pragma once

#include <functional>
#include <memory>
#include <string>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <wx/weakref.h>

#include "base/log_sink.h"
#include "base/run_relay.h"
#include "nodes/tree_group_list.h"
#include "ui/window_progress.h"
#include "ui/clock_state_window.h"

class ClockStateMark;
class wxMenu;
struct Settings;

/// Menu command ids.
enum MenuId {
    kMenuImportMap = 5050,
    kMenuSetStartTime = 5051,
    kMenuAbout = 5052,
    kMenuHelp = 5053,
    kMenuResetSettings = 5055,
    kMenuClockState = 5056,
    kMenuSaveLog = 5057,
    kMenuCheckAll = 5058,
    kMenuUncheckAll = 5059,
    kMenuReadBeforeSet = 5060,   ///< checkable: ReadBeforeSet= of the settings file
    kMenuPreciseReadings = 5061, ///< checkable: PreciseReadings= of the settings file
};

/// The unattended run's units, worked on by a thread of their own from the
/// moment this is made: the run reads the unit list (the whole node store)
/// and the settings itself, says their problems and writes its run log, so
/// it need not wait for the window to be built. MainFrame::runUnattended
/// shows it to its end.
class UnattendedUnits {
public:
    UnattendedUnits();
    RelayedRun& run() { return run_; }
    /// The summary notification's text, once the run has been shown to its end.
    const std::string& notification() const { return notification_; }

private:
    std::string notification_;
    RelayedRun run_; // last: its thread starts once the rest is made
};

/// The main window: menu bar, clock, Check and Synchronize buttons, node
/// tree, "Добавить узлы" button and log pane.
class MainFrame final : public wxFrame {
public:
    /// With `unattended`, the window is made for that run: the run says the
    /// unit list's and the settings' problems itself (in the log pane and
    /// its run log), so the window does not say them a second time.
    explicit MainFrame(const wxString& title, std::unique_ptr<UnattendedUnits> unattended = nullptr);
    ~MainFrame() override;

    // Controls; children of the window, which destroys them.
    wxButton* syncButton = nullptr;
    wxButton* checkButton = nullptr;
    wxButton* addNodesButton = nullptr;
    wxTextCtrl* logText = nullptr;
    wxStaticText* clockLabel = nullptr;
    ClockStateMark* clockState = nullptr; ///< the PC clock's state beside the clock
    treeGroupList* nodeTree = nullptr;

    wxString mapFilePath;                  ///< full path of the map file last chosen
    int daysInterval = 0;                  ///< day interval of the scheduled start
    std::string startTime;                 ///< start time text of the scheduled start
    std::string version = CALDRIS_VERSION; ///< the project's version (CMakeLists.txt)

    /// Asks for a file to open; true with `path` set when one was chosen. When
    /// empty, the map import shows its own file dialog. Tests set it, as GTK
    /// file dialogs cannot be scripted.
    std::function<bool(wxWindow* parent, wxString& path)> chooseMapFile;

    /// The log pane as the logic's log sink.
    LogSink& log() { return *logSink_; }

    void updateClock();

    // Commands.
    bool importMap();
    bool checkNodeStore();
    void showSyncSummary(int total, int succeeded);
    /// The summary notification with its text (narrow), for a run that says
    /// more than the counts.
    void showSyncSummary(const std::string& text);
    /// The unattended run: every unit ticked in the tree, the run of the
    /// units given at construction (or of units started now) shown in the
    /// window until it has ended, then its summary notification. The window
    /// keeps the run's units while it lives.
    void runUnattended();
    /// The start time from the settings file, and the check marks of its
    /// switches in the menu "Настройки"; what is wrong with the file is said
    /// in the log pane when `sayProblems`.
    void loadSettings(bool sayProblems = true);
    /// On an interactive start with no unit in the list (and a node store
    /// that was read, or is missing), one log line says how to begin.
    void showStartHint();

    /// Whether a command is contacting units (Synchronize, Check, the
    /// unattended run).
    bool running() const { return commandsRunning_ > 0; }

    // The clock history (ui/clock_commands.cpp).
    /// Marks in the tree the units the clock history flags now.
    void refreshClockMarks();
    /// Opens the window "Состояние часов" (or brings the open one forward, anew).
    void openClockState();
    /// Selects the unit of a row of that window in the tree and shows it.
    void showUnitInTree(const ClockStateRow& row);
    /// Asks for a file and writes the log pane into it as UTF-8 text.
    void saveLog();
    /// The window "Состояние часов" while it is open.
    ClockStateWindow* clockStateWindow() const { return clockState_.get(); }

private:
    friend class RunningCommand;
    friend class RunProgress;

    void onClockTimer(wxTimerEvent& event);
    void onSynchronize(wxCommandEvent& event);
    void onCheck(wxCommandEvent& event);
    void onAddNodes(wxCommandEvent& event);
    void onDeleteNode(wxTreeListEvent& event);
    void onSetStartTime(wxCommandEvent& event);
    void onResetSettings(wxCommandEvent& event);
    /// A checkable item of the menu "Настройки": writes its switch as the
    /// item now shows it; one that cannot be written is said in the log pane.
    void onSettingSwitch(wxCommandEvent& event);
    /// Shows in the menu "Настройки" the switches as the settings file has them.
    void showSettingSwitches(const Settings& settings);
    void onAbout(wxCommandEvent& event);
    void onHelp(wxCommandEvent& event);
    void onCheckAll(bool checked);
    void onClose(wxCloseEvent& event);
    /// Closing asked for while a command contacts units: the run is
    /// cancelled, and the window closes once the command has ended, its
    /// results saved. False when no command runs.
    bool closeDuringRun();

    std::unique_ptr<LogSink> logSink_;
    wxMenu* settingsMenu_ = nullptr; // owned by the menu bar
    std::unique_ptr<UnattendedUnits> unattended_;
    wxWeakRef<ClockStateWindow> clockState_; // null once the window is gone
    // Owned here so that it stops with the window: a tick must never reach a
    // destroyed window.
    std::unique_ptr<wxTimer> clockTimer_;
    int commandsRunning_ = 0;
    WindowProgress* runProgress_ = nullptr; // the batch run under way
    bool closeRequested_ = false;
};

/// A command of the main window that contacts units, for its length: closing
/// the window meanwhile cancels its run, and the window closes once the
/// command has ended (ui/run_commands.cpp).
class RunningCommand {
public:
    explicit RunningCommand(MainFrame& frame) : frame_(frame) { ++frame_.commandsRunning_; }
    ~RunningCommand();
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;
    /// Whether closing was asked for: what is left of the command is skipped.
    bool closing() const { return frame_.closeRequested_; }

private:
    MainFrame& frame_;
};

/// The progress display of one batch run of a RunningCommand: closing the
/// window cancels it, and one that opens after that is cancelled already.
class RunProgress {
public:
    explicit RunProgress(MainFrame& frame);
    ~RunProgress();
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;
    WindowProgress& sink() { return progress_; }

private:
    MainFrame& frame_;
    WindowProgress progress_;
};
