#pragma once

#include <cstddef>
#include <string>

// Reading whole files the program keeps or is given (node store, map file,
// settings file). A reader opens without blocking, takes only regular files
// (never a folder, a named pipe or a device) and stops at its size limit, so
// nothing planted in a file's place can hang the program or exhaust its
// memory.

/// What reading a whole file found.
enum class ReadStatus {
    ok,         ///< the file was read whole
    missing,    ///< nothing is at the path
    notRegular, ///< a folder, named pipe, device or socket is there
    tooLarge,   ///< the file holds more than the limit
    failed,     ///< it could not be opened or read (error holds why)
};

struct FileRead {
    ReadStatus status = ReadStatus::failed;
    int error = 0; ///< the system's error code of a failure

    bool ok() const { return status == ReadStatus::ok; }
    explicit operator bool() const { return ok(); }
};

/// Size limit of readers that give none: larger than any file the program
/// writes or reads.
constexpr size_t kDefaultReadLimit = size_t{32} << 20;

/// Reads the regular file at `osPath` (a path as the operating system takes
/// it: UTF-8 on POSIX, the ANSI code page on Windows) into `bytes`; `bytes` is
/// empty unless the whole file, at most `limit` bytes, was read.
FileRead readOsFile(const char* osPath, std::string& bytes, size_t limit);

/// The same for a file the user chose, its path as the window toolkit gives
/// it (wide text).
FileRead readChosenFile(const std::wstring& path, std::string& bytes, size_t limit);

/// The same for a path in narrow text (Windows-1251).
FileRead readWholeFile(const std::string& path, std::string& bytes, size_t limit = kDefaultReadLimit);

/// Why a read did not succeed, as narrow text for the log, for example
/// "файл больше 32 МиБ" or "это не обычный файл".
std::string readFailureText(const FileRead& read, size_t limit);

/// A limit in bytes as the user reads it: "32 МиБ", "8 КиБ", "100 байт".
std::string byteLimitText(size_t limit);

/// The operating system's text for an error code (errno on POSIX,
/// GetLastError() on Windows), as narrow text.
std::string systemErrorText(int error);
