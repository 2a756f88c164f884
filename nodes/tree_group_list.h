#pragma once

#include <set>
#include <string>
#include <utility>

#include <wx/clntdata.h>
#include <wx/treelist.h>

#include "base/log_sink.h"
#include "nodes/node_params.h"

/// Client data of one tree row: a group's or a unit's record as it was when
/// the row was built.
template <typename T> class treeNodeData final : public wxClientData {
public:
    explicit treeNodeData(const T& value) : value(value) {}
    T value;
};

/// The node tree: one row per group, one per unit below it, a three-state
/// check box on every row and five columns. It owns the node list `groups`;
/// the rows mirror it exactly, in the order rows were appended (sorting by a
/// column changes only the display).
class treeGroupList final : public wxTreeListCtrl {
public:
    explicit treeGroupList(wxWindow* parent);

    /// Where the tree reports what reading and saving the node store found
    /// (the log pane). What it reported before goes there at once.
    void setLog(LogSink& log);

    /// Replaces `groups` with the node store file's list and rebuilds the rows.
    void loadNodes();
    /// Rebuilds the rows from `groups`; every box ends unchecked.
    void rebuildTree();
    /// The ticked units, grouped: every group whose box is checked or
    /// undetermined, with copies of its ticked units only.
    NodeList collectChecked();
    /// Writes the units of a checked-node list back into `groups`, each onto
    /// the unit of the same name and address; with an empty list shows
    /// "Не было выбрано узлов!" instead.
    void applyCheckResults(NodeList list);
    /// Shows each unit's time texts from `groups` in columns 2 to 4.
    void updateTimeColumns();
    /// Writes `groups` to the node store file, unless the file could not be
    /// read when the list was last loaded: the units it holds are not in
    /// `groups` then, and writing would lose them. A save that did not
    /// happen is reported to the log with its reason; returns whether the
    /// file now holds `groups`.
    bool saveNodes();
    /// Adds a hand-entered unit to the group "Добавленные узлы".
    void addNode(NodeParams node);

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
    void markRow(wxTreeListItem row, const NodeParams& node);
    std::set<std::pair<std::string, std::string>> attention_; // name and address of flagged units
    LogSink& log();
    bool storeUnreadable_ = false;
    LogSink* log_ = nullptr;
    StringLogSink pending_; // reports made before setLog
    void onItemChecked(wxTreeListEvent& event);
    void onViewKeyDown(wxKeyEvent& event);
};
