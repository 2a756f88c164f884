#include "nodes/tree_group_list.h"

#include <wx/artprov.h>
#include <wx/dataview.h>
#include <wx/imaglist.h>
#include <wx/msgdlg.h>

#include "base/narrow_text.h"
#include "nodes/node_list.h"
#include "nodes/node_store.h"

namespace {

enum Column { kName = 0, kIp = 1, kCheckTime = 2, kUnitTime = 3, kTimeDiff = 4 };

/// Whether `entry`'s units (by name and address) appear among `group`'s units
/// in the same order, as they do in the group a checked-node entry was copied
/// from.
bool holdsInOrder(const GroupParams& group, const GroupParams& entry) {
    auto f = entry.nodes.begin();
    for (const NodeParams& unit : group.nodes) {
        if (f == entry.nodes.end())
            break;
        if (unit.ip == f->ip && unit.name == f->name)
            ++f;
    }
    return f == entry.nodes.end();
}

} // namespace

treeGroupList::treeGroupList(wxWindow* parent)
    : wxTreeListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTL_CHECKBOX | wxTL_3STATE,
                     wxS("wxTreeListCtrl")) {
    AppendColumn(wxString::FromUTF8("Название"), 200, wxALIGN_LEFT, wxCOL_SORTABLE);
    AppendColumn(wxS("IP"), 100, wxALIGN_LEFT, wxCOL_SORTABLE);
    AppendColumn(wxString::FromUTF8("Время проверки"), wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT, wxCOL_SORTABLE);
    AppendColumn(wxString::FromUTF8("Время на блоке"), wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT, wxCOL_SORTABLE);
    AppendColumn(wxString::FromUTF8("Разница"), wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT, wxCOL_SORTABLE);
    loadNodes();
    Bind(wxEVT_TREELIST_ITEM_CHECKED, &treeGroupList::onItemChecked, this);
    GetDataView()->Bind(wxEVT_KEY_DOWN, &treeGroupList::onViewKeyDown, this);
}

void treeGroupList::onViewKeyDown(wxKeyEvent& event) {
    // Enter activates the current row, as a double click does. GTK's own
    // tree view would take it for the row's check box instead.
    const int key = event.GetKeyCode();
    if ((key != WXK_RETURN && key != WXK_NUMPAD_ENTER) || event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    wxDataViewCtrl* view = GetDataView();
    wxDataViewItem row = view->GetCurrentItem();
    if (!row.IsOk())
        row = view->GetSelection();
    if (!row.IsOk())
        return;
    wxDataViewEvent activated(wxEVT_DATAVIEW_ITEM_ACTIVATED, view, row);
    view->ProcessWindowEvent(activated);
}

void treeGroupList::setLog(LogSink& log) {
    log_ = &log;
    if (!pending_.text().empty())
        log_->append(pending_.text());
    pending_ = StringLogSink();
}

LogSink& treeGroupList::log() {
    return log_ ? *log_ : pending_;
}

void treeGroupList::loadNodes() {
    DeleteAllItems();
    storeUnreadable_ = !readNodeStore(groups, log());
    buildRows();
}

void treeGroupList::rebuildTree() {
    DeleteAllItems();
    buildRows();
}

void treeGroupList::buildRows() {
    const wxTreeListItem root = GetRootItem();
    for (const GroupParams& group : groups) {
        GroupParams header;
        header.name = group.name;
        const wxTreeListItem groupRow =
            AppendItem(root, fromNarrow(group.name), -1, -1, new treeNodeData<GroupParams>(header));
        for (const NodeParams& node : group.nodes) {
            const wxTreeListItem row =
                AppendItem(groupRow, fromNarrow(node.name), -1, -1, new treeNodeData<NodeParams>(node));
            SetItemText(row, kIp, fromNarrow(node.ip));
            SetItemText(row, kCheckTime, fromNarrow(node.checkTime));
            SetItemText(row, kUnitTime, fromNarrow(node.unitTime));
            SetItemText(row, kTimeDiff, fromNarrow(node.timeDiff));
            markRow(row, node);
        }
    }
    Refresh(true);
    Update();
}

void treeGroupList::markAttention(std::set<std::pair<std::string, std::string>> units) {
    attention_ = std::move(units);
    for (wxTreeListItem group = GetFirstChild(GetRootItem()); group.IsOk(); group = GetNextSibling(group))
        for (wxTreeListItem row = GetFirstChild(group); row.IsOk(); row = GetNextSibling(row))
            if (const NodeParams* node = unitOfRow(row))
                markRow(row, *node);
}

// The sign is image 0 of the control's image list, set once a unit needs it:
// until then the rows have no image at all.
void treeGroupList::markRow(wxTreeListItem row, const NodeParams& node) {
    const bool marked = attention_.count({node.name, node.ip}) != 0;
    if (marked && !GetImageList()) {
        const wxSize size(16, 16);
        auto* images = new wxImageList(size.x, size.y, true, 1);
        images->Add(wxArtProvider::GetBitmap(wxART_WARNING, wxART_OTHER, size));
        AssignImageList(images);
    }
    if (marked || GetImageList())
        SetItemImage(row, marked ? 0 : NO_IMAGE, marked ? 0 : NO_IMAGE);
}

bool treeGroupList::markedForAttention(wxTreeListItem item) const {
    const NodeParams* node = unitOfRow(item);
    return node && attention_.count({node->name, node->ip}) != 0;
}

bool treeGroupList::isUnitRow(wxTreeListItem item) const {
    return unitOfRow(item) != nullptr;
}

const NodeParams* treeGroupList::unitOfRow(wxTreeListItem item) const {
    if (!item.IsOk())
        return nullptr;
    const auto* data = dynamic_cast<const treeNodeData<NodeParams>*>(GetItemData(item));
    return data ? &data->value : nullptr;
}

NodeList treeGroupList::collectChecked() {
    NodeList result;
    wxTreeListItem groupRow = GetFirstChild(GetRootItem());
    for (const GroupParams& group : groups) {
        if (!groupRow.IsOk())
            break;
        if (GetCheckedState(groupRow) != wxCHK_UNCHECKED) {
            GroupParams copy;
            copy.name = group.name;
            wxTreeListItem row = GetFirstChild(groupRow);
            for (const NodeParams& node : group.nodes) {
                if (!row.IsOk())
                    break;
                if (GetCheckedState(row) == wxCHK_CHECKED)
                    copy.nodes.push_back(node);
                row = GetNextSibling(row);
            }
            result.push_back(std::move(copy));
        }
        groupRow = GetNextSibling(groupRow);
    }
    return result;
}

void treeGroupList::applyCheckResults(NodeList list) {
    if (list.empty()) {
        wxMessageBox(wxString::FromUTF8("Не было выбрано узлов!"), wxString::FromUTF8("Внимание!"),
                     wxOK | wxCENTRE, nullptr);
        return;
    }
    auto k = list.begin();
    for (GroupParams& group : groups) {
        if (k == list.end())
            break;
        // Group names need not be unique: a group of the same name is the
        // one the entry was taken from only if it holds all of the entry's
        // units, in order. Another one must not receive its records.
        if (group.name != k->name || !holdsInOrder(group, *k))
            continue;
        auto f = k->nodes.begin();
        for (NodeParams& unit : group.nodes) {
            if (f == k->nodes.end())
                break;
            // Same address and name: units of one address may differ by name.
            if (unit.ip == f->ip && unit.name == f->name) {
                unit = *f;
                ++f;
            }
        }
        ++k;
    }
}

void treeGroupList::updateTimeColumns() {
    wxTreeListItem groupRow = GetFirstChild(GetRootItem());
    for (const GroupParams& group : groups) {
        if (!groupRow.IsOk())
            break;
        wxTreeListItem row = GetFirstChild(groupRow);
        for (const NodeParams& node : group.nodes) {
            if (!row.IsOk())
                break;
            SetItemText(row, kCheckTime, fromNarrow(node.checkTime));
            SetItemText(row, kUnitTime, fromNarrow(node.unitTime));
            SetItemText(row, kTimeDiff, fromNarrow(node.timeDiff));
            row = GetNextSibling(row);
        }
        groupRow = GetNextSibling(groupRow);
    }
    Update();
}

bool treeGroupList::saveNodes() {
    if (storeUnreadable_) {
        log().append(narrowFromUtf8("Список узлов не сохранён: файл ") + nodeStorePath() +
                     narrowFromUtf8(" не удалось прочитать, и перезапись потеряла бы узлы в нём\n"));
        return false;
    }
    return writeNodeStore(groups, log());
}

void treeGroupList::addNode(NodeParams node) {
    switch (addHandEnteredNode(groups, node)) {
    case AddNodeResult::added:
        break;
    case AddNodeResult::duplicate:
        wxMessageBox(wxString::FromUTF8("Узел с таким названием и IP уже существует!"),
                     wxString::FromUTF8("Внимание"), wxOK | wxCENTRE, nullptr);
        break;
    case AddNodeResult::badAddress:
        wxMessageBox(wxString::FromUTF8("Введено неверное IP!"), wxString::FromUTF8("Внимание"),
                     wxOK | wxCENTRE, nullptr);
        break;
    case AddNodeResult::tooLong:
        wxMessageBox(wxString::FromUTF8("Значение поля длиннее ") + wxString(std::to_string(kMaxFieldBytes)) +
                         wxString::FromUTF8(" байт!"),
                     wxString::FromUTF8("Внимание"), wxOK | wxCENTRE, nullptr);
        break;
    }
}

void treeGroupList::onItemChecked(wxTreeListEvent& event) {
    const wxTreeListItem item = event.GetItem();
    const wxCheckBoxState state = GetCheckedState(item);
    if (isUnitRow(item)) {
        const wxTreeListItem group = GetItemParent(item);
        CheckItem(group, AreAllChildrenInState(group, state) ? state : wxCHK_UNDETERMINED);
    } else {
        CheckItemRecursively(item, state);
    }
}
