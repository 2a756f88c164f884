#include "base/folder_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_append.h"
#include "base/paths.h"

LockStatus FolderLock::lockFile(const std::string& path, std::intptr_t& handle, AppendFailure& failure) {
    // Read only: a lock file another account made (it stays readable to
    // every account) is locked all the same. Without waiting on a named pipe,
    // and without following a link in the file's place.
    const int fd = ::open(osPath(path).c_str(),
                          O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        failure.notRegular = errno == ELOOP || errno == EISDIR || errno == ENXIO;
        failure.error = errno;
        return LockStatus::failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        failure.notRegular = true;
        ::close(fd);
        return LockStatus::failed;
    }
    // A lock of the open file: the system lets go of it when the program
    // ends, however it ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return LockStatus::heldElsewhere;
        failure.error = error;
        return LockStatus::failed;
    }
    handle = fd;
    return LockStatus::held;
}

void FolderLock::unlockFile(std::intptr_t handle) {
    ::close(static_cast<int>(handle));
}
