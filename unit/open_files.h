#pragma once

#include <cstddef>

/// How many more files and sockets this process may open before it reaches
/// its limit of open files (POSIX: the soft limit, less what is open now);
/// a very large number where the platform sets no such limit (Windows).
size_t openFilesLeft();
