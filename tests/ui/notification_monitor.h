#pragma once

#include <string>

#include <sys/types.h>

#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"

/// Watches the session bus for desktop notifications (the Notify calls to
/// org.freedesktop.Notifications and the answers to them) with dbus-monitor,
/// from construction until destruction.
class NotificationMonitor {
public:
    NotificationMonitor();
    ~NotificationMonitor();
    NotificationMonitor(const NotificationMonitor&) = delete;
    NotificationMonitor& operator=(const NotificationMonitor&) = delete;

    /// Whether the monitor is watching the bus.
    bool ready() const { return ready_; }
    /// What it saw so far, as dbus-monitor prints it (texts in UTF-8).
    std::string seen() const { return readFileBytes(output_.file("monitor")); }
    /// Waits until a notification with this title and body (UTF-8) was seen.
    bool waitForNotification(const std::string& title, const std::string& body,
                             int timeoutMs = kWaitLimitMs) const;
    /// Waits until the notification service answered such a notification
    /// with its id (a number above 0), that is, showed it.
    bool waitForAcceptedNotification(const std::string& title, const std::string& body,
                                     int timeoutMs = kWaitLimitMs) const;
    /// Sends a notification of the test's own, through this process's
    /// connection to the session bus (the one the program's notifications
    /// take), and waits until the monitor has seen it: by then it has seen
    /// every notification this process sent before. A test asks this before
    /// it says that no notification came.
    bool catchUp();
    /// Whether a notification with this title and body (UTF-8) was seen so far.
    bool saw(const std::string& title, const std::string& body) const;

private:
    TempFolder output_;
    pid_t pid_ = -1;
    bool ready_ = false;
    int markers_ = 0;
};
