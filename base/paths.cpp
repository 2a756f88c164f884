#include "base/paths.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "base/narrow_text.h"

#ifdef _WIN32
const char* const kPathSep = "\\";
#else
const char* const kPathSep = "/";
#endif

namespace {
std::string& folderOverride() {
    static std::string folder;
    return folder;
}
} // namespace

std::string appFolder() {
    if (!folderOverride().empty())
        return folderOverride();
    const wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    return toNarrow(exe.GetPath(wxPATH_GET_VOLUME));
}

void overrideAppFolder(const std::string& folder) {
    folderOverride() = folder;
}

std::string dataFolder() {
    return appFolder() + kPathSep + "data";
}

std::string osPath(const std::string& narrowPath) {
#ifdef _WIN32
    return narrowPath;
#else
    return narrowToUtf8(narrowPath);
#endif
}
