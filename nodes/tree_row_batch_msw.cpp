#include "nodes/tree_row_batch.h"

// The generic tree view places a new row only when its group is open, and a
// batch's rows go into groups that are new, so closed.

TreeRowBatch::TreeRowBatch(wxTreeListCtrl& tree) : tree_(tree) {
}

TreeRowBatch::~TreeRowBatch() = default;
