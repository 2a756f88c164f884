#pragma once

// A stand-in for the crontab command over a file in a temporary folder, so
// that tests never read or change a real user's table. While it lives the
// Linux scheduler runs it instead of "crontab".

#include <string>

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

/// Runs the shell command of a crontab line the way cron does: the five time
/// fields dropped, "%" handled as cron handles it, the rest given to /bin/sh
/// with cron's PATH. `date` answers as if it were `fakeNow` (seconds since
/// the epoch) in the time zone `tz`. Returns the shell's exit status.
int runCronCommand(const std::string& line, long fakeNow, const std::string& tz);

/// A script at `path` that records its argument count, arguments and
/// DISPLAY, one a line, into `record`, creating missing folders.
void writeRecordingProgram(const std::string& path, const std::string& record);
