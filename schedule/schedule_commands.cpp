// The main window's settings and start-time commands.
#include "ui/main_frame.h"

void MainFrame::loadSettings() {
}

void MainFrame::onSetStartTime(wxCommandEvent&) {
}

void MainFrame::onResetSettings(wxCommandEvent&) {
}
