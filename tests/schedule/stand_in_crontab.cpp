/*
 * Gives tests a crontab command and a cron daemon of their own, apart from the user's real table.
 * StandInCrontab writes a shell script into a temporary folder and registers it as the crontab
 * command; the script keeps the table, the record of calls and the failure switches as files
 * there, and the methods work on the same files. runCronEntry and runCronEntryNow take the text of
 * a table, pick out the marked entry and run its command much as cron would, the first only if the
 * entry is due at the given moment.
 */
#include "tests/schedule/stand_in_crontab.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "schedule/crontab.h"

namespace {

// Inside single quotes the shell takes every character literally except the quote itself, which
// therefore closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
// Empty text gives '' and stays an argument.
std::string shellQuoted(const std::string& text) {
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

/// The lines of a table without their line ends.
std::vector<std::string> linesOf(const std::string& table) {
    // A last line without a line break still counts: "a\nb" and "a\nb\n" both give two lines, and
    // an empty table gives none.
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < table.size()) {
        std::string::size_type end = table.find('\n', start);
        if (end == std::string::npos)
            end = table.size();
        lines.push_back(table.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

/// A NAME=VALUE line as cron reads it: blanks around "=" are eaten, and a
/// value in matching single or double quotes loses them.
bool environmentLine(const std::string& line, std::string& name, std::string& value) {
    const std::string::size_type start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#')
        return false;
    // The name ends at a blank or "=", and the next character that is not blank must be "=". That
    // keeps job lines out: in 5 18 * * * X=1 the word 5 is followed by 1.
    const std::string::size_type nameEnd = line.find_first_of(" \t=", start);
    if (nameEnd == std::string::npos || nameEnd == start)
        return false;
    const std::string::size_type equals = line.find_first_not_of(" \t", nameEnd);
    if (equals == std::string::npos || line[equals] != '=')
        return false;
    name = line.substr(start, nameEnd - start);
    const std::string::size_type valueStart = line.find_first_not_of(" \t", equals + 1);
    value = valueStart == std::string::npos ? "" : line.substr(valueStart);
    // Trailing blanks go before the quotes are looked at, so blanks inside the quotes survive. For
    // an empty value the search gives npos, and npos + 1 wraps to 0.
    value.erase(value.find_last_not_of(" \t") + 1);
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    return true;
}

/// The five time fields of a job line and where its command begins.
std::vector<std::string> timeFields(const std::string& line, std::string::size_type& commandStart) {
    // The line must have five fields: past the end, start becomes npos and substr throws
    // std::out_of_range. If no command follows, commandStart is npos.
    std::vector<std::string> fields;
    std::string::size_type at = 0;
    for (int field = 0; field < 5; ++field) {
        const std::string::size_type start = line.find_first_not_of(" \t", at);
        at = line.find_first_of(" \t", start);
        fields.push_back(line.substr(start, at - start));
    }
    commandStart = line.find_first_not_of(" \t", at);
    return fields;
}

/// Whether a minute or hour field ("*" or a list of numbers) holds `value`.
bool fieldHolds(const std::string& field, int value) {
    if (field == "*")
        return true;
    std::string::size_type start = 0;
    while (start <= field.size()) {
        std::string::size_type end = field.find(',', start);
        if (end == std::string::npos)
            end = field.size();
        if (std::stoi(field.substr(start, end - start)) == value)
            return true;
        start = end + 1;
    }
    return false;
}

// If no folder holds the library, the bare name leaves the search to the dynamic loader.
std::string fakeTimeLibrary() {
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"}) {
        const std::string path = std::string(folder) + "/faketime/libfaketime.so.1";
        if (fileExists(path))
            return path;
    }
    return "libfaketime.so.1";
}

/// Runs the entry, at `moment` on a clock that many seconds off the real one
/// when `fake`, else now on the real clock without looking at its time fields.
int runEntry(const std::string& table, bool fake, std::time_t moment) {
    const passwd* user = ::getpwuid(::getuid());
    std::vector<std::pair<std::string, std::string>> environment = {
        {"HOME", user->pw_dir}, {"LOGNAME", user->pw_name}, {"PATH", "/usr/bin:/bin"}, {"SHELL", "/bin/sh"}};
    // Replaces a variable in place or appends it, so each name is passed once and the table's
    // value wins over the default.
    auto set = [&](const std::string& name, const std::string& value) {
        for (auto& variable : environment)
            if (variable.first == name) {
                variable.second = value;
                return;
            }
        environment.emplace_back(name, value);
    };

    std::string entry;
    std::vector<std::pair<std::string, std::string>> before; // the table's variables above the entry
    std::vector<std::pair<std::string, std::string>> seen;
    // Only variables above the entry apply to it, so they are copied when the entry is found. If
    // several lines carry the marker, the last one is run; a comment with the marker is no entry.
    for (const std::string& line : linesOf(table)) {
        std::string name, value;
        if (environmentLine(line, name, value))
            seen.emplace_back(name, value);
        else if (line.find(kCrontabMarker) != std::string::npos &&
                 line.find_first_not_of(" \t") != line.npos && line[line.find_first_not_of(" \t")] != '#') {
            entry = line;
            before = seen;
        }
    }
    if (entry.empty())
        return -1;
    for (const auto& variable : before)
        set(variable.first, variable.second);

    std::string::size_type commandStart = 0;
    const std::vector<std::string> fields = timeFields(entry, commandStart);
    if (fake) {
        // The daemon's clock: the system's time zone, whatever this process uses.
        std::tm local{};
        {
            ScopedEnv systemZone("TZ", nullptr);
            localtime_r(&moment, &local);
        }
        // Minute and hour must match and the other three fields must be a plain "*". For 5 18 * *
        // * a moment at 18:05 goes on to the command, while 18:06 returns kCronNotDue before
        // anything is started.
        if (!fieldHolds(fields[0], local.tm_min) || !fieldHolds(fields[1], local.tm_hour) ||
            fields[2] != "*" || fields[3] != "*" || fields[4] != "*")
            return kCronNotDue;
    }

    // env -i keeps the test's own environment away from the job, and each variable is quoted as
    // one argument. exec puts env in the shell's place, so the status that comes back is the
    // job's.
    std::string shell = "cd " + shellQuoted(user->pw_dir) + " && exec env -i";
    for (const auto& variable : environment)
        shell += " " + shellQuoted(variable.first + "=" + variable.second);
    if (fake) {
        // The fake clock is given as a distance from now, so it keeps running during the job. An
        // hour ahead is +3600; a negative number brings its own sign.
        const long offset = static_cast<long>(moment - std::time(nullptr));
        shell += " " + shellQuoted("LD_PRELOAD=" + fakeTimeLibrary()) + " " +
                 shellQuoted("FAKETIME=" + std::string(offset >= 0 ? "+" : "") + std::to_string(offset));
    }
    // Looked up after the table's variables were applied, so a SHELL line above the entry decides
    // which shell runs the command.
    std::string shellPath;
    for (const auto& variable : environment)
        if (variable.first == "SHELL")
            shellPath = variable.second;
    shell += " " + shellQuoted(shellPath) + " -c " + shellQuoted(cronCommandOf(entry));
    const int status = std::system(shell.c_str());
    // A command ended by a signal has no exit status and gives -1, as a table without an entry
    // does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// What Debian's crontab refuses in a table (found on the real command; the
// cron end-to-end test checks it there), as an awk program over the table:
// a job whose command has 999 characters or more; a time field out of its
// range (minute 0-59, hour 0-23, day 1-31, month 1-12 or jan-dec, weekday
// 0-7 or sun-sat), not a number, name, "*", range or list, or with a step
// below 1; fewer than five fields; an unknown "@" time. Comments, blank lines
// and NAME=VALUE lines pass. One bad line refuses the whole table.
const char* const kTableCheck = R"AWK(
function bad(what) { print "\"" FILENAME "\":" NR ": bad " what; refused = 1 }
function known(x, lo, hi, names) {
    if (x ~ /^[0-9]+$/)
        return x + 0 >= lo && x + 0 <= hi
    return names != "" && index(names, "|" tolower(x) "|") > 0
}
function fieldOk(f, lo, hi, names,    items, n, i, item, slash, ends) {
    n = split(f, items, ",")
    for (i = 1; i <= n; i++) {
        item = items[i]
        slash = index(item, "/")
        if (slash) {
            if (substr(item, slash + 1) !~ /^[0-9]+$/ || substr(item, slash + 1) + 0 < 1)
                return 0
            item = substr(item, 1, slash - 1)
        }
        if (item == "*")
            continue
        if (index(item, "-")) {
            if (split(item, ends, "-") != 2 || !known(ends[1], lo, hi, names) || !known(ends[2], lo, hi, names))
                return 0
        } else if (!known(item, lo, hi, names))
            return 0
    }
    return n > 0
}
/^[ \t]*(#|$)/ { next }
/^[ \t]*[^ \t=]+[ \t]*=/ { next }
{
    line = $0
    sub(/^[ \t]+/, "", line)
    command = line
    if (line ~ /^@/) {
        when = line
        sub(/[ \t].*$/, "", when)
        if (when !~ /^@(reboot|yearly|annually|monthly|weekly|daily|midnight|hourly)$/)
            bad("time specifier")
        sub(/^[^ \t]+[ \t]*/, "", command)
    } else {
        n = split(line, f, /[ \t]+/)
        if (n < 5) { bad("day-of-week"); next }
        if (!fieldOk(f[1], 0, 59, "")) bad("minute")
        else if (!fieldOk(f[2], 0, 23, "")) bad("hour")
        else if (!fieldOk(f[3], 1, 31, "")) bad("day-of-month")
        else if (!fieldOk(f[4], 1, 12, "|jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec|")) bad("month")
        else if (!fieldOk(f[5], 0, 7, "|sun|mon|tue|wed|thu|fri|sat|")) bad("day-of-week")
        for (i = 0; i < 5; i++)
            sub(/^[ \t]*[^ \t]+/, "", command)
        sub(/^[ \t]+/, "", command)
    }
    if (length(command) >= 999)
        bad("command: too long")
}
END { exit refused }
)AWK";

// The last member says whether the table is accepted. Every item of a list is checked, so 5,61
// fails on 61, and so are both ends of a range, so 0-60 fails on 60. A B=c is no variable because
// of the blank in its name, and as a job it has two fields instead of five. The empty table
// passes, since the final line break is required only of a file with content.
const std::vector<CrontabRule> kCrontabRules = {
    {"a job", "5 18 * * * /bin/true\n", true},
    {"an empty table", "", true},
    {"comments, blank lines and variables", "FOO=bar\n\n# note\n   \n5 18 * * * /bin/true\n", true},
    {"ranges, steps, lists and names", "*/15 0-23/2 1,15 jan-dec mon-fri /bin/true\n", true},
    {"weekday 7 and a special time", "5 18 * * 7 /bin/true\n@daily /bin/true\n", true},
    {"a job's input after %", "5 18 * * * /bin/cat % input\n", true},
    {"a line ending in CR LF", "5 18 * * * /bin/true\r\n", true},
    {"no line break at the end", "5 18 * * * /bin/true", false},
    {"a variable without a line break at the end", "FOO=bar", false},
    {"minute 61", "61 18 * * * /bin/true\n", false},
    {"minute 61 in a list", "5,61 18 * * * /bin/true\n", false},
    {"a range to minute 60", "0-60 * * * * /bin/true\n", false},
    {"a step of 0", "*/0 * * * * /bin/true\n", false},
    {"hour 24", "5 24 * * * /bin/true\n", false},
    {"day 0", "0 18 0 * * /bin/true\n", false},
    {"day 32", "5 18 32 * * /bin/true\n", false},
    {"month 0", "0 18 * 0 * /bin/true\n", false},
    {"month 13", "5 18 * 13 * /bin/true\n", false},
    {"weekday 8", "5 18 * * 8 /bin/true\n", false},
    {"a word as the minute", "x 18 * * * /bin/true\n", false},
    {"four fields", "5 18 * *\n", false},
    {"an unknown special time", "@bogus /bin/true\n", false},
    {"a name with a blank before =", "A B=c\n", false},
    {"one bad line among good ones", "5 18 * * * /bin/true\n5 25 * * * /bin/true\n", false},
};

StandInCrontab::StandInCrontab() : script_(folder_.file("crontab")) {
    const std::string dir = shellQuoted(folder_.path());
    writeFileBytes(folder_.file("check.awk"), kTableCheck);
    // Calls are recorded before anything else, so failing ones show up too. With -l the table is
    // printed; otherwise the first argument is the file to install. The stored table is replaced
    // by mv only after both checks have passed, so a refused one leaves it as it was. LC_ALL=C
    // makes awk count bytes for the length limit.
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
            // A table that does not end its last line is refused.
            "if [ -s \"$1\" ] && [ \"$(tail -c 1 \"$1\" | od -An -tx1 | tr -d ' ')\" != 0a ]; then\n"
            "  echo \"new crontab file is missing newline before EOF, can't install.\" >&2; exit 1\n"
            "fi\n"
            "LC_ALL=C awk -f \"$dir/check.awk\" \"$1\" >&2 || "
            "{ echo \"errors in crontab file, can't install.\" >&2; exit 1; }\n"
            "cat \"$1\" >\"$dir/table.new\" && mv \"$dir/table.new\" \"$dir/table\"\n");
    makeExecutable(script_);
    // Comes last, when the script is complete and executable, because it can be called from here
    // on.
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
// Bypasses the script: nothing is checked or recorded, so a test can also start from a table that
// the script would refuse.
void StandInCrontab::setTable(const std::string& table) {
    writeFileBytes(folder_.file("table"), table);
}
// One line per call, its arguments joined by blanks, oldest first.
std::string StandInCrontab::calls() const {
    return readFileBytes(folder_.file("calls"));
}
void StandInCrontab::clearCalls() {
    std::filesystem::remove(folder_.file("calls"));
}

// Only the presence of the file counts. The exit status is 1, as for an absent table, but the
// message differs, so the two can be told apart.
void StandInCrontab::failListing(bool fail) {
    if (fail)
        writeFileBytes(folder_.file("fail-list"), "");
    else
        std::filesystem::remove(folder_.file("fail-list"));
}

// The refusal comes before the new table is looked at, and listing goes on working.
void StandInCrontab::failInstalling(bool fail) {
    if (fail)
        writeFileBytes(folder_.file("fail-install"), "");
    else
        std::filesystem::remove(folder_.file("fail-install"));
}

std::string cronCommandOf(const std::string& line) {
    std::string::size_type at = 0;
    timeFields(line, at);
    std::string command;
    bool escaped = false;
    for (std::string::size_type i = at; i < line.size(); ++i) {
        const char c = line[i];
        if (escaped) {
            escaped = false;
            if (c == '%' || c == '\\') {
                command.back() = c; // the backslash goes, the character stays as it is
                continue;
            }
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '%') {
            break; // the rest is the job's input
        }
        command += c;
    }
    return command;
}

// Returns the command's exit status, kCronNotDue if the time fields do not match, or -1 if there
// is no entry or no normal exit.
int runCronEntry(const std::string& table, std::time_t moment) {
    return runEntry(table, true, moment);
}

int runCronEntryNow(const std::string& table) {
    return runEntry(table, false, 0);
}

void writeRecordingProgram(const std::string& path, const std::string& record,
                           const std::vector<std::string>& variables) {
    // The record starts with the number of arguments, so a reader knows where they end and the
    // variables begin. printf writes each argument as it is, where echo could take -n as an
    // option.
    std::string script = "#!/bin/sh\n"
                         "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done;";
    // The text unset appears only for a variable that is not set; one set to nothing is written as
    // its name and "=". The names go into the script unquoted, so they must be valid shell names.
    for (const std::string& name : variables)
        script += " printf '%s\\n' \"" + name + "=${" + name + "-unset}\";";
    writeFileBytes(path, script + " } >" + shellQuoted(record) + "\n");
    makeExecutable(path);
}
