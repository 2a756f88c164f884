/*
 * Shows groups of units as a two-level tree with check boxes, and carries check results between
 * the records in groups and the rows. The records are the source: buildRows() makes one row for
 * each, in the same order, and later walks pair rows with records by position, so a change to the
 * set or order of records needs rebuildTree() before them. Ids tie ticks, results and run failures
 * to a record across rebuilds. A run goes from collectChecked() through applyCheckResults(), which
 * changes records only, to markRunFailures() or updateTimeColumns(), which bring the rows up to
 * date.
 */
#include "nodes/tree_group_list.h"

#include <algorithm>
#include <set>
#include <utility>

#include <wx/artprov.h>
#include <wx/dataview.h>
#include <wx/imaglist.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>

#include "base/narrow_text.h"
#include "nodes/node_list.h"
#include "nodes/node_store.h"
#include "nodes/time_order.h"
#include "nodes/tree_platform.h"

namespace {

// The values are column positions in the control, so they must follow the order of the
// AppendColumn() calls in the constructor.
enum Column { kName = 0, kIp = 1, kCheckTime = 2, kUnitTime = 3, kTimeDiff = 4 };

// The time columns show their texts as markup, so that a row can be greyed.
bool isTimeColumn(unsigned column) {
    return column == kCheckTime || column == kUnitTime || column == kTimeDiff;
}

// Text shown as it is in a markup cell.
wxString quoted(const wxString& text) {
    // Without this a "<" or "&" in a text would be read as markup. unquoted() is the way back, so
    // the two must know the same five entities.
    wxString out;
    for (const wxUniChar c : text) {
        switch (c.GetValue()) {
        case '&':
            out += wxS("&amp;");
            break;
        case '<':
            out += wxS("&lt;");
            break;
        case '>':
            out += wxS("&gt;");
            break;
        case '"':
            out += wxS("&quot;");
            break;
        case '\'':
            out += wxS("&apos;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The text of a markup cell as shown: tags left out, entities read.
wxString unquoted(const wxString& markup) {
    // For example, a greyed cell holding "a &lt; b" inside its span tags comes back as "a < b".
    wxString out;
    bool inTag = false;
    for (size_t i = 0; i < markup.length(); ++i) {
        const wxUniChar c = markup[i];
        if (inTag) {
            inTag = c != '>';
            continue;
        }
        if (c == '<') {
            inTag = true;
            continue;
        }
        if (c == '&') {
            const size_t end = markup.find(';', i);
            // A known entity moves i to its semicolon, and the loop then steps past it. A lone "&"
            // or an unknown entity falls through and is copied as it stands.
            if (end != wxString::npos) {
                const wxString entity = markup.Mid(i + 1, end - i - 1);
                const wxString plain = entity == wxS("amp")    ? wxS("&")
                                       : entity == wxS("lt")   ? wxS("<")
                                       : entity == wxS("gt")   ? wxS(">")
                                       : entity == wxS("quot") ? wxS("\"")
                                       : entity == wxS("apos") ? wxS("'")
                                                               : wxString();
                if (!plain.empty()) {
                    out += plain;
                    i = end;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

// The width of the address column: the longest address with a port, whole, in
// the font the rows are drawn in, with the cell's margins.
int addressColumnWidth(wxWindow* view) {
    return view->GetTextExtent(wxS("255.255.255.255:65535")).x + view->FromDIP(24);
}

// The tree row of a data view item (the tree's rows are the view's items).
wxTreeListItem rowOf(const wxDataViewItem& item) {
    return wxTreeListItem(static_cast<wxTreeListModelNode*>(item.GetID()));
}

// Orders two optional values: the missing ones first, then by `less`.
template <typename T, typename Less> int compareKnown(const T& a, const T& b, Less less) {
    // With a missing and b present the result is 0 - 1 = -1, so a comes first. Two missing values
    // give 0, which leaves the decision to the caller's next test.
    if (!a || !b)
        return static_cast<int>(bool(a)) - static_cast<int>(bool(b));
    return less(*a, *b) ? -1 : less(*b, *a) ? 1 : 0;
}

} // namespace

int TreeColumnOrder::Compare(wxTreeListCtrl* treelist, unsigned column, wxTreeListItem first,
                             wxTreeListItem second) {
    auto* tree = static_cast<treeGroupList*>(treelist);
    // The shown text is compared, not the cell's markup, so that greying a row does not change its
    // place.
    const wxString a = tree->shownText(first, column);
    const wxString b = tree->shownText(second, column);
    int result = 0;
    if (column == kTimeDiff) {
        // By the size of the difference, whichever way the unit is off, so
        // that the units furthest off come together at one end.
        result = compareKnown(timeDiffSeconds(toNarrow(a)), timeDiffSeconds(toNarrow(b)),
                              [](long long x, long long y) {
                                  // Thus -90 and 90 stand side by side, the negative one first,
                                  // and both come after 5.
                                  const long long ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
                                  return ax != ay ? ax < ay : x < y;
                              });
    } else if (column == kCheckTime || column == kUnitTime) {
        result = compareKnown(timeTextOrder(toNarrow(a)), timeTextOrder(toNarrow(b)),
                              [](long long x, long long y) { return x < y; });
    }
    // Names and addresses are ordered here alone, and so are time texts that could not be read or
    // that gave equal numbers.
    if (result == 0)
        result = a.Cmp(b);
    if (result == 0) {
        // Equal texts keep the order of the list.
        const NodeParams* x = tree->unitOfRow(first);
        const NodeParams* y = tree->unitOfRow(second);
        // Group rows have no unit, so groups with equal texts remain equal.
        if (x && y)
            result = x->id < y->id ? -1 : x->id > y->id ? 1 : 0;
    }
    return result;
}

treeGroupList::treeGroupList(wxWindow* parent)
    : wxTreeListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTL_CHECKBOX | wxTL_3STATE,
                     wxS("wxTreeListCtrl")) {
    AppendColumn(wxString::FromUTF8("Название"), 200, wxALIGN_LEFT, wxCOL_SORTABLE);
    AppendColumn(wxS("IP"), addressColumnWidth(GetDataView()), wxALIGN_LEFT, wxCOL_SORTABLE);
    AppendColumn(wxString::FromUTF8("Время проверки"), wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT, wxCOL_SORTABLE);
    AppendColumn(wxString::FromUTF8("Время на блоке"), wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT, wxCOL_SORTABLE);
    AppendColumn(wxString::FromUTF8("Разница"), wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT, wxCOL_SORTABLE);
    // Markup has to be on for these columns, or the entities and span tags written into their
    // cells would show as plain characters.
    for (unsigned column = 0; column < GetColumnCount(); ++column)
        if (isTimeColumn(column))
            if (auto* text =
                    dynamic_cast<wxDataViewTextRenderer*>(GetDataView()->GetColumn(column)->GetRenderer()))
                text->EnableMarkup();
    // The control keeps only the pointer, so the comparator has to live as long as the control
    // uses it.
    SetItemComparator(&order_);
    // No log is set at this point, so what loading reports is gathered in pending_ until setLog()
    // is called.
    loadNodes();
    Bind(wxEVT_TREELIST_ITEM_CHECKED, &treeGroupList::onItemChecked, this);
    wxDataViewCtrl* view = GetDataView();
    view->Bind(wxEVT_KEY_DOWN, &treeGroupList::onViewKeyDown, this);
    view->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &treeGroupList::onViewActivated, this);
    // Pointer movement over the rows is delivered to the view's inner window, not to the view
    // itself.
    view->GetMainWindow()->Bind(wxEVT_MOTION, &treeGroupList::onPointerMoved, this);
    letTabLeaveTree(*this);
}

void treeGroupList::onViewKeyDown(wxKeyEvent& event) {
    // Enter activates the current row, as a double click does. GTK's own
    // tree view would take it for the row's check box instead.
    const int key = event.GetKeyCode();
    // Other keys, and Enter with a modifier, go on to the usual handling.
    if ((key != WXK_RETURN && key != WXK_NUMPAD_ENTER) || event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    wxDataViewCtrl* view = GetDataView();
    // The selection stands in when there is no current row. With neither, the key is swallowed and
    // nothing is activated.
    wxDataViewItem row = view->GetCurrentItem();
    if (!row.IsOk())
        row = view->GetSelection();
    if (!row.IsOk())
        return;
    wxDataViewEvent activated(wxEVT_DATAVIEW_ITEM_ACTIVATED, view, row);
    // The event is handled before ProcessWindowEvent() returns, so the flag covers exactly this
    // activation. It keeps onViewActivated() from dropping an Enter pressed just after a box was
    // toggled.
    activatingByKey_ = true;
    view->ProcessWindowEvent(activated);
    activatingByKey_ = false;
}

void treeGroupList::onViewActivated(wxDataViewEvent& event) {
    // A double click on a check box is two clicks on it: they toggle the box
    // and do nothing more, where a double click elsewhere on the row
    // activates it (asks to delete the unit).
    const auto interval =
        std::chrono::milliseconds(2 * std::max(wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC), 500));
    const bool afterToggle =
        rowOf(event.GetItem()) == lastToggled_ && std::chrono::steady_clock::now() - toggledAt_ < interval;
    // Returning without Skip() ends the event here, so the tree control does not turn it into an
    // activation of its own.
    if (!activatingByKey_ && afterToggle)
        return;
    event.Skip();
}

void treeGroupList::setLog(LogSink& log, bool withEarlier) {
    // Only the address is kept, so the log must outlive its use by the tree.
    log_ = &log;
    if (withEarlier && !pending_.text().empty())
        log_->append(pending_.text());
    // Emptied in either case, so that a later call does not repeat the early messages.
    pending_ = StringLogSink();
}

LogSink& treeGroupList::log() {
    return log_ ? *log_ : pending_;
}

void treeGroupList::loadNodes() {
    DeleteAllItems();
    // Failures belong to the records being replaced, and the remembered row has just been deleted;
    // a new row could otherwise be taken for it. Ticks are lost here as well, unlike in
    // rebuildTree().
    failures_.clear();
    lastToggled_ = wxTreeListItem();
    // The result is remembered because saveNodes() refuses to write over a file that could not be
    // read.
    storeUnreadable_ = !readNodeStore(groups, log());
    buildRows();
}

// Takes a snapshot of the rows, builds them anew from groups and puts the snapshot back. The old
// rows still hold copies of their records, so their ids can be read even after groups has changed.
// Ticks of units that are gone are dropped.
void treeGroupList::rebuildTree() {
    // What the user set on the rows, by unit: ticks, and which groups were
    // open; groups without units by their name and its occurrence.
    std::map<std::uint64_t, wxCheckBoxState> ticks;
    std::set<std::uint64_t> inOpenGroup;
    std::map<std::pair<wxString, int>, std::pair<wxCheckBoxState, bool>> emptyGroups;
    std::map<wxString, int> seen;
    for (wxTreeListItem group = GetFirstChild(GetRootItem()); group.IsOk(); group = GetNextSibling(group)) {
        const wxString name = GetItemText(group);
        // Two groups named "A" get the numbers 0 and 1. Groups with units are counted too, so both
        // passes must number every group the same way.
        const int occurrence = seen[name]++;
        if (!GetFirstChild(group).IsOk())
            emptyGroups[{name, occurrence}] = {GetCheckedState(group), IsExpanded(group)};
        for (wxTreeListItem row = GetFirstChild(group); row.IsOk(); row = GetNextSibling(row))
            if (const NodeParams* unit = unitOfRow(row)) {
                ticks[unit->id] = GetCheckedState(row);
                if (IsExpanded(group))
                    inOpenGroup.insert(unit->id);
            }
    }
    lastToggled_ = wxTreeListItem();
    DeleteAllItems();
    buildRows();

    seen.clear();
    for (wxTreeListItem group = GetFirstChild(GetRootItem()); group.IsOk(); group = GetNextSibling(group)) {
        const wxString name = GetItemText(group);
        const int occurrence = seen[name]++;
        if (!GetFirstChild(group).IsOk()) {
            const auto kept = emptyGroups.find({name, occurrence});
            if (kept != emptyGroups.end())
                CheckItem(group, kept->second.first);
            continue;
        }
        bool open = false;
        for (wxTreeListItem row = GetFirstChild(group); row.IsOk(); row = GetNextSibling(row)) {
            const NodeParams* unit = unitOfRow(row);
            const auto tick = unit ? ticks.find(unit->id) : ticks.end();
            if (tick != ticks.end())
                CheckItem(row, tick->second);
            // One unit from a formerly open group is enough, so a unit moved to another group
            // opens that one.
            open = open || (unit && inOpenGroup.count(unit->id));
        }
        const wxTreeListItem first = GetFirstChild(group);
        // The box of a group is worked out from its units: all ticked gives ticked, while two
        // ticked and one not gives undetermined. There is a first unit, since empty groups were
        // dealt with above.
        const wxCheckBoxState state = GetCheckedState(first);
        CheckItem(group, AreAllChildrenInState(group, state) ? state : wxCHK_UNDETERMINED);
        if (open)
            Expand(group);
    }
}

void treeGroupList::numberUnits() {
    // Every record an id of its own: new ones, and a copy of another record
    // put into the list beside it.
    std::set<std::uint64_t> seen;
    // The highest id is found before any is given out, so a new id cannot meet one further down
    // the list. With ids 5, 0, 5 and a last id of 5, the result is 5, 6, 7: the first holder keeps
    // its id. The last id only grows, so ids of deleted units do not come back.
    for (const GroupParams& group : groups)
        for (const NodeParams& node : group.nodes)
            lastId_ = std::max(lastId_, node.id);
    for (GroupParams& group : groups)
        for (NodeParams& node : group.nodes)
            if (node.id == 0 || !seen.insert(node.id).second) {
                node.id = ++lastId_;
                seen.insert(node.id);
            }
}

void treeGroupList::buildRows() {
    // Numbering comes first because each row stores a copy of its record, and that copy's id is
    // what later finds its ticks and failures.
    numberUnits();
    const wxTreeListItem root = GetRootItem();
    {
        const TreeRowBatch batch(*this);
        for (const GroupParams& group : groups) {
            // The group row carries the name alone; the units have rows and data of their own.
            GroupParams header;
            header.name = group.name;
            // The tree takes ownership of the data object and deletes it along with the row.
            const wxTreeListItem groupRow =
                AppendItem(root, fromNarrow(group.name), -1, -1, new treeNodeData<GroupParams>(header));
            for (const NodeParams& node : group.nodes) {
                const wxTreeListItem row =
                    AppendItem(groupRow, fromNarrow(node.name), -1, -1, new treeNodeData<NodeParams>(node));
                SetItemText(row, kIp, fromNarrow(node.ip));
                showUnitTexts(row, node);
                markRow(row, node);
            }
        }
    }
    Refresh(true);
    Update();
}

void treeGroupList::showUnitTexts(wxTreeListItem row, const NodeParams& node) {
    // The texts are written afresh before the mark is added, so repeated calls do not nest one
    // grey span in another, and a unit no longer marked loses its grey.
    SetItemText(row, kCheckTime, quoted(fromNarrow(node.checkTime)));
    SetItemText(row, kUnitTime, quoted(fromNarrow(node.unitTime)));
    SetItemText(row, kTimeDiff, quoted(fromNarrow(node.timeDiff)));
    showRunMark(row, node);
}

void treeGroupList::showRunMark(wxTreeListItem row, const NodeParams& node) {
    // A unit whose time the last run did not read shows the texts of an
    // earlier check in grey: they are not what the run found.
    const auto failure = failures_.find(node.id);
    if (failure == failures_.end() || !failure->second.earlierTimes)
        return;
    const wxString grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT).GetAsString(wxC2S_HTML_SYNTAX);
    for (const unsigned column : {kCheckTime, kUnitTime, kTimeDiff}) {
        // The cell already holds quoted text, so it goes between the tags unchanged. Empty cells
        // are left alone so that they stay truly empty.
        const wxString text = GetItemText(row, column);
        if (!text.empty())
            SetItemText(row, column, wxS("<span foreground=\"") + grey + wxS("\">") + text + wxS("</span>"));
    }
}

// The marks lie in the order of the list, group by group, with one for each unit. Units outside
// the list keep the mark of an earlier run.
void treeGroupList::markRunFailures(const NodeList& list, const std::vector<RunMark>& marks) {
    size_t index = 0;
    for (const GroupParams& group : list)
        for (const NodeParams& node : group.nodes) {
            const RunMark mark = index < marks.size() ? marks[index] : RunMark{};
            // Counted before the test for id 0, so that a skipped unit still uses up its mark and
            // the following ones stay in step.
            ++index;
            if (node.id == 0)
                continue;
            if (mark.reason.empty() && !mark.earlierTimes)
                failures_.erase(node.id);
            else
                failures_[node.id] = mark;
        }
    // The cells are filled from groups again, so results applied before this call appear together
    // with the new marks.
    updateTimeColumns();
}

std::string treeGroupList::runFailure(wxTreeListItem item) const {
    const NodeParams* unit = unitOfRow(item);
    if (!unit)
        return {};
    // The id comes from the row's copy, so this works until the row is deleted. Group rows and
    // units without a failure give an empty text.
    const auto failure = failures_.find(unit->id);
    return failure == failures_.end() ? std::string() : failure->second.reason;
}

wxString treeGroupList::shownText(wxTreeListItem item, unsigned column) const {
    const wxString text = GetItemText(item, column);
    return isTimeColumn(column) ? unquoted(text) : text;
}

void treeGroupList::onPointerMoved(wxMouseEvent& event) {
    // Lets the view go on with its own handling of the movement.
    event.Skip();
    showToolTipAt(wxGetMousePosition());
}

void treeGroupList::showToolTipAt(const wxPoint& screenPoint) {
    // The row under the pointer tells why it is marked.
    wxDataViewCtrl* view = GetDataView();
    wxDataViewItem item;
    wxDataViewColumn* column = nullptr;
    // HitTest() wants a point in the view's own coordinates. Away from the rows it gives no item,
    // which leads to the tip being removed below.
    view->HitTest(view->ScreenToClient(screenPoint), item, column);
    const std::string failure = item.IsOk() ? runFailure(rowOf(item)) : std::string();
    wxWindow* target = view->GetMainWindow();
    const wxString tip = fromNarrow(failure);
    if (tip.empty()) {
        if (target->GetToolTip())
            target->UnsetToolTip();
    } else if (target->GetToolTipText() != tip) {
        target->SetToolTip(tip);
    }
}

void treeGroupList::markAttention(std::set<std::pair<std::string, std::string>> units) {
    // The set is kept, so rows built later are marked too. Units are known here by name and
    // address, not by id, so those that share both are marked together.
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
        // The control owns the list from here on and deletes it.
        AssignImageList(images);
    }
    // Once there is a list, an unmarked row is given no image explicitly, which takes away a sign
    // set earlier. Without a list there is nothing to take away.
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
    // The type of the row's data tells units from groups, so a group row gives null. The pointer
    // leads to the row's own copy: it is valid until the row is deleted, and its time texts are
    // not renewed by applyCheckResults().
    const auto* data = dynamic_cast<const treeNodeData<NodeParams>*>(GetItemData(item));
    return data ? &data->value : nullptr;
}

NodeList treeGroupList::collectChecked() {
    // The copies handed out carry their ids, by which applyCheckResults() finds the records again.
    numberUnits();
    NodeList result;
    // Rows and records are walked side by side. Sorting changes only what the view shows, not the
    // order of siblings met here, so the pairs hold in a sorted tree too.
    wxTreeListItem groupRow = GetFirstChild(GetRootItem());
    for (const GroupParams& group : groups) {
        if (!groupRow.IsOk())
            break;
        // An undetermined group takes part with its ticked units only. A ticked group without
        // units is added as well, so a result that is not empty may still hold no unit.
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
    // Each result goes to the record it was collected from, and only the
    // check's texts: the login and password of a record stay its own.
    std::map<std::uint64_t, const NodeParams*> results;
    for (const GroupParams& group : list)
        for (const NodeParams& node : group.nodes)
            if (node.id != 0)
                results[node.id] = &node;
    for (GroupParams& group : groups)
        for (NodeParams& unit : group.nodes) {
            const auto result = results.find(unit.id);
            // Records that were not part of the check keep their earlier texts, and results whose
            // record has been deleted meanwhile find no taker.
            if (unit.id == 0 || result == results.end())
                continue;
            unit.unitTime = result->second->unitTime;
            unit.checkTime = result->second->checkTime;
            unit.timeDiff = result->second->timeDiff;
        }
}

// Rewrites the time cells in place, so ticks, open groups and the selection are not touched. The
// walk pairs rows and records by position, as collectChecked() does.
void treeGroupList::updateTimeColumns() {
    wxTreeListItem groupRow = GetFirstChild(GetRootItem());
    for (const GroupParams& group : groups) {
        if (!groupRow.IsOk())
            break;
        wxTreeListItem row = GetFirstChild(groupRow);
        for (const NodeParams& node : group.nodes) {
            if (!row.IsOk())
                break;
            showUnitTexts(row, node);
            row = GetNextSibling(row);
        }
        groupRow = GetNextSibling(groupRow);
    }
    Update();
}

bool treeGroupList::saveNodes() {
    // The refusal lasts until loadNodes() manages to read the file; until then changes live in
    // memory only.
    if (storeUnreadable_) {
        log().append(narrowFromUtf8("Список узлов не сохранён: файл ") + nodeStorePath() +
                     narrowFromUtf8(" не удалось прочитать, и перезапись потеряла бы узлы в нём\n"));
        return false;
    }
    return writeNodeStore(groups, log());
}

AddNodeResult treeGroupList::addNode(NodeParams node) {
    // A node filled in from an existing unit would otherwise bring that unit's id along, and with
    // it the unit's ticks and failures.
    node.id = 0; // a record of its own
    const AddNodeResult result = addHandEnteredNode(groups, node);
    switch (result) {
    case AddNodeResult::added:
        // Only groups has changed so far; the new unit gets its row with the next rebuildTree().
        numberUnits();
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
    return result;
}

void treeGroupList::checkAll(bool checked) {
    // Starting at the hidden root reaches all groups and their units in one call.
    CheckItemRecursively(GetRootItem(), checked ? wxCHK_CHECKED : wxCHK_UNCHECKED);
}

void treeGroupList::onItemChecked(wxTreeListEvent& event) {
    const wxTreeListItem item = event.GetItem();
    // The row and the moment are noted for onViewActivated(), which uses them to recognise a
    // double click on the box.
    lastToggled_ = item;
    toggledAt_ = std::chrono::steady_clock::now();
    const wxCheckBoxState state = GetCheckedState(item);
    if (isUnitRow(item)) {
        const wxTreeListItem group = GetItemParent(item);
        // The new state of the unit is the only one its group could share. If one of three ticked
        // units is cleared, the other two differ from it and the group becomes undetermined.
        CheckItem(group, AreAllChildrenInState(group, state) ? state : wxCHK_UNDETERMINED);
    } else {
        // A click on a group hands its state down to its units.
        CheckItemRecursively(item, state);
    }
}
