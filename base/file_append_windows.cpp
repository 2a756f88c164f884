#include "base/file_append.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include "base/file_read.h"
#include "base/narrow_text.h"
#include "base/paths.h"

namespace {

constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

/// Whether the open handle is a plain file on a disk: no folder, no link or
/// junction (a reparse point, opened as itself), no device or pipe.
bool regularFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & kNotAFile) == 0;
}

/// Opens `path` as itself (a link in its place is not followed); an invalid
/// handle, with `failure` set, for anything but a regular file.
HANDLE openRegular(const std::string& path, DWORD access, DWORD disposition, AppendFailure& failure) {
    const std::string target = osPath(path);
    const DWORD attributes = ::GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotAFile) != 0) {
        failure.notRegular = true;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file =
        ::CreateFileA(target.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure.error = static_cast<int>(::GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    if (!regularFile(file)) {
        failure.notRegular = true;
        ::CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

} // namespace

// The file takes the access rights of its folder.
std::FILE* openPrivateAppend(const std::string& path, AppendFailure* failure) {
    AppendFailure why;
    HANDLE file = openRegular(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, OPEN_ALWAYS, why);
    std::FILE* stream = nullptr;
    if (file != INVALID_HANDLE_VALUE) {
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            why.error = static_cast<int>(ERROR_TOO_MANY_OPEN_FILES);
            ::CloseHandle(file);
        } else {
            stream = ::_fdopen(fd, "ab");
            if (!stream) {
                why.error = static_cast<int>(ERROR_TOO_MANY_OPEN_FILES);
                ::_close(fd);
            }
        }
    }
    if (!stream && failure)
        *failure = why;
    return stream;
}

std::string appendFailureText(const AppendFailure& failure) {
    if (failure.notRegular)
        return narrowFromUtf8("это не обычный файл (ссылка, папка или устройство)");
    return systemErrorText(failure.error);
}

bool rotatePrivateFile(const std::string& path, const std::string& oldPath) {
    AppendFailure why;
    HANDLE file = openRegular(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, why);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(file);
    return ::MoveFileExA(osPath(path).c_str(), osPath(oldPath).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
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
