// The unattended run, started by the scheduled task.
#include "ui/main_frame.h"

void MainFrame::runUnattended() {
}
