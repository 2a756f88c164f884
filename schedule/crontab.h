#pragma once

// The start task on Linux: one line in the user's crontab, run by the cron
// daemon. The line fires every day at the task's hour and minute and starts
// the program only on run days: every N calendar days counted from the date
// of registration, in the local time zone, whatever month ends, year ends
// and daylight-saving changes lie between. It waits the task's seconds
// before starting the program.
//
// The program's own lines end with kCrontabMarker and the task's name, so
// only they are ever read, replaced or removed; every other line of the
// table stays byte for byte.

#include <string>
#include <vector>

/// Ends the program's crontab lines; the task's name follows it.
extern const char* const kCrontabMarker;

/// The longest command cron runs without cutting it (it cuts longer ones silently).
constexpr std::size_t kMaxCronCommand = 999;

/// Everything a crontab line for a task says.
struct CronTask {
    std::string name;
    int year = 0, month = 0, day = 0;     ///< local date of registration (day 0)
    int hour = 0, minute = 0, second = 0; ///< local time of day of the run
    int interval = 1;                     ///< run every `interval` days
    std::string program;                  ///< full path, as the file system's bytes
    std::string arguments;                ///< the single argument
    std::string display;                  ///< DISPLAY to pass on, empty for none
    std::string xauthority;               ///< XAUTHORITY to pass on, empty for none
};

/// `text` as one word for the shell, also safe from cron's "%" handling once
/// passed through cronEscape().
std::string shellWord(const std::string& text);

/// Shell text as cron must be given it: every "%" escaped.
std::string cronEscape(const std::string& shellText);

/// The crontab line (without line end) for `task`; false when the task
/// cannot be written safely (line breaks or NUL in a text, values out of
/// range, an interval below 1, a command cron would cut).
bool cronLine(const CronTask& task, std::string& line);

/// Day number (days since 1970-01-01) of a calendar date.
long daysFromCivil(int year, int month, int day);

/// Names of the program's tasks in a crontab, in table order.
std::vector<std::string> cronTaskNames(const std::string& table);

/// The table without the lines of task `name`; `removed` tells whether there were any.
std::string removeCronTask(const std::string& table, const std::string& name, bool& removed);

/// The table with `line` added at its end as a line of its own.
std::string appendCronLine(const std::string& table, const std::string& line);

/// Makes the Linux scheduler run `command` instead of "crontab" (found on
/// PATH); an empty text restores it. Tests use a stand-in over a temporary file.
void overrideCrontabCommand(const std::string& command);
