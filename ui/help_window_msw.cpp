// The Windows program is linked statically, the web view included: the help
// window is made in place.
#include "ui/help_view.h"
#include "ui/help_window.h"

wxFrame* openHelpWindow(const wxString& url) {
    return createHelpWindow(url);
}
