// The built program started by its crontab line the way cron starts it: only
// the line's own variables and cron's, on the desktop of the session that
// registered it.
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/string.h>

#include "base/stdout_redirect.h"
#include "schedule/start_task.h"
#include "tests/app/program_run.h"
#include "tests/schedule/stand_in_crontab.h"
#include "tests/support/env.h"
#include "tests/ui/notification_monitor.h"

namespace {

std::set<pid_t> childrenOfThisProcess() {
    std::set<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == ::getpid())
            children.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return children;
}

std::string commandOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

/// While it lives, every process that the run leaves behind becomes a child
/// of this one instead of the system's; leftovers() names them.
class LeftoverWatch {
public:
    LeftoverWatch() : before_(childrenOfThisProcess()) { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~LeftoverWatch() {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        for (const pid_t pid : left_) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    /// The processes that are left, by name ("" when none).
    std::string leftovers() {
        std::string names;
        for (const pid_t pid : childrenOfThisProcess())
            if (!before_.count(pid)) {
                left_.insert(pid);
                names += commandOf(pid) + " ";
            }
        return names;
    }

private:
    std::set<pid_t> before_;
    std::set<pid_t> left_;
};

/// Registers the program's start task for today in the stand-in's table,
/// below a line that keeps the sanitizers' leak report out of its exit status.
void registerProgram(const ProgramFolder& folder, StandInCrontab& crontab) {
    crontab.setTable("ASAN_OPTIONS=detect_leaks=0\n");
    ScopedEnv systemZone("TZ", nullptr); // the system zone: the line checks no time of day
    const std::time_t now = std::time(nullptr);
    StringLogSink sink;
    {
        StdoutToLog redirect(sink);
        createStartTask(*openSchedulerSession(), "00:00:00", 1,
                        wxString::FromUTF8(folder.executable()).ToStdWstring(), now);
    }
    ASSERT_EQ(sink.text(), "");
}

const char kTitle[] = "Синхронизация узлов";
const char kSummary[] = "Успешно синхронизированно 0 из 0 узлов";

TEST(ScheduledRun, TheSummaryReachesTheDesktopsNotificationsAndNoProcessIsLeft) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "the tests run on a private session bus";
    ProgramFolder folder;
    StandInCrontab crontab;
    registerProgram(folder, crontab);
    NotificationMonitor monitor;
    ASSERT_TRUE(monitor.ready());
    LeftoverWatch watch;

    EXPECT_EQ(runCronEntryNow(crontab.table()), 255);
    EXPECT_TRUE(monitor.waitForAcceptedNotification(kTitle, kSummary)) << monitor.seen();
    EXPECT_EQ(watch.leftovers(), "");
}

TEST(ScheduledRun, ADesktopWithoutAKnownBusGetsNoBusOfTheRunsOwn) {
    ProgramFolder folder;
    StandInCrontab crontab;
    {
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
        registerProgram(folder, crontab);
    }
    LeftoverWatch watch;

    EXPECT_EQ(runCronEntryNow(crontab.table()), 255);
    EXPECT_EQ(watch.leftovers(), "");
    const std::string log = readFileBytes(folder.dataFile("unattended.log"));
    EXPECT_NE(log.find(std::string(kSummary) + "\n"), std::string::npos) << log;
}

} // namespace
