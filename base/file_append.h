#pragma once

#include <cstdio>
#include <string>

/// Why a file could not be opened for appending.
struct AppendFailure {
    bool notRegular = false; ///< a link, folder, named pipe or device is in the file's place
    int error = 0;           ///< otherwise the system's error code
};

/// Opens the file at `path` (narrow text) for appending, creating it if it is
/// missing; a stream only for a regular file reached without following a link
/// in its place, never a link, folder, named pipe or device. On POSIX only
/// this user may read it (0600), also when an older version made it
/// readable. Null when it cannot be opened; `failure` (when given) then says why.
std::FILE* openPrivateAppend(const std::string& path, AppendFailure* failure = nullptr);

/// What an AppendFailure means, as narrow text for the log, for example
/// "это не обычный файл (ссылка, папка или устройство)".
std::string appendFailureText(const AppendFailure& failure);

/// Moves the regular file at `path` to `oldPath`, replacing what is there,
/// and makes it this user's alone first (0600 on POSIX, as a file opened
/// with openPrivateAppend): an old copy keeps what the file held. Anything
/// else in the file's place (a link among others) is neither followed nor
/// moved. False when nothing was moved.
bool rotatePrivateFile(const std::string& path, const std::string& oldPath);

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
