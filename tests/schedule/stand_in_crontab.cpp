#include "tests/schedule/stand_in_crontab.h"

#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>

#include "schedule/crontab.h"

namespace {

std::string quoted(const std::string& text) {
    std::string word = "'";
    for (const char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

void makeExecutable(const std::string& path) {
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
}

/// Cron's handling of a command: a backslash escapes the next character
/// and stays unless that character is "%"; an unescaped "%" ends the command.
std::string cronCommandOf(const std::string& line) {
    std::string::size_type at = 0;
    for (int field = 0; field < 5; ++field) {
        at = line.find_first_not_of(" \t", at);
        at = line.find_first_of(" \t", at);
    }
    at = line.find_first_not_of(" \t", at);
    std::string command;
    bool escaped = false;
    for (std::string::size_type i = at; i < line.size(); ++i) {
        const char c = line[i];
        command += c;
        if (escaped) {
            if (c == '%') {
                command.pop_back();
                command.back() = '%';
            }
            escaped = false;
            continue;
        }
        if (c == '\\') {
            escaped = true;
        } else if (c == '%') {
            command.pop_back();
            break;
        }
    }
    return command;
}

} // namespace

StandInCrontab::StandInCrontab() : script_(folder_.file("crontab")) {
    const std::string dir = quoted(folder_.path());
    writeFileBytes(
        script_,
        "#!/bin/sh\n"
        "dir=" +
            dir +
            "\n"
            "printf '%s\\n' \"$*\" >>\"$dir/calls\"\n"
            "if [ \"$1\" = -l ]; then\n"
            "  if [ -e \"$dir/fail-list\" ]; then echo 'crontab: cannot read the table' >&2; exit 1; fi\n"
            "  if [ -e \"$dir/table\" ]; then cat \"$dir/table\"; exit 0; fi\n"
            "  echo \"no crontab for $(id -un)\" >&2; exit 1\n"
            "fi\n"
            "if [ -e \"$dir/fail-install\" ]; then echo 'errors in crontab file' >&2; exit 1; fi\n"
            "cat \"$1\" >\"$dir/table.new\" && mv \"$dir/table.new\" \"$dir/table\"\n");
    makeExecutable(script_);
    overrideCrontabCommand(script_);
}

StandInCrontab::~StandInCrontab() {
    overrideCrontabCommand("");
}

bool StandInCrontab::hasTable() const {
    return fileExists(folder_.file("table"));
}
std::string StandInCrontab::table() const {
    return readFileBytes(folder_.file("table"));
}
void StandInCrontab::setTable(const std::string& table) {
    writeFileBytes(folder_.file("table"), table);
}
std::string StandInCrontab::calls() const {
    return readFileBytes(folder_.file("calls"));
}
void StandInCrontab::clearCalls() {
    std::filesystem::remove(folder_.file("calls"));
}

void StandInCrontab::failListing(bool fail) {
    if (fail)
        writeFileBytes(folder_.file("fail-list"), "");
    else
        std::filesystem::remove(folder_.file("fail-list"));
}

void StandInCrontab::failInstalling(bool fail) {
    if (fail)
        writeFileBytes(folder_.file("fail-install"), "");
    else
        std::filesystem::remove(folder_.file("fail-install"));
}

int runCronCommand(const std::string& line, long fakeNow, const std::string& tz) {
    TempFolder bin;
    // `date` without a date of its own answers for the fake moment.
    writeFileBytes(bin.file("date"), "#!/bin/sh\n"
                                     "case \" $* \" in *\" -d \"*) exec /bin/date \"$@\" ;; esac\n"
                                     "exec /bin/date -d @" +
                                         std::to_string(fakeNow) + " \"$@\"\n");
    makeExecutable(bin.file("date"));
    const std::string shell = "env -i HOME=/tmp SHELL=/bin/sh LOGNAME=test PATH=" + quoted(bin.path()) +
                              ":/usr/bin:/bin TZ=" + quoted(tz) + " /bin/sh -c " +
                              quoted(cronCommandOf(line));
    const int status = std::system(shell.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeRecordingProgram(const std::string& path, const std::string& record) {
    writeFileBytes(path, "#!/bin/sh\n"
                         "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo "
                         "\"DISPLAY=${DISPLAY-unset}\"; } >" +
                             quoted(record) + "\n");
    makeExecutable(path);
}
