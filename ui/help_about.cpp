// The Help and About windows.
#include <filesystem>
#include <string>
#include <system_error>

#include <wx/frame.h>
#include <wx/msgdlg.h>

#include "base/narrow_text.h"
#include "base/paths.h"
#include "ui/help_window.h"
#include "ui/main_frame.h"

namespace {

wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}

/// True when a regular file is at the narrow path. A file system that cannot
/// tell (access refused, say) counts as "no file".
bool helpFileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(osPath(path), ec);
}

} // namespace

wxString helpPageUrl(const wxString& path) {
    // The path goes in as it stands (blanks and Cyrillic letters included; the
    // web engine encodes them itself), except for the three characters that
    // would end the path part of a URL or start an escape.
    wxString url = wxS("file://");
    if (!path.StartsWith(wxS("/")))
        url += wxS("/"); // a drive letter: file:///C:/...
    for (const wxUniChar c : path) {
        if (c == '%')
            url += wxS("%25");
        else if (c == '#')
            url += wxS("%23");
        else if (c == '?')
            url += wxS("%3F");
        else
            url += c;
    }
    return url;
}

void MainFrame::onAbout(wxCommandEvent&) {
    wxMessageDialog about(this, u8("Версия программы: ") + fromNarrow(version), u8("О программе"),
                          wxOK | wxCENTRE);
    // Below the version: where the licences are, in the program's folder.
    about.SetExtendedMessage(u8("CaldrisSync распространяется по лицензии MIT (файл LICENSE.txt в папке "
                                "программы). Лицензии библиотек, вошедших в программу, — в файле "
                                "THIRD-PARTY-NOTICES.txt там же."));
    about.ShowModal();
}

void MainFrame::onHelp(wxCommandEvent&) {
    const std::string path = appFolder() + "/info/help.html";
    if (!helpFileExists(path) || !openHelpWindow(helpPageUrl(fromNarrow(path))))
        logText->AppendText(u8("Не удалось открыть файл справки!\n"));
}
