#pragma once

#include <wx/app.h>

/// The application: shows the main window, then either runs the event loop
/// or, when started with any argument, the unattended run.
class App final : public wxApp {
public:
    bool OnInit() override;
};

wxDECLARE_APP(App);
