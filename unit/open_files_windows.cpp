#include "unit/open_files.h"

#include <limits>

// Windows sets no limit of open sockets per process that a run could reach.
size_t openFilesLeft() {
    return std::numeric_limits<size_t>::max();
}
