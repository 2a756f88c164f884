#pragma once

#include <string>

/// What the command line asks for. The options are "--help"/"-h",
/// "--version"/"-V" and "--remove-task"; any other argument that starts
/// with "-" is refused (a mistyped option must not synchronise the fleet),
/// and every other argument starts the unattended run (the scheduled task
/// passes "start_task").
enum class StartMode { window, unattended, help, version, removeTask, refused };

/// The mode, and for `refused` the first argument refused.
StartMode startMode(int argc, char** argv, std::string* refusedArgument = nullptr);

/// The answers to --help and --version, and the line for a start without a
/// desktop, as UTF-8 text ending in a line break.
std::string usageText();
std::string versionText();
std::string noDesktopText();
/// The line for a refused argument (as the command line gave it).
std::string refusedOptionText(const std::string& argument);

/// Exit status of a refused command line.
constexpr int kRefusedExitStatus = 2;

/// Exit status of --help or --version whose answer could not be written
/// (a full disk, a closed output), and the line said then on standard error.
constexpr int kUnwrittenExitStatus = 1;
std::string unwrittenAnswerText();
