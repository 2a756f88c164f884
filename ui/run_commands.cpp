// The Synchronize and Check commands and the summary notification.
#include "ui/main_frame.h"

bool MainFrame::checkNodeStore() {
    return true;
}

void MainFrame::onSynchronize(wxCommandEvent&) {
}

void MainFrame::onCheck(wxCommandEvent&) {
}

void MainFrame::showSyncSummary(int /*total*/, int /*succeeded*/) {
}
