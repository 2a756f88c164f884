/*
 * Saves a file by writing a temporary beside it and renaming that over the target, and clears away
 * temporaries that stopped saves left. The two sides meet in an flock: replaceFile takes it on its
 * temporary, and removeStaleTempFiles deletes only a file it can lock itself.
 */
#include "base/file_replace.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/paths.h"

namespace {

constexpr int kStaleSeconds = 60;

// write() may take fewer bytes than asked, so pointer and count advance by what was taken. On
// false, errno holds the reason for the caller; empty content succeeds without a call.
bool writeAll(int fd, const std::string& content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The rename changes the folder, so the folder is synced too. This is best effort: a failure is
// not reported, as the new content is already in place.
void syncFolderOf(const std::string& file) {
    const std::string::size_type slash = file.find_last_of('/');
    // The slash is kept so that /a gives / and not an empty path.
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool replaceFile(const std::string& path, const std::string& content, unsigned mode, int* error) {
    const std::string target = osPath(path);
    // mkostemps creates the file with O_CREAT | O_EXCL: never through a link,
    // never into a file that is there already.
    std::string temp = target + ".XXXXXX.tmp";
    // The 4 is the length of .tmp, which follows the six X that mkostemps replaces. It writes the
    // chosen name into temp itself.
    const int fd = ::mkostemps(temp.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return false;
    }
    // Held until the file is renamed or removed: start-up leaves a temporary
    // file alone while a save is writing it.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // Content must be on disk before the rename, or a power cut could leave the target's name on a
    // file without it. The chain stops at the first failure, whose errno is read next.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok)
        ::unlink(temp.c_str());
    // The content is on disk (fsync) before the rename; closing changes nothing.
    ::close(fd);
    if (!ok) {
        if (error)
            *error = failure;
        return false;
    }
    syncFolderOf(target);
    return true;
}

void removeStaleTempFiles(const std::string& folder, const std::vector<std::string>& targets,
                          const std::vector<std::string>& legacyNames) {
    const std::string dir = osPath(folder);
    DIR* listing = ::opendir(dir.c_str());
    if (!listing)
        return;
    // Opening and unlinking relative to this descriptor stays in the listed folder even if its
    // path changes meanwhile. closedir closes it.
    const int dirFd = ::dirfd(listing);
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        bool ours = false;
        for (const std::string& target : targets)
            ours = ours || isTempFileName(name, osPath(target));
        for (const std::string& legacy : legacyNames)
            ours = ours || name == osPath(legacy);
        if (!ours)
            continue;
        const int fd =
            ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // The lock is tried last and without waiting, so a busy file just counts as not stale.
        // With now at 1000, a file changed at 940 qualifies and one changed at 941 does not.
        const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                           st.st_mtime <= now - kStaleSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (stale)
            ::unlinkat(dirFd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(listing);
}
