/*
 * Answers the program's own folder and the data folder below it; an empty override means the
 * executable's folder.
 */
#include "base/paths.h"

namespace {
std::string& folderOverride() {
    static std::string folder;
    return folder;
}
} // namespace

std::string appFolder() {
    if (!folderOverride().empty())
        return folderOverride();
    return executableFolder();
}

void overrideAppFolder(const std::string& folder) {
    folderOverride() = folder;
}

std::string dataFolder() {
    return appFolder() + kPathSep + "data";
}
