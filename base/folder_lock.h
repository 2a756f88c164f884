#pragma once

#include <cstdint>
#include <string>

struct AppendFailure;

/// Name of the lock file a folder's lock is held on: one in the folder itself,
/// so every path to the folder, from any account or home folder, finds the
/// same lock. The file stays when the lock is let go; only the lock on it
/// ends, also when the program ends in any other way.
extern const char* const kFolderLockName; // "window.lock"

/// What taking a folder's lock found.
enum class LockStatus {
    held,          ///< this object holds it now
    heldElsewhere, ///< another holder has it (another program, or another object)
    failed,        ///< no lock could be made: problem() says why
};

/// The lock of one folder, held while the object lives (or until release).
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    /// Takes the lock of `folder` (narrow text), making the folder when it
    /// is missing. Only a regular file in the lock file's place is locked:
    /// a link there is not followed, and a folder, named pipe or device fails.
    LockStatus take(const std::string& folder);
    /// Lets go of the lock.
    void release();
    /// Why the last take() failed, as narrow text: the lock file's path and
    /// the reason; empty otherwise.
    const std::string& problem() const { return problem_; }

private:
    // What differs between the platforms: locking the file at `path` (kept
    // open in `handle`), and letting go of it.
    static LockStatus lockFile(const std::string& path, std::intptr_t& handle, AppendFailure& failure);
    static void unlockFile(std::intptr_t handle);

    std::intptr_t handle_ = -1; // the locked file while held
    std::string problem_;
};
