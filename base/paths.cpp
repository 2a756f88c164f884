#include "base/paths.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "base/narrow_text.h"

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
