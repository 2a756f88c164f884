/*
 * Runs dbus-monitor as a child process with its output sent to a file, and answers questions about
 * desktop notifications by searching the text that seen() returns. The constructor starts the
 * child and waits until it is listening; the queries then poll that text until a match or a
 * timeout. To show that a notification was not sent, call catchUp() first: it sends a marker of
 * its own and waits for it to appear, so calls the bus handled earlier are in the text before
 * saw() looks.
 */
#include "tests/ui/notification_monitor.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

extern char** environ;

namespace {

// The condition is tested before the clock, so it runs at least once even with a timeout of 0, and
// once more after the last sleep.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

/// How dbus-monitor prints a notification's title and body.
std::string notificationText(const std::string& title, const std::string& body) {
    // Title and body are neighbouring arguments of Notify, so they print as two adjacent lines.
    // The closing quotes make the match exact at the end: "marker 1" is not found in "marker 10".
    return "   string \"" + title + "\"\n   string \"" + body + "\"\n";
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
    // The answers: every reply and error on the bus (a monitor cannot tell
    // them by their sender's well-known name).
    char replies[] = "type='method_return'";
    char errors[] = "type='error'";
    char* argv[] = {program, bus, rule, replies, errors, nullptr};
    const int rc = posix_spawnp(&pid_, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // Keeps the destructor from signalling or waiting for a child that was never started.
        pid_ = -1;
        return;
    }
    // Turned into a monitor, it loses its own name; from then on it sees
    // every matching call.
    ready_ = waitUntil([this] { return seen().find("member=NameLost") != std::string::npos; }, kWaitLimitMs);
}

NotificationMonitor::~NotificationMonitor() {
    // kill() takes 0 and negative numbers as process groups, and -1 as every process it may
    // signal, so only a real child id may go past here.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Reaps the child, which also means it has stopped writing before the member output_ is
    // destroyed.
    waitpid(pid_, &status, 0);
}

namespace {

/// The value of `key=` in a dbus-monitor header line.
std::string field(const std::string& line, const std::string& key) {
    // The leading space keeps "serial" from matching inside "reply_serial". It and the '=' are the
    // 2 added to the key's length below.
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size() + 2;
    return line.substr(start, line.find_first_of(" ;\n", start) - start);
}

/// Whether `seen` holds a Notify call with this text that was answered with
/// an id above 0.
bool accepted(const std::string& seen, const std::string& text) {
    for (size_t at = seen.find(text); at != std::string::npos; at = seen.find(text, at + 1)) {
        // The text lies in the call's arguments, so the nearest header before it is that of its
        // own call.
        const size_t header = seen.rfind("method call ", at);
        if (header == std::string::npos)
            continue;
        const std::string call = seen.substr(header, seen.find('\n', header) - header);
        const std::string serial = field(call, "serial");
        const std::string sender = field(call, "sender");
        for (size_t reply = seen.find("method return ", at); reply != std::string::npos;
             reply = seen.find("method return ", reply + 1)) {
            const size_t end = seen.find('\n', reply);
            const std::string line = seen.substr(reply, end - reply);
            // Serials are unique only within one connection, so a reply belongs to the call only
            // if it also goes back to the caller.
            if (field(line, "reply_serial") != serial || field(line, "destination") != sender)
                continue;
            const std::string value = seen.substr(end + 1, seen.find('\n', end + 1) - end - 1);
            const size_t number = value.find("uint32 ");
            // The first matching reply settles the result: "uint32 7" gives true, "uint32 0"
            // false. An error reply has a different header and never matches, so a refused call
            // counts as unanswered.
            return number != std::string::npos && std::stoul(value.substr(number + 7)) > 0;
        }
    }
    return false;
}

} // namespace

bool NotificationMonitor::waitForAcceptedNotification(const std::string& title, const std::string& body,
                                                      int timeoutMs) const {
    const std::string expected = notificationText(title, body);
    return waitUntil([&] { return accepted(seen(), expected); }, timeoutMs);
}

bool NotificationMonitor::catchUp() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        ADD_FAILURE() << "no session bus: " << (error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    const std::string title = "caldris-tests";
    // A new number for each call, so a marker from an earlier catchUp() cannot end this wait.
    const std::string body = "marker " + std::to_string(++markers_);
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", "Notify",
                                    g_variant_new("(susss@as@a{sv}i)", "caldris-tests", 0u, "", title.c_str(),
                                                  body.c_str(), g_variant_new_strv(nullptr, 0),
                                                  g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), 1),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply)
        g_variant_unref(reply);
    g_clear_error(&error); // seen by the monitor even when the service refuses it
    // Drops only the reference taken here; the session connection is shared within the process.
    g_object_unref(bus);
    const std::string expected = notificationText(title, body);
    return waitUntil([&] { return seen().find(expected) != std::string::npos; }, kWaitLimitMs);
}

bool NotificationMonitor::saw(const std::string& title, const std::string& body) const {
    return seen().find(notificationText(title, body)) != std::string::npos;
}

bool NotificationMonitor::waitForNotification(const std::string& title, const std::string& body,
                                              int timeoutMs) const {
    return waitUntil([&] { return saw(title, body); }, timeoutMs);
}
