/*
 * Appends lines to files and rotates them through Win32 handles. For both, openRegular is the
 * gate: it yields a handle only for a plain disk file, or fills the AppendFailure that callers
 * copy out when they fail. appendLines passes its handle to appendToLocked, which lets
 * mendLastLine inspect the tail through readAt, cuts the file with cutAt if needed and then
 * writes. The error numbers are Windows codes, not errno values.
 */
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
    // INVALID_FILE_ATTRIBUTES has every bit set, so it is ruled out first: otherwise a missing
    // file would count as not regular and could never be created.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotAFile) != 0) {
        failure.notRegular = true;
        return INVALID_HANDLE_VALUE;
    }
    // FILE_SHARE_DELETE lets rotatePrivateFile in another process rename the file while this
    // handle is open.
    HANDLE file =
        ::CreateFileA(target.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure.error = static_cast<int>(::GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    // The name may lead to something else since its attributes were read, so the object actually
    // opened is checked again.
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
    // Append access without FILE_WRITE_DATA makes the system put each write at the end of the
    // file.
    HANDLE file = openRegular(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, OPEN_ALWAYS, why);
    std::FILE* stream = nullptr;
    if (file != INVALID_HANDLE_VALUE) {
        // Ownership moves with each step: the descriptor takes over the handle, then the stream
        // takes over the descriptor. On failure only the latest owner is closed, since closing the
        // handle as well would close it twice.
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

bool rotatePrivateFile(const std::string& path, const std::string& oldPath, AppendFailure* failure) {
    AppendFailure why;
    HANDLE file = openRegular(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, why);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        if (::MoveFileExA(osPath(path).c_str(), osPath(oldPath).c_str(), MOVEFILE_REPLACE_EXISTING))
            return true;
        why.error = static_cast<int>(::GetLastError());
    }
    if (failure)
        *failure = why;
    return false;
}

namespace {

/// Reads up to `count` bytes at `offset`; the bytes read.
size_t readAt(HANDLE file, long long offset, char* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        OVERLAPPED at{};
        const unsigned long long position = static_cast<unsigned long long>(offset) + done;
        // The 64-bit position is split into two halves: 0x100001000 becomes Offset 0x1000 and
        // OffsetHigh 1.
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD n = 0;
        // An error and the end of the file both end the loop; the short count makes mendLastLine
        // leave the file as it is.
        if (!::ReadFile(file, buffer + done, static_cast<DWORD>(count - done), &n, &at) || n == 0)
            break;
        done += n;
    }
    return done;
}

bool cutAt(HANDLE file, long long size) {
    LARGE_INTEGER at{};
    at.QuadPart = size;
    return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

/// appendLines on the open file, while this writer holds it.
bool appendToLocked(HANDLE file, const std::string& header, const std::string& text, AppendFailure& failure) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size)) {
        failure.error = static_cast<int>(::GetLastError());
        return false;
    }
    const LineMend mend = mendLastLine(size.QuadPart, [file](long long offset, char* buffer, size_t count) {
        return readAt(file, offset, buffer, count);
    });
    if (mend.size < size.QuadPart && !cutAt(file, mend.size)) {
        failure.error = static_cast<int>(::GetLastError());
        return false;
    }
    // With "a\r\nbc" in the file, mend.size is 3: "bc" has been cut off and the text follows the
    // first line. With "a\r", endLine puts the missing line feed first. With only "bc", mend.size
    // is 0, so the header is written again.
    const std::string piece = (mend.endLine ? "\n" : "") + (mend.size == 0 ? header : std::string()) + text;
    LARGE_INTEGER end{};
    // readAt and cutAt move the file pointer, and with FILE_WRITE_DATA on this handle WriteFile
    // writes where the pointer stands.
    if (!::SetFilePointerEx(file, end, nullptr, FILE_END)) {
        failure.error = static_cast<int>(::GetLastError());
        return false;
    }
    const char* p = piece.data();
    size_t left = piece.size();
    while (left > 0) {
        // WriteFile counts in 32 bits, so a longer text goes in steps of at most 1 GiB: 2.5 GiB
        // takes writes of 1, 1 and 0.5.
        const DWORD chunk = left > 0x40000000 ? 0x40000000u : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!::WriteFile(file, p, chunk, &n, nullptr) || n == 0) {
            // Read before cutAt, whose own calls could replace the code.
            const DWORD error = ::GetLastError();
            failure.error = static_cast<int>(error ? error : ERROR_DISK_FULL);
            // Only if an earlier pass wrote something is there a piece to take back. Cutting to
            // mend.size also removes a line feed added for endLine.
            if (left < piece.size())
                cutAt(file, mend.size);
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

bool appendLines(const std::string& path, const std::string& header, const std::string& text,
                 AppendFailure* failure) {
    AppendFailure why;
    // Unlike openPrivateAppend, this needs read access to inspect the tail and FILE_WRITE_DATA to
    // cut it.
    HANDLE file = openRegular(
        path, FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, OPEN_ALWAYS, why);
    bool written = false;
    if (file != INVALID_HANDLE_VALUE) {
        // Writers take turns: a line another writer is still writing is never
        // taken for one left unended. The byte locked lies far beyond any
        // content, so that readers of the file are never stopped by it.
        OVERLAPPED turn{};
        turn.Offset = 0xfffffffeu;
        turn.OffsetHigh = 0x7fffffffu;
        // Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the other writer to finish.
        const bool locked = ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
        written = appendToLocked(file, header, text, why);
        if (locked)
            ::UnlockFileEx(file, 0, 1, 0, &turn);
        ::CloseHandle(file);
    }
    if (!written && failure)
        *failure = why;
    return written;
}

std::FILE* openRegularForReading(const std::string& path) {
    return std::fopen(osPath(path).c_str(), "rb");
}
