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
