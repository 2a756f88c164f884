#include "base/folder_lock.h"

#include <windows.h>

#include "base/file_append.h"
#include "base/paths.h"

namespace {

constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

} // namespace

LockStatus FolderLock::lockFile(const std::string& path, std::intptr_t& handle, AppendFailure& failure) {
    const std::string target = osPath(path);
    const DWORD attributes = ::GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotAFile) != 0) {
        failure.notRegular = true;
        return LockStatus::failed;
    }
    // Read access is enough to lock; every other opener (a backup, a virus
    // scanner) is let in, only the lock is exclusive. A link in the file's
    // place is opened as itself, and refused below.
    HANDLE file =
        ::CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure.error = static_cast<int>(::GetLastError());
        return LockStatus::failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & kNotAFile) != 0) {
        failure.notRegular = true;
        ::CloseHandle(file);
        return LockStatus::failed;
    }
    // A lock of the open file's first byte: the system lets go of it when
    // the handle closes, also when the program ends in any other way.
    OVERLAPPED at{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION)
            return LockStatus::heldElsewhere;
        failure.error = static_cast<int>(error);
        return LockStatus::failed;
    }
    handle = reinterpret_cast<std::intptr_t>(file);
    return LockStatus::held;
}

void FolderLock::unlockFile(std::intptr_t handle) {
    // Let go at once: a lock left to the closing handle may outlive it a while.
    OVERLAPPED at{};
    ::UnlockFileEx(reinterpret_cast<HANDLE>(handle), 0, 1, 0, &at);
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}
