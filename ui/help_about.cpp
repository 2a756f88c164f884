// The Help and About windows.
#include "ui/main_frame.h"

void MainFrame::onAbout(wxCommandEvent&) {
}

void MainFrame::onHelp(wxCommandEvent&) {
}
