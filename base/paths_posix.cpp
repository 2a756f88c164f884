// Paths on POSIX: "/" between folders, file names as UTF-8. The program's
// own folder is taken as the bytes the system gives for it and handed back
// as they are: it is never decoded through the locale, which a start from
// cron may not have at all (the C locale cannot decode a Cyrillic name).
#include "base/paths.h"

#include <cerrno>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/string.h>

#include "base/narrow_text.h"

const char* const kPathSep = "/";

namespace {

/// The running executable's full path as the system's bytes; empty when the
/// system does not tell.
std::string executableBytes() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

/// The executable's folder: its bytes, and the same as narrow text.
struct OwnFolder {
    std::string bytes;
    std::string narrow;

    OwnFolder() {
        const std::string exe = executableBytes();
        const size_t slash = exe.rfind('/');
        if (!exe.empty() && exe[0] == '/' && slash != std::string::npos) {
            bytes = exe.substr(0, slash);
            narrow = narrowFromOsPath(bytes);
            return;
        }
        // No /proc: wxWidgets' own reading (through the locale).
        const wxFileName path(wxStandardPaths::Get().GetExecutablePath());
        narrow = toNarrow(path.GetPath(wxPATH_GET_VOLUME));
        bytes = narrowToUtf8(narrow);
    }
};

const OwnFolder& ownFolder() {
    static const OwnFolder folder;
    return folder;
}

/// Whether `path` is `folder` or lies below it.
bool startsWithFolder(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace

std::string executableFolder() {
    return ownFolder().narrow;
}

std::wstring executableFullPath() {
    const std::string exe = executableBytes();
    const wxString decoded = wxString::FromUTF8(exe.data(), exe.size());
    if (!exe.empty() && !decoded.empty())
        return decoded.ToStdWstring();
    const wxFileName path(wxStandardPaths::Get().GetExecutablePath());
    return path.GetFullPath().ToStdWstring();
}

std::string osPath(const std::string& narrowPath) {
    const OwnFolder& own = ownFolder();
    if (startsWithFolder(narrowPath, own.narrow))
        return own.bytes + narrowToUtf8(narrowPath.substr(own.narrow.size()));
    return narrowToUtf8(narrowPath);
}

std::string narrowFromOsPath(const std::string& osPathText) {
    const wxString decoded = wxString::FromUTF8(osPathText.data(), osPathText.size());
    if (!decoded.empty() || osPathText.empty())
        return toNarrow(decoded);
    // Not UTF-8: shown as far as it is ASCII.
    std::string shown;
    for (const char c : osPathText)
        shown += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    return shown;
}
