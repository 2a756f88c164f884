/*
 * Builds the help frame around a web view and shows it only once the view exists, so a failure
 * never leaves an empty window behind.
 */
#include "ui/help_view.h"

#include <wx/webview.h>

wxFrame* createHelpWindow(const wxString& url) {
    auto* frame =
        new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8("Справка"), wxDefaultPosition, wxSize(800, 600));
    wxWebView* view = wxWebView::New(frame, wxID_ANY, url, wxDefaultPosition, wxDefaultSize,
                                     wxWebViewBackendDefault, 0, wxS("wxWebView"));
    if (!view) {
        frame->Destroy();
        return nullptr;
    }
    frame->Show();
    return frame;
}
