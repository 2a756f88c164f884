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
    char answers[] = "type='method_return'";
    char* argv[] = {program, bus, rule, answers, nullptr};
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

bool NotificationMonitor::waitForAnsweredNotification(const std::string& title, const std::string& body,
                                                      int timeoutMs) const {
    const std::string expected = "   string \"" + title + "\"\n   string \"" + body + "\"\n";
    return waitUntil(
        [&] {
            // The call's header names its sender and serial; the answer goes
            // back to that sender with the serial as reply_serial and the id.
            const std::string text = seen();
            const std::string::size_type at = text.find(expected);
            if (at == std::string::npos)
                return false;
            const std::string::size_type call = text.rfind("method call ", at);
            const std::string::size_type sender = text.find(" sender=", call);
            const std::string::size_type arrow = text.find(" -> ", sender);
            const std::string::size_type serial = text.find(" serial=", arrow);
            if (call == std::string::npos || sender == std::string::npos || arrow == std::string::npos ||
                serial == std::string::npos)
                return false;
            const std::string from = text.substr(sender + 8, arrow - sender - 8);
            const std::string number = text.substr(serial + 8, text.find(' ', serial + 8) - serial - 8);
            for (std::string::size_type answer = text.find("method return ", call);
                 answer != std::string::npos; answer = text.find("method return ", answer + 1)) {
                const std::string header = text.substr(answer, text.find('\n', answer) - answer);
                const std::string reply = " reply_serial=" + number;
                if (header.find(" -> destination=" + from + " ") != std::string::npos &&
                    header.size() >= reply.size() &&
                    header.compare(header.size() - reply.size(), reply.size(), reply) == 0)
                    return text.compare(text.find('\n', answer) + 1, 10, "   uint32 ") == 0;
            }
            return false;
        },
        timeoutMs);
}
