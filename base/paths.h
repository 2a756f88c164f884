#pragma once

#include <string>

/// The path separator of the platform, as text to append.
extern const char* const kPathSep;

/// The folder that holds the running executable (never the working folder),
/// as narrow text, with the drive and without a trailing separator.
std::string appFolder();

/// The folder of the running executable, whatever appFolder() is made to
/// answer; as narrow text. On Linux it is read from the system as bytes, never
/// decoded through the locale (a start from cron may have none): osPath()
/// gives those very bytes back for every path below it.
std::string executableFolder();

/// The running executable's full path, as the scheduler is given it. On
/// Linux its bytes are read as UTF-8 whatever the locale.
std::wstring executableFullPath();

/// Makes appFolder() answer `folder` instead of the executable's folder; an
/// empty text restores the real one. Tests use it to work in a temporary folder.
void overrideAppFolder(const std::string& folder);

/// appFolder() + separator + "data": the folder of the node store and settings.
std::string dataFolder();

/// A narrow path as the bytes the operating system's file functions take
/// (UTF-8 on Linux; the ANSI code page, Windows-1251, on Windows). On Linux
/// the executable's folder at the start of the path keeps the bytes the
/// system gave for it, so a folder name that no narrow text can hold (or
/// that is not UTF-8) still names the same folder.
std::string osPath(const std::string& narrowPath);

/// The inverse of osPath: a path as the operating system gives it, as narrow
/// text (for the log).
std::string narrowFromOsPath(const std::string& osPathText);
