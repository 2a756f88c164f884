#include "ui/main_frame.h"

#include <wx/datetime.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "nodes/node_list.h"
#include "schedule/settings.h"
#include "ui/clock_state.h"
#include "ui/program_icon.h"
#include "ui/window_log.h"
#include "ui/window_system.h"

namespace {
wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}
} // namespace

MainFrame::MainFrame(const wxString& title, std::unique_ptr<UnattendedUnits> unattended)
    : wxFrame(nullptr, wxID_ANY, title), unattended_(std::move(unattended)) {
    SetIcon(programIcon());
    const wxFont clockFont(wxSize(0, 36), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false,
                           wxEmptyString, wxFONTENCODING_DEFAULT);

    auto* fileMenu = new wxMenu;
    fileMenu->Append(kMenuImportMap, u8("&Импорт карты Dravina"));
    fileMenu->Append(kMenuClockState, u8("&Состояние часов…"));
    fileMenu->Append(kMenuSaveLog, u8("Сохранить &журнал…"));
    auto* editMenu = new wxMenu;
    editMenu->Append(kMenuCheckAll, u8("&Отметить все узлы\tCtrl+A"));
    editMenu->Append(kMenuUncheckAll, u8("&Снять все отметки\tCtrl+Shift+A"));
    auto* settingsMenu = new wxMenu;
    settingsMenu->Append(kMenuSetStartTime, u8("&Установить время автоматического запуска"));
    settingsMenu->AppendSeparator();
    settingsMenu->AppendCheckItem(kMenuReadBeforeSet, u8("&Проверять часы узлов перед установкой"));
    settingsMenu->AppendCheckItem(kMenuPreciseReadings, u8("&Точные измерения (до миллисекунд)"));
    settingsMenu->AppendSeparator();
    settingsMenu->Append(kMenuResetSettings, u8("&Сбросить настройки"));
    settingsMenu_ = settingsMenu;
    auto* helpMenu = new wxMenu;
    helpMenu->Append(kMenuAbout, u8("&О программе"));
    helpMenu->Append(kMenuHelp, u8("&Помощь"));
    auto* menuBar = new wxMenuBar;
    menuBar->Append(fileMenu, u8("&Файл"));
    menuBar->Append(editMenu, u8("&Правка"));
    menuBar->Append(settingsMenu, u8("&Настройки"));
    menuBar->Append(helpMenu, u8("&Справка"));
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { importMap(); }, kMenuImportMap);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { openClockState(); }, kMenuClockState);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { saveLog(); }, kMenuSaveLog);
    Bind(wxEVT_MENU, &MainFrame::onSetStartTime, this, kMenuSetStartTime);
    Bind(wxEVT_MENU, &MainFrame::onResetSettings, this, kMenuResetSettings);
    Bind(wxEVT_MENU, &MainFrame::onSettingSwitch, this, kMenuReadBeforeSet);
    Bind(wxEVT_MENU, &MainFrame::onSettingSwitch, this, kMenuPreciseReadings);
    // The check marks show the settings file as it is when the menu opens:
    // it may have been edited by hand, or by another window.
    Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& event) {
        event.Skip();
        if (event.GetMenu() == settingsMenu_)
            showSettingSwitches(readSettings());
    });
    Bind(wxEVT_MENU, &MainFrame::onAbout, this, kMenuAbout);
    Bind(wxEVT_MENU, &MainFrame::onHelp, this, kMenuHelp);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { onCheckAll(true); }, kMenuCheckAll);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { onCheckAll(false); }, kMenuUncheckAll);
    SetMenuBar(menuBar);
    holdMenuBarUntilSized(this);

    // The controls sit on a panel that fills the window: it gives them the
    // platform's dialog face colour (a bare frame is workspace grey on
    // Windows) and moves the keyboard focus among them with Tab.
    auto* panel = new wxPanel(this, wxID_ANY);
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    auto* clockRow = new wxBoxSizer(wxHORIZONTAL);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);

    auto* clockCaption = new wxStaticText(panel, wxID_ANY, u8("Системное время: "), wxDefaultPosition,
                                          wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    clockLabel = new wxStaticText(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    clockTimer_ = std::make_unique<wxTimer>(this, wxID_ANY);
    Bind(wxEVT_TIMER, &MainFrame::onClockTimer, this, clockTimer_->GetId());
    clockCaption->SetFont(clockFont);
    clockLabel->SetFont(clockFont);
    updateClock();
    clockTimer_->Start(1000, wxTIMER_CONTINUOUS);

    syncButton = new wxButton(panel, wxID_ANY, u8("Синхронизировать"), wxDefaultPosition, wxSize(200, 25), 0);
    syncButton->Bind(wxEVT_BUTTON, &MainFrame::onSynchronize, this);
    checkButton = new wxButton(panel, wxID_ANY, u8("Проверить"), wxDefaultPosition, wxSize(200, 25), 0);
    checkButton->Bind(wxEVT_BUTTON, &MainFrame::onCheck, this);

    clockRow->Add(clockCaption, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    clockRow->Add(clockLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    clockState = new ClockStateMark(panel);
    clockRow->Add(clockState, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    buttonRow->Add(checkButton, 0, wxALL, 10);
    buttonRow->Add(syncButton, 0, wxALL, 10);
    mainSizer->Add(clockRow, 0, wxALIGN_CENTER, 0);
    mainSizer->Add(buttonRow, 0, wxALIGN_CENTER, 0);

    nodeTree = new treeGroupList(panel);
    nodeTree->Bind(wxEVT_TREELIST_ITEM_ACTIVATED, &MainFrame::onDeleteNode, this);
    mainSizer->Add(nodeTree, 1, wxEXPAND | wxALL, 10);

    addNodesButton = new wxButton(panel, wxID_ANY, u8("Добавить узлы"), wxDefaultPosition, wxDefaultSize, 0);
    addNodesButton->Bind(wxEVT_BUTTON, &MainFrame::onAddNodes, this);
    mainSizer->Add(addNodesButton, 0, wxALIGN_CENTER, 0);

    logText = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxTE_MULTILINE | wxTE_READONLY);
    logSink_ = std::make_unique<WindowLogSink>(logText);
    // A window made for the unattended run leaves the problems of the unit
    // list, the password key and the settings to the run, which says them.
    const bool sayProblems = !unattended_;
    nodeTree->setLog(log(), sayProblems);
    mainSizer->Add(logText, 1, wxEXPAND | wxALL, 10);
    if (sayProblems)
        reportUnreadablePasswords(nodeTree->groups, log());

    panel->SetSizer(mainSizer);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::onClose, this);
    onCloseWhileDisabled(this, [this] { return closeDuringRun(); });
    loadSettings(sayProblems);
    // The keyboard starts in the tree: on "Синхронизировать", the first
    // control, Space or Enter pressed right after the start would set every
    // ticked unit. The toolkit gives the focus to the first control when the
    // window is first activated, so the tree takes it from there then (and
    // takes it anew, with a current row, where it has it; a focus the user
    // gave another control stays where it is).
    nodeTree->GetDataView()->SetFocus();
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
        event.Skip();
        if (!event.GetActive() || keyboardPlaced_)
            return;
        keyboardPlaced_ = true;
        CallAfter([this] {
            wxWindow* focus = FindFocus();
            wxDataViewCtrl* rows = nodeTree->GetDataView();
            if (!focus || focus == syncButton || focus == rows || !IsDescendant(focus))
                rows->SetFocus();
        });
    });
    // Once the window shows: the history may be long.
    CallAfter([this] { refreshClockMarks(); });
}

MainFrame::~MainFrame() = default;

void MainFrame::showStartHint() {
    for (const GroupParams& group : nodeTree->groups)
        if (!group.nodes.empty())
            return;
    // A list that could not be read was reported already, and importing a
    // map would replace it.
    if (nodeTree->storeUnreadable())
        return;
    logText->AppendText(
        u8("Список узлов пуст. Чтобы начать, импортируйте карту: Файл → Импорт карты Dravina, "
           "или добавьте узлы кнопкой «Добавить узлы».\n"));
}

void MainFrame::onCheckAll(bool checked) {
    // Ctrl+A in the log pane selects its text, as in any text.
    if (checked && FindFocus() == logText) {
        logText->SelectAll();
        return;
    }
    nodeTree->checkAll(checked);
}

void MainFrame::onClose(wxCloseEvent& event) {
    if (event.CanVeto() && closeDuringRun()) {
        event.Veto();
        return;
    }
    event.Skip();
}

bool MainFrame::closeDuringRun() {
    if (!running())
        return false;
    closeRequested_ = true;
    if (runProgress_)
        runProgress_->cancel();
    return true;
}

void MainFrame::updateClock() {
    clockLabel->SetLabel(wxDateTime::Now().Format(wxS("%X")));
}

void MainFrame::onClockTimer(wxTimerEvent&) {
    updateClock();
}
