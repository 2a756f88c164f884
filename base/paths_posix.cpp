// Paths on POSIX: "/" between folders, file names as UTF-8.
#include "base/paths.h"

#include <wx/string.h>

#include "base/narrow_text.h"

const char* const kPathSep = "/";

std::string osPath(const std::string& narrowPath) {
    return narrowToUtf8(narrowPath);
}

std::string narrowFromOsPath(const std::string& osPathText) {
    return toNarrow(wxString::FromUTF8(osPathText.c_str()));
}
