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
