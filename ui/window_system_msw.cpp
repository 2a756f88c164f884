#include "ui/window_system.h"

#include <wx/frame.h>
#include <wx/toplevel.h>

// Windows lays a frame out in its own size from the start, places it where it
// was asked to, and gives a disabled window no close request (the closing
// of a run's progress dialog cancels the run).

void holdMenuBarUntilSized(wxFrame*) {
}

void showWherePlaced(wxTopLevelWindow* window) {
    window->Show();
}

void onCloseWhileDisabled(wxTopLevelWindow*, std::function<bool()>) {
}
