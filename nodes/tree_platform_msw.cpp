#include "nodes/tree_platform.h"

#include <wx/dataview.h>
#include <wx/treelist.h>

// The generic tree view places a new row only when its group is open, and a
// batch's rows go into groups that are new, so closed.

TreeRowBatch::TreeRowBatch(wxTreeListCtrl& tree) : tree_(tree) {
}

TreeRowBatch::~TreeRowBatch() = default;

void letTabLeaveTree(wxTreeListCtrl& tree) {
    tree.GetDataView()->GetMainWindow()->Bind(wxEVT_CHAR_HOOK, [&tree](wxKeyEvent& event) {
        if (event.GetKeyCode() != WXK_TAB || event.AltDown()) {
            event.Skip();
            return;
        }
        int flags = wxNavigationKeyEvent::FromTab;
        flags |= event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward;
        tree.Navigate(flags);
    });
}
