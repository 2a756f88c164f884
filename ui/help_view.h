#pragma once

#include <wx/frame.h>
#include <wx/string.h>

/// A parentless 800 x 600 frame "Справка", shown, whose only child, a web
/// view, loads `url`. Null, with nothing left open, when no web view can be
/// made. The one place the web view library is used: on Linux it is built
/// into the help module (see help_window.h), on Windows into the program.
wxFrame* createHelpWindow(const wxString& url);
