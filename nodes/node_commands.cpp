// The main window's node commands: map import, adding and deleting units.
#include "ui/main_frame.h"

bool MainFrame::importMap() {
    return false;
}

void MainFrame::onAddNodes(wxCommandEvent&) {
}

void MainFrame::onDeleteNode(wxTreeListEvent&) {
}
