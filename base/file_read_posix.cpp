#include "base/file_read.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/log.h>
#include <wx/string.h>

#include "base/narrow_text.h"

FileRead readOsFile(const char* osPath, std::string& bytes, size_t limit) {
    bytes.clear();
    // Without blocking: a named pipe in the file's place would wait for a
    // writer forever.
    const int fd = ::open(osPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        const bool missing = error == ENOENT || error == ENOTDIR;
        return {missing ? ReadStatus::missing : ReadStatus::failed, error};
    }
    FileRead result{ReadStatus::ok, 0};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result = {ReadStatus::failed, errno};
    } else if (!S_ISREG(st.st_mode)) {
        result = {ReadStatus::notRegular, 0};
    } else if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit) {
        result = {ReadStatus::tooLarge, 0};
    } else {
        bytes.reserve(static_cast<size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = {ReadStatus::failed, errno};
                break;
            }
            if (n == 0)
                break;
            // The file may grow while it is read.
            if (bytes.size() + static_cast<size_t>(n) > limit) {
                result = {ReadStatus::tooLarge, 0};
                break;
            }
            bytes.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (!result.ok()) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return result;
}

FileRead readChosenFile(const std::wstring& path, std::string& bytes, size_t limit) {
    // File names on Linux are UTF-8 whatever the process's locale.
    return readOsFile(wxString(path).utf8_str(), bytes, limit);
}

std::string systemErrorText(int error) {
    // In the language and encoding of the user's locale, which the window
    // toolkit sets: converted from it, never taken as narrow text.
    return toNarrow(wxSysErrorMsgStr(static_cast<unsigned long>(error)));
}
