#pragma once

#include <cstdio>
#include <string>

/// Opens the file at `path` (narrow text) for appending, creating it if it is
/// missing; a stream only for a regular file, never a folder, named pipe or
/// device. On POSIX only this user may read it (0600), also when an older
/// version made it readable. Null when it cannot be opened.
std::FILE* openPrivateAppend(const std::string& path);

/// The size of the file `file` was opened on (openPrivateAppend), what is
/// still buffered included; -1 when it cannot be told.
long long openFileSize(std::FILE* file);

/// Appends `text` to `file` (opened by openPrivateAppend) and flushes it, as
/// one piece: when the disk takes only part of it, the file is cut back to
/// the size it had before, so it never ends in a piece of `text`. True when
/// the whole text is in the file; `error` (when given) receives the system's
/// error code otherwise.
bool appendWhole(std::FILE* file, const std::string& text, int* error = nullptr);

/// Opens the regular file at `path` (narrow text) for reading from its start,
/// without waiting on a named pipe or device in its place; null when there
/// is no regular file to read.
std::FILE* openRegularForReading(const std::string& path);
