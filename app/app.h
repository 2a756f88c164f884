#pragma once

#include <wx/app.h>

/// The application: shows the main window, then either runs the event loop
/// or, when started with any argument, the unattended run.
class App final : public wxApp {
public:
    bool OnInit() override;
};

wxDECLARE_APP(App);

/// Exit status of a window started on a data folder that another window of
/// the program has open: it says so and ends.
constexpr int kSecondWindowExitStatus = 1;

/// Whether this start was refused as a second window on the same data folder.
bool refusedAsSecondWindow();

/// Lets go of the data folder, once the window is closed.
void releaseDataFolder();
