// Paths on Windows: "\" between folders; the narrow text is the ANSI code
// page's (Windows-1251), which the file functions take as it stands.
#include "base/paths.h"

const char* const kPathSep = "\\";

std::string osPath(const std::string& narrowPath) {
    return narrowPath;
}

std::string narrowFromOsPath(const std::string& osPathText) {
    return osPathText;
}
