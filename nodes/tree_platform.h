#pragma once

// What the node tree does differently on each window toolkit: GTK's own tree
// view (tree_platform_gtk.cpp) and wxWidgets' generic data view, the one of
// Windows (tree_platform_msw.cpp).

class wxDataViewModel;
class wxTreeListCtrl;

/// Rows added to `tree` while a TreeRowBatch lives reach its view together,
/// when it ends. GTK's tree view looks for each new row's place among all
/// the rows of its group, so the rows of a group of thousands of units,
/// added one by one, took seconds; taken together, the view reads each row
/// once. The column the user sorted by stays the sort. (The tree view of
/// Windows looks at no row of a closed group: there it changes nothing.)
class TreeRowBatch {
public:
    explicit TreeRowBatch(wxTreeListCtrl& tree);
    ~TreeRowBatch();
    TreeRowBatch(const TreeRowBatch&) = delete;
    TreeRowBatch& operator=(const TreeRowBatch&) = delete;

private:
    wxTreeListCtrl& tree_;
    wxDataViewModel* rows_ = nullptr; // the tree's rows, while its view has none
    bool sorted_ = false;
    unsigned sortColumn_ = 0;
    bool ascending_ = true;
};

/// Makes Tab and Shift+Tab (with Ctrl too) move the keyboard focus from the
/// rows of `tree` on to the next or previous control, as GTK's tree view does
/// by itself. The generic data view of Windows takes Tab to move from cell to
/// cell, and a keyboard user could never leave the tree.
void letTabLeaveTree(wxTreeListCtrl& tree);
