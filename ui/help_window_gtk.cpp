// On Linux the web view (WebKit, JavaScriptCore and what they need: most of
// a start's loading time and memory) lives in a module beside the
// executable, loaded the first time Help is opened, so that a start, the
// unattended run and --version do without it.
#include <wx/dynlib.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include "ui/help_window.h"

namespace {

using CreateHelpWindow = wxFrame* (*)(const wxString&);

// The module's window maker; null while the module cannot be loaded (it is
// tried again at the next Help).
CreateHelpWindow helpModule() {
    static CreateHelpWindow create = nullptr;
    if (create)
        return create;
    const wxString path = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath() + wxS("/") +
                          wxString::FromUTF8(kHelpModuleName);
    const wxLogNull quiet; // a module that cannot be loaded is said in the log pane, not in a message box
    wxDynamicLibrary module(path, wxDL_NOW);
    if (!module.IsLoaded())
        return nullptr;
    void* symbol = module.GetSymbol(wxS("caldrisCreateHelpWindow"));
    if (!symbol)
        return nullptr;
    module.Detach(); // stays loaded: the windows it makes live on
    create = reinterpret_cast<CreateHelpWindow>(symbol);
    return create;
}

} // namespace

wxFrame* openHelpWindow(const wxString& url) {
    const CreateHelpWindow create = helpModule();
    return create ? create(url) : nullptr;
}
