/*
 * Holds the platform-independent half of the folder lock: it prepares the folder, the lock file's
 * path and the problem text, and leaves the locking to lockFile and unlockFile.
 */
#include "base/folder_lock.h"

#include <filesystem>
#include <system_error>

#include "base/file_append.h"
#include "base/paths.h"

const char* const kFolderLockName = "window.lock";

LockStatus FolderLock::take(const std::string& folder) {
    // Without this, taking the same folder again would meet this object's own lock and report
    // heldElsewhere.
    release();
    problem_.clear();
    // A folder that cannot be made shows in the lock file's error.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(osPath(folder)), ignored);
    const std::string path = folder + kPathSep + kFolderLockName;
    AppendFailure failure;
    const LockStatus status = lockFile(path, handle_, failure);
    if (status == LockStatus::failed)
        problem_ = path + ": " + appendFailureText(failure);
    return status;
}

void FolderLock::release() {
    // -1 means nothing is held, so repeated calls do no harm.
    if (handle_ != -1)
        unlockFile(handle_);
    handle_ = -1;
}
