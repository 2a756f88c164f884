#include "base/file_append.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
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
    if (::fstat(fd, &st) != 0) {
        failure.error = errno;
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        // A named pipe that a reader holds open, or a device.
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

bool rotatePrivateFile(const std::string& path, const std::string& oldPath, AppendFailure* failure) {
    AppendFailure why;
    const int fd = openRegular(path, O_RDONLY, why);
    if (fd < 0) {
        if (failure)
            *failure = why;
        return false;
    }
    // The file is renamed while it is open: the name it had is the file checked.
    const bool moved = std::rename(osPath(path).c_str(), osPath(oldPath).c_str()) == 0;
    if (!moved && failure)
        failure->error = errno;
    ::close(fd);
    return moved;
}

namespace {

/// Reads up to `count` bytes at `offset`; the bytes read.
size_t readAt(int fd, long long offset, char* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

/// appendLines on the open file, while this writer holds it.
bool appendToLocked(int fd, const std::string& header, const std::string& text, AppendFailure& failure) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failure.error = errno;
        return false;
    }
    const LineMend mend = mendLastLine(st.st_size, [fd](long long offset, char* buffer, size_t count) {
        return readAt(fd, offset, buffer, count);
    });
    if (mend.size < st.st_size && ::ftruncate(fd, static_cast<off_t>(mend.size)) != 0) {
        failure.error = errno;
        return false;
    }
    const std::string piece = (mend.endLine ? "\n" : "") + (mend.size == 0 ? header : std::string()) + text;
    const char* p = piece.data();
    size_t left = piece.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure.error = n < 0 ? errno : ENOSPC;
            if (left < piece.size())
                (void)::ftruncate(fd, static_cast<off_t>(mend.size));
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool appendLines(const std::string& path, const std::string& header, const std::string& text,
                 AppendFailure* failure) {
    AppendFailure why;
    const int fd = openRegular(path, O_RDWR | O_APPEND | O_CREAT, why);
    bool written = false;
    if (fd >= 0) {
        // Writers take turns: a line another writer is still writing is never
        // taken for one left unended.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        written = appendToLocked(fd, header, text, why);
        ::close(fd);
    }
    if (!written && failure)
        *failure = why;
    return written;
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
