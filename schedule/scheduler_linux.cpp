// The start task's scheduler on Linux: the user's crontab (see crontab.h),
// read with "crontab -l" and installed whole with "crontab FILE". The
// crontab command installs a table completely or not at all.
#include "schedule/scheduler.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/string.h>

#include "schedule/crontab.h"

extern char** environ;

namespace {

std::string& commandOverride() {
    static std::string command;
    return command;
}

std::string crontabCommand() {
    return commandOverride().empty() ? "crontab" : commandOverride();
}

std::string utf8(const std::wstring& text) {
    return wxString(text).utf8_string();
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

/// Whether `command` names an executable file, directly or on PATH.
bool findExecutable(const std::string& command) {
    if (command.find('/') != std::string::npos)
        return ::access(command.c_str(), X_OK) == 0;
    const std::string path = environmentValue("PATH");
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folder = end > start ? path.substr(start, end - start) : ".";
        if (::access((folder + "/" + command).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

/// Runs `argv` with standard input from /dev/null and collects its output;
/// answers its exit status, or -1 when it could not run or was killed.
int run(const std::vector<std::string>& argv, std::string& out, std::string& err, char** envp = environ) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* targets[2] = {&out, &err};
    int open = 2;
    while (spawned == 0 && open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                targets[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Writes `text` to a new temporary file; its path, empty on failure.
std::string temporaryFile(const std::string& text) {
    const char* tmp = std::getenv("TMPDIR");
    std::string file = std::string(tmp && *tmp ? tmp : "/tmp") + "/caldris-crontab-XXXXXX";
    const int fd = ::mkstemp(file.data());
    if (fd < 0)
        return {};
    bool ok = true;
    for (std::string::size_type done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(file.c_str());
        return {};
    }
    return file;
}

/// What the run needs of this session: its time zone, its locale (cron
/// gives a job none where /etc/default/locale is empty), its configuration
/// folder (the password key), and where it has a desktop, the display and
/// the session bus, so that the summary reaches the desktop's notifications.
/// A display without a known bus gets a bus address that cannot be reached:
/// the run then starts no bus of its own, which would outlive it.
std::vector<std::pair<std::string, std::string>> sessionEnvironment() {
    std::vector<std::pair<std::string, std::string>> environment;
    auto pass = [&](const char* name) {
        const std::string value = environmentValue(name);
        if (!value.empty())
            environment.emplace_back(name, value);
    };
    pass("TZ");
    pass("LANG");
    pass("LC_ALL");
    pass("XDG_CONFIG_HOME");
    const bool display = !environmentValue("DISPLAY").empty();
    if (display) {
        pass("DISPLAY");
        pass("XAUTHORITY");
    }
    const std::string runtime = environmentValue("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!environmentValue("DBUS_SESSION_BUS_ADDRESS").empty())
        pass("DBUS_SESSION_BUS_ADDRESS");
    else if (!runtime.empty() && ::stat((runtime + "/bus").c_str(), &info) == 0)
        pass("XDG_RUNTIME_DIR");
    else if (display)
        environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    return environment;
}

/// Where this session has a time zone of its own (TZ), the hours and minutes
/// in the system's zone, where cron fires, that the task's local time of day
/// falls on in the coming year; false when they cannot be found.
bool daemonTimes(CronTask& task) {
    task.daemonTimes.clear();
    if (environmentValue("TZ").empty())
        return true;
    std::string moments;
    for (int day = 0; day < 400; ++day) {
        std::tm local{};
        local.tm_year = task.year - 1900;
        local.tm_mon = task.month - 1;
        local.tm_mday = task.day + day;
        local.tm_hour = task.hour;
        local.tm_min = task.minute;
        local.tm_isdst = -1;
        const std::time_t moment = std::mktime(&local);
        // A time of day that a daylight-saving change skips has no moment.
        if (moment != -1 && local.tm_hour == task.hour && local.tm_min == task.minute)
            moments += "@" + std::to_string(moment) + "\n";
    }
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "TZ=", 3) != 0)
            environment.push_back(*variable);
    environment.push_back(nullptr);
    const std::string file = temporaryFile(moments);
    if (file.empty())
        return false;
    std::string out;
    std::string err;
    const int status = run({"/bin/date", "-f", file, "+%H %M"}, out, err, environment.data());
    ::unlink(file.c_str());
    if (status != 0)
        return false;
    std::set<int> times;
    std::istringstream lines(out);
    int hour = 0;
    int minute = 0;
    while (lines >> hour >> minute)
        times.insert(hour * 60 + minute);
    task.daemonTimes.assign(times.begin(), times.end());
    return !times.empty();
}

/// The tools the crontab line calls by their full paths.
bool toolsPresent() {
    for (const char* tool : {"/bin/sh", "/bin/date", "/bin/sleep"})
        if (::access(tool, X_OK) != 0)
            return false;
    return true;
}

bool parseBoundary(const std::string& text, CronTask& task) {
    char tail = 0;
    return std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &task.year, &task.month, &task.day,
                       &task.hour, &task.minute, &task.second, &tail) == 6;
}

class CrontabSession final : public SchedulerSession {
public:
    long begin() override { return 0; }
    void end() override {}

    void releaseAll() override {
        serviceOpen_ = false;
        connected_ = false;
        folderOpen_ = false;
        defined_ = false;
        table_.clear();
    }

    long openService() override {
        command_ = crontabCommand();
        serviceOpen_ = findExecutable(command_);
        return serviceOpen_ ? 0 : -1;
    }

    long connect() override {
        if (!serviceOpen_)
            return -1;
        std::string out;
        std::string err;
        const int status = run({command_, "-l"}, out, err);
        if (status == 0)
            table_ = out;
        else if (status > 0 && err.rfind("no crontab for ", 0) == 0)
            table_.clear(); // none yet: installing creates it
        else
            return -1;
        connected_ = true;
        return 0;
    }

    long getRootFolder() override {
        folderOpen_ = connected_;
        return folderOpen_ ? 0 : -1;
    }

    long deleteTask(const std::wstring& name) override {
        if (!folderOpen_)
            return -1;
        bool removed = false;
        const std::string table = removeCronTask(table_, utf8(name), removed);
        if (!removed)
            return 1; // nothing to delete
        if (!install(table))
            return -1;
        table_ = table;
        return 0;
    }

    long newDefinition() override {
        task_ = CronTask();
        defined_ = true;
        return 0;
    }

    long getRegistrationInfo() override { return defined_ ? 0 : -1; }
    long setAuthor(const std::wstring&) override { return defined_ ? 0 : -1; }
    long getTriggers() override { return defined_ ? 0 : -1; }
    long createDailyTrigger() override { return defined_ ? 0 : -1; }
    long setTriggerId(const std::wstring&) override { return defined_ ? 0 : -1; }

    long setStartBoundary(const std::wstring& boundary) override {
        boundaryValid_ = defined_ && parseBoundary(utf8(boundary), task_);
        return boundaryValid_ ? 0 : -1;
    }

    // An interval below 1 is refused at registration, which reports it.
    long setDaysInterval(short days) override {
        task_.interval = days;
        return defined_ ? 0 : -1;
    }

    long createExecAction() override { return defined_ ? 0 : -1; }

    long setActionPath(const std::wstring& path) override {
        task_.program = utf8(path);
        return defined_ ? 0 : -1;
    }

    long setActionArguments(const std::wstring& arguments) override {
        task_.arguments = utf8(arguments);
        return defined_ ? 0 : -1;
    }

    long registerDefinition(const std::wstring& name) override {
        if (!folderOpen_ || !defined_ || !boundaryValid_)
            return -1;
        task_.name = utf8(name);
        task_.environment = sessionEnvironment();
        std::string line;
        if (!toolsPresent() || !daemonTimes(task_) || !cronLine(task_, line))
            return -1;
        bool removed = false;
        const std::string table = appendCronLine(removeCronTask(table_, task_.name, removed), line);
        if (!install(table))
            return -1;
        table_ = table;
        return 0;
    }

    long listTaskNames(std::vector<std::wstring>& names) override {
        if (!folderOpen_)
            return -1;
        for (const std::string& name : cronTaskNames(table_))
            names.push_back(wxString::FromUTF8(name).ToStdWstring());
        folderOpen_ = false;
        return 0;
    }

    long taskProgram(const std::wstring& name, std::wstring& program) override {
        if (!folderOpen_)
            return -1;
        bool found = false;
        std::string path;
        if (!cronTaskProgram(table_, utf8(name), path, found))
            return found ? -1 : 1;
        const wxString wide = wxString::FromUTF8(path);
        if (wide.empty())
            return -1; // not UTF-8: not a path this program registers
        program = wide.ToStdWstring();
        return 0;
    }

private:
    /// Installs `table` as the user's whole crontab; on failure the old one stays.
    bool install(const std::string& table) {
        const std::string file = temporaryFile(table);
        if (file.empty())
            return false;
        std::string out;
        std::string err;
        const bool ok = run({command_, file}, out, err) == 0;
        ::unlink(file.c_str());
        return ok;
    }

    std::string command_;
    bool serviceOpen_ = false;
    bool connected_ = false;
    bool folderOpen_ = false;
    bool defined_ = false;
    bool boundaryValid_ = false;
    std::string table_;
    CronTask task_;
};

} // namespace

void overrideCrontabCommand(const std::string& command) {
    commandOverride() = command;
}

std::unique_ptr<SchedulerSession> openSchedulerSession() {
    return std::make_unique<CrontabSession>();
}
