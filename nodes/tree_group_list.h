#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <wx/clntdata.h>
#include <wx/dataview.h>
#include <wx/treelist.h>

#include "base/log_sink.h"
#include "nodes/node_list.h"
#include "nodes/node_params.h"

/// Client data of one tree row: a group's or a unit's record as it was when
/// the row was built.
template <typename T> class treeNodeData final : public wxClientData {
public:
    explicit treeNodeData(const T& value) : value(value) {}
    T value;
};

/// What the tree shows of a unit after a run: why something went wrong with
/// it (narrow text; empty when nothing did), and whether its time columns
/// still show what an earlier check found (the run did not read its time).
struct RunMark {
    std::string reason;
    bool earlierTimes = false;
};

/// Orders the rows of a column by what the column shows: the two time
/// columns by the instant, "Разница" by the size of the difference, the
/// others by their text.
class TreeColumnOrder final : public wxTreeListItemComparator {
public:
    int Compare(wxTreeListCtrl* treelist, unsigned column, wxTreeListItem first,
                wxTreeListItem second) override;
};

/// The node tree: one row per group, one per unit below it, a three-state
/// check box on every row and five columns. It owns the node list `groups`;
/// the rows mirror it exactly, in the order rows were appended (sorting by a
/// column changes only the display). Every unit record it holds carries an id
/// of its own (NodeParams::id), which copies keep.
class treeGroupList final : public wxTreeListCtrl {
public:
    explicit treeGroupList(wxWindow* parent);

    /// Where the tree reports what reading and saving the node store found
    /// (the log pane). What it reported before goes there at once, unless
    /// `withEarlier` is false (someone else says it).
    void setLog(LogSink& log, bool withEarlier = true);

    /// Replaces `groups` with the node store file's list and rebuilds the
    /// rows: every box unchecked, every group closed, no run marks.
    void loadNodes();
    /// Rebuilds the rows from `groups` after units were added or deleted: the
    /// units that stay keep their ticks, their run marks and their open groups.
    void rebuildTree();
    /// The ticked units, grouped: every group whose box is checked or
    /// undetermined, with copies of its ticked units only.
    NodeList collectChecked();
    /// Writes the results of a time check (the three time texts) of the units
    /// of a checked-node list into the records they were collected from, found
    /// by their id: a record of the same name or address is never touched,
    /// and nothing else of a record changes. With an empty list shows "Не было
    /// выбрано узлов!" instead.
    void applyCheckResults(NodeList list);
    /// Shows each unit's time texts from `groups` in columns 2 to 4.
    void updateTimeColumns();
    /// Writes `groups` to the node store file, unless the file could not be
    /// read when the list was last loaded: the units it holds are not in
    /// `groups` then, and writing would lose them. A save that did not
    /// happen is reported to the log with its reason; returns whether the
    /// file now holds `groups`.
    bool saveNodes();
    /// Adds a hand-entered unit to the group "Добавленные узлы"; a refusal is
    /// shown in its message box. Returns what became of it.
    AddNodeResult addNode(NodeParams node);

    /// Ticks (`checked`) or clears every box.
    void checkAll(bool checked);

    /// Marks the rows of the units of `list` (a checked-node list) with what
    /// the run just made found of each: `marks[i]` for the i-th unit in list
    /// order. A row whose times are an earlier check's shows them in grey;
    /// the reason is the row's tooltip. The stored records do not change.
    void markRunFailures(const NodeList& list, const std::vector<RunMark>& marks);
    /// The reason the unit of `item` is marked with (narrow text); empty for
    /// an unmarked row and a group row.
    std::string runFailure(wxTreeListItem item) const;
    /// The text a cell shows, as a user reads it (without the marks).
    wxString shownText(wxTreeListItem item, unsigned column) const;

    /// Whether `item` is a unit row (its client data holds a NodeParams).
    bool isUnitRow(wxTreeListItem item) const;
    /// The unit record a unit row was built from; null for a group row.
    const NodeParams* unitOfRow(wxTreeListItem item) const;
    /// Marks the units that need the technician's attention (by name and
    /// address) with a warning sign in their row; the other rows have no
    /// sign. The marks outlast rebuilds of the rows.
    void markAttention(std::set<std::pair<std::string, std::string>> units);
    /// Whether a row carries that mark.
    bool markedForAttention(wxTreeListItem item) const;

    /// Whether the node store file could not be read when the list was last loaded.
    bool storeUnreadable() const { return storeUnreadable_; }

    NodeList groups;

private:
    void buildRows();
    void numberUnits();
    void showUnitTexts(wxTreeListItem row, const NodeParams& node);
    void showRunMark(wxTreeListItem row, const NodeParams& node);
    void showToolTipAt(const wxPoint& screenPoint);
    void markRow(wxTreeListItem row, const NodeParams& node);
    std::set<std::pair<std::string, std::string>> attention_; // name and address of flagged units
    LogSink& log();
    void onItemChecked(wxTreeListEvent& event);
    void onViewKeyDown(wxKeyEvent& event);
    void onViewActivated(wxDataViewEvent& event);
    void onPointerMoved(wxMouseEvent& event);

    bool storeUnreadable_ = false;
    LogSink* log_ = nullptr;
    StringLogSink pending_; // reports made before setLog
    TreeColumnOrder order_;
    std::uint64_t lastId_ = 0;
    std::map<std::uint64_t, RunMark> failures_; // run marks by unit id
    // The last box the user clicked and when: a double click on a box only
    // toggles it, and does not activate (delete) the row.
    wxTreeListItem lastToggled_;
    std::chrono::steady_clock::time_point toggledAt_;
    bool activatingByKey_ = false;
};
