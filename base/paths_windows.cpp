// Paths on Windows: "\" between folders; the narrow text is the ANSI code
// page's (Windows-1251), which the file functions take as it stands.
#include "base/paths.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "base/narrow_text.h"

const char* const kPathSep = "\\";

std::string executableFolder() {
    const wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    return toNarrow(exe.GetPath(wxPATH_GET_VOLUME));
}

std::wstring executableFullPath() {
    const wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    return exe.GetFullPath().ToStdWstring();
}

std::string osPath(const std::string& narrowPath) {
    return narrowPath;
}

std::string narrowFromOsPath(const std::string& osPathText) {
    return osPathText;
}
