// The clock history in the main window: the marks of flagged units in the
// tree, the window "Состояние часов", and saving the log pane.
#include <set>
#include <utility>

#include <wx/dataview.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "base/narrow_text.h"
#include "base/paths.h"
#include "schedule/settings.h"
#include "ui/chosen_file.h"
#include "ui/clock_state_window.h"
#include "ui/main_frame.h"
#include "unit/clock_health.h"
#include "unit/pc_clock.h"

namespace {

wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}

} // namespace

// The results are read in the order of the groups and their units, so one running index pairs each
// with its unit; changing the order of either loop would flag the wrong ones. A unit past the end
// of the results stays unflagged. Units are told apart by name and address, so the same pair in
// two groups makes one entry.
void MainFrame::refreshClockMarks() {
    const std::vector<ClockHealth> health =
        clockHealth(nodeTree->groups, dataFolder(), readSettings().driftAlarm, pcClockSeconds());
    std::set<std::pair<std::string, std::string>> flagged;
    size_t unit = 0;
    for (const GroupParams& group : nodeTree->groups)
        for (const NodeParams& node : group.nodes)
            if (unit < health.size() && health[unit++].flagged())
                flagged.insert({node.name, node.ip});
    nodeTree->markAttention(std::move(flagged));
}

void MainFrame::openClockState() {
    // A window already open shows the history as it was when it opened: it
    // gives way to a new one.
    if (clockState_)
        clockState_->Destroy();
    // One reading of the settings gives both the notice and the alarm threshold, so the log and
    // the window agree.
    const Settings settings = readSettings();
    if (!settings.driftAlarmNotice.empty())
        log().append(settings.driftAlarmNotice);
    wxBusyCursor busy;
    ClockStateData data = clockStateData(nodeTree->groups, settings.driftAlarm, pcClockSeconds());
    clockState_ = new ClockStateWindow(
        this, std::move(data.rows), [this](const ClockStateRow& row) { showUnitInTree(row); }, log(),
        std::move(data.seriesOf));
    clockState_->Show();
}

// The tree's rows are walked in step with the groups and their units, so both must stand in the
// same order. The first pass also asks for the group's name, the second takes any group: a unit
// moved from group A to group B is missed by the first and found by the second.
void MainFrame::showUnitInTree(const ClockStateRow& row) {
    // The unit of the same name and address, in its group if it is still
    // there, else wherever it is now.
    wxTreeListItem found;
    for (int pass = 0; pass < 2 && !found.IsOk(); ++pass) {
        wxTreeListItem groupRow = nodeTree->GetFirstChild(nodeTree->GetRootItem());
        for (const GroupParams& group : nodeTree->groups) {
            if (!groupRow.IsOk() || found.IsOk())
                break;
            wxTreeListItem unitRow = nodeTree->GetFirstChild(groupRow);
            for (const NodeParams& node : group.nodes) {
                if (!unitRow.IsOk())
                    break;
                if (node.name == row.name && node.ip == row.ip && (pass == 1 || group.name == row.group)) {
                    found = unitRow;
                    break;
                }
                unitRow = nodeTree->GetNextSibling(unitRow);
            }
            groupRow = nodeTree->GetNextSibling(groupRow);
        }
    }
    if (!found.IsOk()) {
        // While the state window is open the message belongs to it, and so comes up over the
        // window the request came from.
        wxMessageBox(u8("Блока ") + fromNarrow(row.name) + wxS(" (") + fromNarrow(row.ip) +
                         u8(") больше нет в списке."),
                     u8("Внимание"), wxOK | wxCENTRE,
                     clockState_ ? static_cast<wxWindow*>(clockState_.get()) : this);
        return;
    }
    // The group is opened first, since a row inside a closed group has no place on the screen to
    // scroll to.
    nodeTree->Expand(nodeTree->GetItemParent(found));
    nodeTree->Select(found);
    nodeTree->GetDataView()->EnsureVisible(wxDataViewItem(found.GetID()));
    nodeTree->SetFocus();
    Raise();
}

void MainFrame::saveLog() {
    wxFileDialog dialog(this, u8("Сохранить журнал"), wxEmptyString,
                        u8("журнал-") + todayText() + wxS(".txt"), u8("Текстовые файлы (*.txt)|*.txt"),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return;
    const wxString path = dialog.GetPath();
    wxString reason;
    // The text goes out as UTF-8 whatever the system's code page. Replacing an existing file was
    // already confirmed in the dialog.
    if (!writeChosenFile(path, logText->GetValue().utf8_string(), reason))
        wxMessageBox(u8("Не удалось сохранить журнал в ") + path + wxS(":\n") + reason, u8("Внимание"),
                     wxOK | wxICON_WARNING | wxCENTRE, this);
}
