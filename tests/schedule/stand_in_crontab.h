#pragma once

// A stand-in for the crontab command over a file in a temporary folder, so
// that tests never read or change a real user's table. While it lives the
// Linux scheduler runs it instead of "crontab".
//
// It follows the rules of Debian's cron 3.0pl1 as found on the real daemon
// (the cron end-to-end test checks them there): crontab refuses a table with
// a command of 999 characters or more, a time field it cannot read, or a
// last line without its line break (kCrontabRules); a job's command is its line after the
// five time fields, in which a backslash before "\" or "%" is dropped (the
// character after it is taken as it stands), any other backslash stays, and
// an unescaped "%" ends the command (the rest is the job's input, which the
// stand-in drops); the job runs as SHELL -c COMMAND with only cron's
// variables (HOME and LOGNAME of the user, PATH=/usr/bin:/bin,
// SHELL=/bin/sh) changed by the table's own NAME=VALUE lines above it, in the
// user's home folder, at the minute and hour of its time fields in the
// daemon's time zone (the system's); the job gets no TZ of the daemon's.

#include <ctime>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

class StandInCrontab {
public:
    StandInCrontab();
    ~StandInCrontab();
    StandInCrontab(const StandInCrontab&) = delete;
    StandInCrontab& operator=(const StandInCrontab&) = delete;

    bool hasTable() const;
    std::string table() const;
    void setTable(const std::string& table);
    /// One line per run: its arguments ("-l" to list; the file to install).
    std::string calls() const;
    void clearCalls();
    /// "crontab -l" fails with another error than a missing table.
    void failListing(bool fail);
    /// Installing a table fails (the old one stays).
    void failInstalling(bool fail);
    const std::string& command() const { return script_; }

private:
    TempFolder folder_;
    std::string script_;
};

/// Tables that Debian's crontab installs or refuses, as found on the real
/// command: the stand-in must agree with it on each.
struct CrontabRule {
    const char* what;
    const char* table;
    bool installs;
};
extern const std::vector<CrontabRule> kCrontabRules;

/// The command cron gives the shell for a crontab line (see above).
std::string cronCommandOf(const std::string& line);

/// Exit status of runCronEntry() when the entry's time fields do not match the moment.
constexpr int kCronNotDue = -2;

/// Runs the program's entry of `table` (its last line with the task marker)
/// as cron runs it when the clock shows `moment` (seconds since the epoch):
/// kCronNotDue unless its minute and hour match the moment in the system's
/// time zone, else the shell's exit status. Every program of the job sees
/// the clock from `moment` on (libfaketime); waits run for real.
int runCronEntry(const std::string& table, std::time_t moment);

/// Runs the entry's command now, on the real clock, as cron would when its
/// time comes (the time fields are not looked at).
int runCronEntryNow(const std::string& table);

/// A script at `path` that records its argument count, its arguments and
/// the values of `variables` ("NAME=value", or "NAME=unset"), one a line,
/// into `record`, creating missing folders.
void writeRecordingProgram(const std::string& path, const std::string& record,
                           const std::vector<std::string>& variables = {"DISPLAY"});
