// End to end on the real crontab command and the real cron daemon: the start
// task registered for the next minute really starts the program with
// "start_task", whatever the table's shell and PATH, the session's time zone
// and locale; the program, in a folder with a Cyrillic name and started in
// the C locale, finds its unit list and synchronises its unit; and deleting
// the task gives back the table it found. The same minute checks
// the stand-in's reading of cron's rules against the daemon. The user's
// previous table is restored whatever happens.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/string.h>

#include "base/stdout_redirect.h"
#include "schedule/crontab.h"
#include "schedule/start_task.h"
#include "tests/schedule/stand_in_crontab.h"
#include "tests/support/env.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/support/sim_unit.h"

extern char** environ;

namespace {

/// Runs a shell command; its standard output, and whether it succeeded.
bool shell(const std::string& command, std::string* out = nullptr) {
    TempFolder folder;
    const int status = std::system((command + " >'" + folder.file("out") + "' 2>/dev/null").c_str());
    if (out)
        *out = readFileBytes(folder.file("out"));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool cronRunning() {
    std::ifstream pidFile("/run/crond.pid");
    long pid = 0;
    if (!(pidFile >> pid) || pid <= 0)
        return false;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    return (comm >> name) && name == "cron";
}

/// Keeps a second run of this test (from another build on the machine) from
/// working on the same table at the same time.
class MachineLock {
public:
    MachineLock() : fd_(::open("/tmp/caldris-cron-end-to-end.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~MachineLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    int fd_;
};

/// The user's crontab as found, put back when the test ends.
class SavedTable {
public:
    SavedTable() { had_ = shell("crontab -l", &table_); }
    ~SavedTable() {
        if (had_) {
            TempFolder folder;
            writeFileBytes(folder.file("table"), table_);
            shell("crontab '" + folder.file("table") + "'");
        } else {
            shell("crontab -r");
        }
    }
    bool had() const { return had_; }
    const std::string& table() const { return table_; }

private:
    bool had_ = false;
    std::string table_;
};

/// The cron daemon, started in the foreground if none runs, and stopped
/// again if it was started here.
class CronDaemon {
public:
    CronDaemon() {
        if (cronRunning())
            return;
        char arg0[] = "/usr/sbin/cron";
        char arg1[] = "-f";
        char* argv[] = {arg0, arg1, nullptr};
        if (::posix_spawn(&pid_, arg0, nullptr, nullptr, argv, environ) != 0)
            pid_ = 0;
        for (int i = 0; i < 600 && !cronRunning(); ++i) // a minute at most
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~CronDaemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = 0;
};

/// A crontab with one job whose command has `length` characters.
std::string tableWithCommandOf(std::size_t length) {
    const std::string command = "/bin/true ";
    return "0 0 1 1 * " + command + std::string(length - command.size(), 'x') + "\n";
}

/// Whether `crontab` (a command line) installs `table`.
bool installs(const std::string& crontab, const std::string& table) {
    TempFolder folder;
    writeFileBytes(folder.file("table"), table);
    return shell(crontab + " '" + folder.file("table") + "'");
}

const std::string kProbeRecorder =
    "#!/bin/sh\n"
    "n=$1; shift; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >\"$CALDRIS_PROBES/$n\"\n";

/// Texts after "recorder N " in lines that show how cron treats backslashes and "%".
const char* const kProbes[] = {
    "'a\\b'", "'a\\\\b'", "'a\\\\\\b'", "'a\\\\\\\\b'", "'a\\%b'",    "'a\\\\%b'", "'a\\\\\\%b'",
    "a%b%c",  "a\\%b%c",  "x\\",        "x\\\\",        "'\\q\\\\q'", "a\\ b",     "'\\\\\\\\\\%'",
};

TEST(RealCron, TheRegisteredTaskStartsTheProgramAndDeletionRestoresTheTable) {
    ASSERT_TRUE(shell("command -v crontab")) << "the cron package is missing (scripts/setup.sh installs it)";
    MachineLock lock;
    SavedTable saved;

    // crontab takes the longest command the program writes and refuses one
    // character more, as the stand-in does; it refuses the same tables.
    {
        StandInCrontab standIn;
        for (const std::size_t length : {kMaxCronCommand, kMaxCronCommand + 1}) {
            SCOPED_TRACE(length);
            EXPECT_EQ(installs("crontab", tableWithCommandOf(length)), length <= kMaxCronCommand);
            EXPECT_EQ(installs(standIn.command(), tableWithCommandOf(length)), length <= kMaxCronCommand);
        }
        // And the tables whose time fields or ends it refuses.
        for (const CrontabRule& rule : kCrontabRules) {
            SCOPED_TRACE(rule.what);
            EXPECT_EQ(installs("crontab", rule.table), rule.installs);
            EXPECT_EQ(installs(standIn.command(), rule.table), rule.installs);
        }
    }

    CronDaemon daemon;
    ASSERT_TRUE(cronRunning()) << "the cron daemon is not running and could not be started";

    // Cron notices a new table by the spool's modification time, in whole
    // seconds, each minute: the table is installed in a later second than
    // the daemon's last look (its start, or the turn of the minute).
    const std::time_t daemonLooked = std::time(nullptr);
    while (std::time(nullptr) <= daemonLooked)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (std::time(nullptr) % 60 < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // Next minute, with at least 20 seconds to go so cron reads the new table first.
    const std::time_t now = std::time(nullptr);
    std::time_t minute = now - now % 60 + 60;
    if (minute - now < 20)
        minute += 60;

    // The user's own lines, which must come through untouched: lines that
    // show what cron does with backslashes and "%" at the same minute, and
    // a shell and PATH of the user's own above the entry.
    TempFolder folder;
    const std::string recorder = folder.file("probe");
    writeFileBytes(recorder, kProbeRecorder);
    ::chmod(recorder.c_str(), 0755);
    std::tm system{};
    localtime_r(&minute, &system);
    const std::string when = std::to_string(system.tm_min) + " " + std::to_string(system.tm_hour) + " * * * ";
    std::string baseline = saved.had() ? saved.table() : "# a line of the user's own\n0 0 1 1 * true\n";
    if (!baseline.empty() && baseline.back() != '\n')
        baseline += '\n';
    baseline += "CALDRIS_PROBES=" + folder.file("real") + "\n";
    std::vector<std::string> probeLines;
    for (size_t i = 0; i < std::size(kProbes); ++i) {
        probeLines.push_back(when + recorder + " " + std::to_string(i) + " " + kProbes[i]);
        baseline += probeLines.back() + "\n";
    }
    baseline += "SHELL=/usr/bin/fish\nPATH = /usr/local/bin\n";
    ASSERT_TRUE(shell("mkdir '" + folder.file("real") + "' '" + folder.file("predicted") + "'"));
    ASSERT_TRUE(installs("crontab", baseline));

    // Registered from a session in a time zone far from the system's, with
    // backslashes in what the run needs. The recorder notes how it was
    // started, then starts the program beside it: the real one, in a folder
    // whose name is Cyrillic, with one unit in its list (its password in the
    // clear, so no key is needed). The table's PATH has no dirname: the
    // recorder finds its folder by itself.
    const std::string appFolder = folder.file("Папка it's 50% \\\\ \\\\% $HOME `true`");
    const std::string program = appFolder + "/run me";
    const std::string record = folder.file("record");
    writeRecordingProgram(program, record, {"DISPLAY", "TZ", "XDG_CONFIG_HOME", "LANG", "LC_ALL"});
    writeFileBytes(program,
                   readFileBytes(program) + "exec \"${0%/*}/caldrissync\" \"$@\" >\"${0%/*}/output\" 2>&1\n");
    std::error_code linked;
    std::filesystem::create_hard_link(CALDRIS_EXECUTABLE, appFolder + "/caldrissync", linked);
    if (linked)
        std::filesystem::copy_file(CALDRIS_EXECUTABLE, appFolder + "/caldrissync");
    sim::SimUnits unit(1);
    writeFileBytes(appFolder + "/data/data.ini", "[GroupNode]\r\nG\r\n" + unit.ip(0) + "\r\nU\r\n" +
                                                     sim::kLogin + "\r\n" + sim::kPassword +
                                                     "\r\n\r\n\r\n\r\n\r\n");
    const char* sessionZone = "Pacific/Kiritimati"; // UTC+14, no daylight saving
    ScopedEnv zone("TZ", sessionZone);
    ScopedEnv config("XDG_CONFIG_HOME", "/tmp/my \\\\ config");
    // Its locale reaches the run: here the C locale, which cannot decode the
    // folder's name.
    ScopedEnv lang("LANG", "C.UTF-8");
    ScopedEnv lcAll("LC_ALL", "C");
    std::tm local{};
    localtime_r(&minute, &local);
    char time[16];
    std::strftime(time, sizeof time, "%H:%M:03", &local);
    StringLogSink sink;
    {
        StdoutToLog redirect(sink);
        createStartTask(*openSchedulerSession(), time, 1, wxString::FromUTF8(program).ToStdWstring(), now);
    }
    ASSERT_EQ(sink.text(), "");
    EXPECT_TRUE(startTaskExists(*openSchedulerSession()));

    // The recorder has written its last line (the file exists from its start).
    const auto recorded = [&] {
        const std::string text = fileExists(record) ? readFileBytes(record) : "";
        return text.find("LC_ALL=") != std::string::npos && text.back() == '\n';
    };
    const auto deadline = std::chrono::system_clock::from_time_t(minute + 30);
    while (!recorded() && std::chrono::system_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::string table;
    shell("crontab -l", &table);
    EXPECT_TRUE(fileExists(record)) << "cron did not start the program at " << time << "\n" << table;
    const char* display = std::getenv("DISPLAY");
    EXPECT_EQ(readFileBytes(record), std::string("1\nstart_task\nDISPLAY=") +
                                         (display && *display ? display : "unset") + "\nTZ=" + sessionZone +
                                         "\nXDG_CONFIG_HOME=/tmp/my \\\\ config\nLANG=C.UTF-8\nLC_ALL=C\n");
    struct stat info {};
    if (::stat(record.c_str(), &info) == 0) {
        EXPECT_GE(info.st_mtime, minute + 3) << "the seconds of the start time were not waited for";
    }
    // The program found its folder, its unit list and its unit.
    const std::string runLog = appFolder + "/data/unattended.log";
    const std::string summary = "Успешно синхронизированно 1 из 1 узлов\n";
    const auto ran = [&] { return readFileBytes(runLog).find(summary) != std::string::npos; };
    const auto runDeadline = std::chrono::system_clock::from_time_t(minute + 60);
    while (!ran() && std::chrono::system_clock::now() < runDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_TRUE(ran()) << readFileBytes(runLog) << "\n" << readFileBytes(appFolder + "/output");
    EXPECT_EQ(unit.commands(0), (std::vector<std::string>{"login", "setSysTime", "login", "sys2hwclock"}));

    // Each probe as the stand-in reads its line, against what the daemon did.
    for (size_t i = 0; i < probeLines.size(); ++i) {
        SCOPED_TRACE(probeLines[i]);
        const std::string command = "CALDRIS_PROBES='" + folder.file("predicted") +
                                    "' /bin/sh -c \"$(cat <<'EOF'\n" + cronCommandOf(probeLines[i]) +
                                    "\nEOF\n)\" 2>/dev/null";
        std::system(command.c_str());
        const std::string name = "/" + std::to_string(i);
        EXPECT_EQ(fileExists(folder.file("predicted") + name), fileExists(folder.file("real") + name));
        EXPECT_EQ(readFileBytes(folder.file("predicted") + name), readFileBytes(folder.file("real") + name));
    }

    {
        StdoutToLog redirect(sink);
        deleteStartTask(*openSchedulerSession());
    }
    EXPECT_EQ(sink.text(), "");
    EXPECT_FALSE(startTaskExists(*openSchedulerSession()));
    std::string after;
    ASSERT_TRUE(shell("crontab -l", &after));
    EXPECT_EQ(after, baseline);
}

} // namespace
