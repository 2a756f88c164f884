#pragma once

#include <cstdio>
#include <string>

/// Opens the file at `path` (narrow text) for appending, creating it if it is
/// missing; a stream only for a regular file, never a folder, named pipe or
/// device. On POSIX only this user may read it (0600), also when an older
/// version made it readable. Null when it cannot be opened.
std::FILE* openPrivateAppend(const std::string& path);
