// The main window's node commands: map import, adding and deleting units.
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "base/narrow_text.h"
#include "base/paths.h"
#include "nodes/add_node_dialog.h"
#include "nodes/map_import.h"
#include "nodes/node_list.h"
#include "nodes/node_store.h"
#include "ui/main_frame.h"

namespace {

wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}

// The entry to correct in a unit the tree refused: a duplicate by its name,
// a bad address by the address, a field too long by the first one that is.
wxTextCtrl* AddNodeDlg::*refusedEntry(const NodeParams& node, AddNodeResult refusal) {
    if (refusal == AddNodeResult::badAddress)
        return &AddNodeDlg::ipEntry;
    if (refusal == AddNodeResult::tooLong) {
        const std::pair<const std::string*, wxTextCtrl * AddNodeDlg::*> fields[] = {
            {&node.ip, &AddNodeDlg::ipEntry},
            {&node.name, &AddNodeDlg::nameEntry},
            {&node.login, &AddNodeDlg::loginEntry},
            {&node.password, &AddNodeDlg::passwordEntry},
        };
        for (const auto& field : fields)
            if (field.first->size() > kMaxFieldBytes)
                return field.second;
    }
    return &AddNodeDlg::nameEntry;
}

} // namespace

bool MainFrame::importMap() {
    wxString path;
    if (chooseMapFile) {
        if (!chooseMapFile(this, path))
            return false;
    } else {
        wxFileDialog dialog(this, wxGetTranslation(u8("Выберите файл конфигурации")), fromNarrow(appFolder()),
                            wxEmptyString, u8("INI файлы (*.ini)|*.ini"), wxFD_OPEN | wxFD_FILE_MUST_EXIST,
                            wxDefaultPosition, wxDefaultSize, wxS("filedlg"));
        if (dialog.ShowModal() != wxID_OK)
            return false;
        path = dialog.GetPath();
    }
    mapFilePath = path;
    importMapFile(path, log());
    nodeTree->loadNodes();
    reportUnreadablePasswords(nodeTree->groups, log());
    return true;
}

void MainFrame::onAddNodes(wxCommandEvent&) {
    // A refused unit is asked for again, with what was typed and the
    // refused entry to correct, until it is added or the dialog cancelled.
    NodeParams typed;
    wxTextCtrl* AddNodeDlg::*refused = nullptr;
    for (;;) {
        {
            AddNodeDlg dialog(this);
            if (refused)
                dialog.fill(typed, dialog.*refused);
            if (dialog.ShowModal() != wxID_OK)
                return;
            typed = dialog.getNode();
        }
        if (typed.ip.empty() || typed.name.empty() || typed.login.empty()) {
            wxMessageBox(u8("Одно из полей не заполненно!"), u8("Внимание!"), wxOK | wxCENTRE, nullptr);
            refused = typed.ip.empty()     ? &AddNodeDlg::ipEntry
                      : typed.name.empty() ? &AddNodeDlg::nameEntry
                                           : &AddNodeDlg::loginEntry;
            continue;
        }
        const AddNodeResult result = nodeTree->addNode(typed);
        nodeTree->rebuildTree();
        nodeTree->saveNodes();
        if (result == AddNodeResult::added)
            return;
        refused = refusedEntry(typed, result);
    }
}

void MainFrame::onDeleteNode(wxTreeListEvent& event) {
    const NodeParams* row = nodeTree->unitOfRow(event.GetItem());
    if (!row)
        return;
    // The unit and its place are taken now: while the question waits for
    // its answer the rows may be built anew, and a row read afterwards could
    // be gone or another unit's.
    const NodeParams unit = *row;
    const TreeRowPlace place = nodeTree->placeOf(event.GetItem());
    // Отмена is the default button: Enter or a stray key never deletes.
    wxMessageDialog question(this, u8("Удалить узел?"), u8("Удаление узла"),
                             wxOK | wxCANCEL | wxCANCEL_DEFAULT);
    if (question.ShowModal() != wxID_OK || !nodeTree->holdsUnit(unit.id))
        return;
    removeNode(nodeTree->groups, unit);
    nodeTree->rebuildTree();
    // The keyboard goes on from the row that took the deleted one's place.
    nodeTree->selectPlace(place);
    nodeTree->GetDataView()->SetFocus();
    nodeTree->saveNodes();
}
