#pragma once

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
