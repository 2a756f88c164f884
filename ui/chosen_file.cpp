#include "ui/chosen_file.h"

#include <wx/datetime.h>
#include <wx/file.h>
#include <wx/log.h>

bool writeChosenFile(const wxString& path, const std::string& bytes, wxString& reason) {
    // The failure is told by the caller, in its own words, not by wx's log window.
    const wxLogNull quiet;
    wxTempFile file;
    bool ok = file.Open(path);
    if (ok)
        ok = file.Write(bytes.data(), bytes.size());
    if (ok)
        ok = file.Commit();
    // What was written of a failed file goes with the object.
    if (!ok)
        reason = wxSysErrorMsgStr(wxSysErrorCode());
    return ok;
}

wxString todayText() {
    return wxDateTime::Now().Format(wxS("%Y-%m-%d"));
}
