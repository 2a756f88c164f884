#include "base/file_append.h"

#include <cerrno>

#include <io.h>

#include "base/paths.h"

// The file takes the access rights of its folder.
std::FILE* openPrivateAppend(const std::string& path) {
    return std::fopen(osPath(path).c_str(), "ab");
}

long long openFileSize(std::FILE* file) {
    if (std::fflush(file) != 0)
        return -1;
    return _filelengthi64(_fileno(file));
}

bool appendWhole(std::FILE* file, const std::string& text, int* error) {
    // Past the stream's buffer, straight to the file: a piece the disk did
    // not take must not follow later from the buffer.
    const long long before = openFileSize(file);
    const int fd = _fileno(file);
    const char* p = text.data();
    size_t left = text.size();
    int failure = before < 0 ? errno : 0;
    while (failure == 0 && left > 0) {
        const unsigned chunk = left > 0x40000000 ? 0x40000000u : static_cast<unsigned>(left);
        const int n = _write(fd, p, chunk);
        if (n <= 0) {
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (failure == 0)
        return true;
    if (before >= 0 && left < text.size())
        _chsize_s(fd, before);
    if (error)
        *error = failure;
    return false;
}

std::FILE* openRegularForReading(const std::string& path) {
    return std::fopen(osPath(path).c_str(), "rb");
}
