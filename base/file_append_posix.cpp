#include "base/file_append.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/paths.h"

namespace {

/// A stream on `fd` when it is a regular file; closes it otherwise.
std::FILE* regularStream(int fd, const char* mode, struct stat& st) {
    if (fd < 0)
        return nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, mode);
    if (!file)
        ::close(fd);
    return file;
}

} // namespace

std::FILE* openPrivateAppend(const std::string& path) {
    const int fd =
        ::open(osPath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    struct stat st {};
    std::FILE* file = regularStream(fd, "ab", st);
    if (file && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
        ::fchmod(::fileno(file), st.st_mode & 0700);
    return file;
}

long long openFileSize(std::FILE* file) {
    if (std::fflush(file) != 0)
        return -1;
    struct stat st {};
    return ::fstat(::fileno(file), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool appendWhole(std::FILE* file, const std::string& text, int* error) {
    // Past the stream's buffer, straight to the file: a piece the disk did
    // not take must not follow later from the buffer.
    const long long before = openFileSize(file);
    const int fd = ::fileno(file);
    const char* p = text.data();
    size_t left = text.size();
    int failure = before < 0 ? errno : 0;
    while (failure == 0 && left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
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
        (void)::ftruncate(fd, static_cast<off_t>(before));
    if (error)
        *error = failure;
    return false;
}

std::FILE* openRegularForReading(const std::string& path) {
    struct stat st {};
    return regularStream(::open(osPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), "rb",
                         st);
}
