#include "tests/ui/notification_monitor.h"

#include <chrono>
#include <functional>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

NotificationMonitor::NotificationMonitor() {
    const std::string out = output_.file("monitor");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char program[] = "dbus-monitor";
    char bus[] = "--session";
    char rule[] = "type='method_call',interface='org.freedesktop.Notifications',member='Notify'";
    char* argv[] = {program, bus, rule, nullptr};
    const int rc = posix_spawnp(&pid_, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        return;
    }
    // Turned into a monitor, it loses its own name; from then on it sees
    // every matching call.
    ready_ = waitUntil([this] { return seen().find("member=NameLost") != std::string::npos; }, 5000);
}

NotificationMonitor::~NotificationMonitor() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

bool NotificationMonitor::waitForNotification(const std::string& title, const std::string& body,
                                              int timeoutMs) const {
    const std::string expected = "   string \"" + title + "\"\n   string \"" + body + "\"\n";
    return waitUntil([&] { return seen().find(expected) != std::string::npos; }, timeoutMs);
}
