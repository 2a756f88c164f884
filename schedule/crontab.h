#pragma once

// The start task on Linux: one line in the user's crontab, run by the cron
// daemon. The line fires every day at the task's hour and minute and starts
// the program only on run days: every N calendar days counted from the date
// of registration, in the local time zone, whatever month ends, year ends
// and daylight-saving changes lie between. It waits the task's seconds
// before starting the program.
//
// Cron hands the command to the user's SHELL with its own PATH, turns "\\"
// into "\" and "\%" into "%", ends the command at any other "%", and fires
// in its own time zone, the system's. So the command is one call of /bin/sh
// with a script that names every tool by its full path and holds no single
// quote, no "!" and no backslash but before an octal digit or "%": values
// are written with printf's octal escapes where needed. It reads the same in
// a Bourne, C or fish shell. Where the registering session has a time zone
// of its own, the line fires at every hour and minute that its time of day
// can fall on in the system's zone, and the script goes on only at that
// local time.
//
// The program's own lines end with kCrontabMarker and the task's name, so
// only they are ever read, replaced or removed; every other line of the
// table stays byte for byte.

#include <string>
#include <utility>
#include <vector>

/// Ends the program's crontab lines; the task's name follows it.
extern const char* const kCrontabMarker;

/// The longest command crontab takes (it refuses the whole table otherwise).
constexpr std::size_t kMaxCronCommand = 998;

/// Everything a crontab line for a task says.
struct CronTask {
    std::string name;
    int year = 0, month = 0, day = 0;     ///< local date of registration (day 0)
    int hour = 0, minute = 0, second = 0; ///< local time of day of the run
    int interval = 1;                     ///< run every `interval` days
    std::string program;                  ///< full path, as the file system's bytes
    std::string arguments;                ///< the single argument
    /// Variables the run gets, in order (name, value).
    std::vector<std::pair<std::string, std::string>> environment;
    /// Hour and minute (hour * 60 + minute) in the daemon's time zone of every
    /// moment the local time of day can fall on; empty when the daemon's
    /// zone is the local one.
    std::vector<int> daemonTimes;
};

/// `text` as one word inside the line's script: in double quotes, bytes the
/// shells or cron would read as their own written as printf octal escapes.
std::string scriptWord(const std::string& text);

/// The crontab line (without line end) for `task`; false when the task
/// cannot be written safely (line breaks or NUL in a text, values out of
/// range, an interval below 1, a command crontab would refuse).
bool cronLine(const CronTask& task, std::string& line);

/// Day number (days since 1970-01-01) of a calendar date.
long daysFromCivil(int year, int month, int day);

/// Names of the program's tasks in a crontab, in table order.
std::vector<std::string> cronTaskNames(const std::string& table);

/// The table without the lines of task `name`; `removed` tells whether there were any.
std::string removeCronTask(const std::string& table, const std::string& name, bool& removed);

/// The program that the line of task `name` starts, as the file system's
/// bytes: true with `program` set; false when there is no such line (`found`
/// false) or its program cannot be read from it.
bool cronTaskProgram(const std::string& table, const std::string& name, std::string& program, bool& found);

/// The table with `line` added at its end as a line of its own.
std::string appendCronLine(const std::string& table, const std::string& line);

/// Makes the Linux scheduler run `command` instead of "crontab" (found on
/// PATH); an empty text restores it. Tests use a stand-in over a temporary file.
void overrideCrontabCommand(const std::string& command);
