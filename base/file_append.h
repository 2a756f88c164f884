#pragma once

#include <cstdio>
#include <functional>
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
/// moved. False when nothing was moved; `failure` (when given) then says why.
bool rotatePrivateFile(const std::string& path, const std::string& oldPath, AppendFailure* failure = nullptr);

/// Appends `text`, lines each ended by CR LF, to the regular file at `path`
/// (narrow text; opened as openPrivateAppend opens it, created if missing)
/// in one piece: when the disk takes only part of it, the file is cut back
/// to the size it had, so it never ends in a piece of `text`. Writers of the
/// file through this function take turns. A line that a killed writer left
/// unended at the file's end is mended first: cut off, or ended when only
/// its line feed is missing (see mendLastLine). `header` goes first into a
/// file that is empty. True when the whole text is in the file; `failure`
/// (when given) says why otherwise.
bool appendLines(const std::string& path, const std::string& header, const std::string& text,
                 AppendFailure* failure = nullptr);

/// What a file of `size` bytes needs at its end before appendLines adds
/// lines; `readAt(offset, buffer, count)` reads from the file and returns
/// the bytes read (fewer only at its end or on an error).
struct LineMend {
    long long size = 0;   ///< the size to cut the file back to (its size when nothing is cut)
    bool endLine = false; ///< the last line lacks only its line feed: write one first
};
LineMend mendLastLine(long long size, const std::function<size_t(long long, char*, size_t)>& readAt);

/// Opens the regular file at `path` (narrow text) for reading from its start,
/// without waiting on a named pipe or device in its place; null when there
/// is no regular file to read.
std::FILE* openRegularForReading(const std::string& path);
