// The main window's node commands: map import, adding and deleting units.
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "base/narrow_text.h"
#include "base/paths.h"
#include "nodes/add_node_dialog.h"
#include "nodes/map_import.h"
#include "nodes/node_list.h"
#include "ui/main_frame.h"

namespace {
wxString u8(const char* text) {
    return wxString::FromUTF8(text);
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
    NodeParams node;
    {
        AddNodeDlg dialog(this);
        if (dialog.ShowModal() != wxID_OK)
            return;
        node = dialog.getNode();
    }
    if (node.ip.empty() || node.name.empty() || node.login.empty()) {
        wxMessageBox(u8("Одно из полей не заполненно!"), u8("Внимание!"), wxOK | wxCENTRE, nullptr);
        return;
    }
    nodeTree->addNode(node);
    nodeTree->rebuildTree();
    nodeTree->saveNodes();
}

void MainFrame::onDeleteNode(wxTreeListEvent& event) {
    const NodeParams* unit = nodeTree->unitOfRow(event.GetItem());
    if (!unit)
        return;
    wxMessageDialog question(this, u8("Удалить узел?"), u8("Удаление узла"), wxOK | wxCANCEL);
    if (question.ShowModal() != wxID_OK)
        return;
    const NodeParams node = *unit;
    removeNode(nodeTree->groups, node);
    nodeTree->rebuildTree();
    nodeTree->saveNodes();
}
