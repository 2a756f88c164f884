#pragma once

#include <string>

/// What the command line asks for. Only "--help"/"-h" and "--version"/"-V"
/// are read; any other argument starts the unattended run (the scheduled
/// task passes "start_task").
enum class StartMode { window, unattended, help, version };

StartMode startMode(int argc, char** argv);

/// The answers to --help and --version, and the line for a start without a
/// desktop, as UTF-8 text ending in a line break.
std::string usageText();
std::string versionText();
std::string noDesktopText();

/// Writes UTF-8 text to standard output (or standard error): as it stands to
/// a file or pipe; on a Windows console in the console's own characters.
void writeConsoleText(const std::string& utf8, bool toStandardError = false);
