// The help module of the Linux program (caldrissync-help.so beside the
// executable): the help window with its web view, loaded on demand by
// help_window_gtk.cpp.
#include "ui/help_view.h"

extern "C" __attribute__((visibility("default"))) wxFrame* caldrisCreateHelpWindow(const wxString& url) {
    return createHelpWindow(url);
}
