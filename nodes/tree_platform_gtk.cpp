#include "nodes/tree_platform.h"

#include <wx/dataview.h>
#include <wx/treelist.h>

TreeRowBatch::TreeRowBatch(wxTreeListCtrl& tree) : tree_(tree) {
    wxDataViewCtrl* view = tree.GetDataView();
    rows_ = view ? view->GetModel() : nullptr;
    if (!rows_)
        return;
    sorted_ = tree.GetSortColumn(&sortColumn_, &ascending_);
    // The tree holds the rows too; the view lets go of them, and with them
    // of its own copy of their order, until the batch ends.
    rows_->IncRef();
    view->AssociateModel(nullptr);
}

TreeRowBatch::~TreeRowBatch() {
    if (!rows_)
        return;
    tree_.GetDataView()->AssociateModel(rows_);
    rows_->DecRef();
    if (sorted_) {
        tree_.SetSortColumn(sortColumn_, ascending_);
        rows_->Resort();
    }
}

// GTK's tree view leaves the tree with Tab by itself.
void letTabLeaveTree(wxTreeListCtrl&) {
}
