#include "base/file_append.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_read.h"
#include "base/narrow_text.h"
#include "base/paths.h"

namespace {

/// Opens `path` without following a link in its place and without waiting
/// on a named pipe; -1 (with `failure` set) for anything but a regular file.
int openRegular(const std::string& path, int flags, AppendFailure& failure) {
    const int fd = ::open(osPath(path).c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A link in the file's place: ELOOP (O_NOFOLLOW).
        failure.notRegular = errno == ELOOP || errno == EISDIR || errno == ENXIO;
        failure.error = errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        failure.notRegular = true;
        ::close(fd);
        return -1;
    }
    // Only this user may read it, also when an older version made it readable.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
        ::fchmod(fd, st.st_mode & 0700);
    return fd;
}

} // namespace

std::FILE* openPrivateAppend(const std::string& path, AppendFailure* failure) {
    AppendFailure why;
    const int fd = openRegular(path, O_WRONLY | O_APPEND | O_CREAT, why);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "ab");
    if (fd >= 0 && !file) {
        why.error = errno;
        ::close(fd);
    }
    if (!file && failure)
        *failure = why;
    return file;
}

std::string appendFailureText(const AppendFailure& failure) {
    if (failure.notRegular)
        return narrowFromUtf8("это не обычный файл (ссылка, папка или устройство)");
    return systemErrorText(failure.error);
}

bool rotatePrivateFile(const std::string& path, const std::string& oldPath) {
    AppendFailure why;
    const int fd = openRegular(path, O_RDONLY, why);
    if (fd < 0)
        return false;
    // The file is renamed while it is open: the name it had is the file checked.
    const bool moved = std::rename(osPath(path).c_str(), osPath(oldPath).c_str()) == 0;
    ::close(fd);
    return moved;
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
    const int fd = ::open(osPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    std::FILE* file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fdopen(fd, "rb") : nullptr;
    if (!file)
        ::close(fd);
    return file;
}
