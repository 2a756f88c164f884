#include "unit/open_files.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/resource.h>

namespace {

// Descriptors open now: the entries of /proc/self/fd where there is one (the
// listing's own descriptor among them), else those below `limit` that answer.
size_t openNow(size_t limit) {
    std::error_code error;
    size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error))
        ++count;
    if (!error && count > 0)
        return count;
    count = 0;
    for (size_t fd = 0; fd < std::min<size_t>(limit, 65536); ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) != -1 || errno != EBADF)
            ++count;
    return count;
}

} // namespace

size_t openFilesLeft() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<size_t>::max();
    const auto limit = static_cast<size_t>(files.rlim_cur);
    const size_t open = openNow(limit);
    return limit > open ? limit - open : 0;
}
