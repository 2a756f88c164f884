// The built program started with an argument on a desktop, as the scheduled
// task starts it: the window shows the run, the summary goes to the desktop.
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/app/fleet_store.h"
#include "tests/app/program_run.h"
#include "tests/support/user_input.h"
#include "tests/ui/notification_monitor.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xlib.h>

TEST(WindowRun, StartTaskShowsTheSummaryAndExitsWith255) {
    ProgramFolder folder;
    NotificationMonitor monitor;
    ASSERT_TRUE(monitor.ready());
    const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path());
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 255) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(monitor.waitForNotification("Синхронизация узлов", "Успешно синхронизированно 0 из 0 узлов"))
        << monitor.seen();
    EXPECT_FALSE(fileExists(folder.dataFile("data.ini")));
    const std::string log = readFileBytes(folder.dataFile("unattended.log"));
    EXPECT_NE(log.find("Успешно синхронизированно 0 из 0 узлов\n"), std::string::npos) << log;
}

TEST(WindowRun, ADesktopWithoutNotificationServiceDoesNotDisturbTheRun) {
    ProgramFolder folder;
    // A private session bus that offers no service at all.
    writeFileBytes(folder.file("bus.conf"),
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n"
                   "</busconfig>\n");
    const ProgramResult result =
        runProgram({"/usr/bin/dbus-run-session", "--config-file=" + folder.file("bus.conf"), "--",
                    folder.executable(), "start_task"},
                   folder.path());
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 255) << result.err;
    const std::string log = readFileBytes(folder.dataFile("unattended.log"));
    EXPECT_NE(log.find("Успешно синхронизированно 0 из 0 узлов\n"), std::string::npos) << log;
}

TEST(WindowRun, StartTaskSynchronisesEveryUnitAndLeavesTheStoreAsItWas) {
    ProgramFolder folder;
    sim::SimUnits units(3);
    const std::string store = storeFleet(units, folder.dataFile("data.ini"));
    ASSERT_FALSE(store.empty());
    NotificationMonitor monitor;
    ASSERT_TRUE(monitor.ready());

    const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path());

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 255) << result.err;
    const std::vector<std::string> synchronised = {"login", "setSysTime", "login", "sys2hwclock"};
    EXPECT_EQ(units.commands(0), synchronised);
    EXPECT_EQ(units.commands(1), synchronised);
    EXPECT_EQ(readFileBytes(folder.dataFile("data.ini")), store);
    EXPECT_TRUE(monitor.waitForNotification("Синхронизация узлов", "Успешно синхронизированно 2 из 3 узлов"))
        << monitor.seen();
    const std::string log = readFileBytes(folder.dataFile("unattended.log"));
    for (const char* line : {"Группа Север\n", "Группа Пустая\n", "Группа Юг\n", "Блок недоступен\n",
                             "Успешно синхронизированно 2 из 3 узлов\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find(kFleetPassword), std::string::npos);
    EXPECT_EQ(log.find(sim::kPassword), std::string::npos);
}

namespace {

// The top-level windows on the display titled `title` that are shown.
std::set<unsigned long> shownWindows(const std::string& title) {
    std::set<unsigned long> found;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            char* name = nullptr;
            if (XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable && XFetchName(display, children[i], &name) && name) {
                if (title == name)
                    found.insert(children[i]);
                XFree(name);
            }
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

// Waits until a window titled `title` other than those of `known` is shown.
unsigned long waitForNewWindow(const std::string& title, const std::set<unsigned long>& known) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        for (const unsigned long window : shownWindows(title))
            if (!known.count(window))
                return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no new window titled " << title;
    return 0;
}

} // namespace

// A second window on the same data folder is refused with a message (it
// would save its own unit list over the first one's); the scheduled run
// still runs beside the open window and leaves the list alone. No start
// makes the toolkit complain on the console.
TEST(WindowRun, ASecondWindowOnTheSameDataIsRefusedAndTheScheduledRunStillRuns) {
    ProgramFolder folder;
    sim::SimUnits units(3);
    const std::string store = storeFleet(units, folder.dataFile("data.ini"));
    ProgramResult first;
    std::thread firstRun([&] { first = runProgram({folder.executable()}, folder.path(), {}, 180000); });
    const unsigned long main = waitForNewWindow("CaldrisSync", {});
    const std::set<unsigned long> before = shownWindows("CaldrisSync");

    ProgramResult second;
    std::thread secondRun([&] { second = runProgram({folder.executable()}, folder.path(), {}, 120000); });
    const unsigned long message = waitForNewWindow("CaldrisSync", before);
    if (message)
        askToClose(message);
    secondRun.join();
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_EQ(second.err.find("CRITICAL"), std::string::npos) << second.err;

    const ProgramResult night = runProgram({folder.executable(), "start_task"}, folder.path());
    EXPECT_EQ(night.exitStatus, 255) << night.err;
    EXPECT_EQ(units.commands(0), (std::vector<std::string>{"login", "setSysTime", "login", "sys2hwclock"}));
    EXPECT_EQ(readFileBytes(folder.dataFile("data.ini")), store);

    if (main)
        askToClose(main);
    firstRun.join();
    EXPECT_FALSE(first.timedOut);
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.err.find("CRITICAL"), std::string::npos) << first.err;
    EXPECT_EQ(first.err.find("WARNING"), std::string::npos) << first.err;
}

// The window's unattended run: what the window said at its start (here the
// cause of the unreadable passwords, once) reaches the run log; a run log that
// cannot be opened is said on standard error and in the notification.
TEST(WindowRun, TheRunLogHoldsWhatTheWindowSaidAndAnUnwrittenRunLogIsSaid) {
    {
        ProgramFolder folder;
        sim::SimUnits units(3);
        storeFleet(units, folder.dataFile("data.ini"));
        const std::string key = folder.configFolder() + "/caldrissync/password.key";
        std::filesystem::remove(key);
        const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path());
        EXPECT_EQ(result.exitStatus, 255) << result.err;
        const std::string log = readFileBytes(folder.dataFile("unattended.log"));
        const std::string cause = "Сохранённые пароли не расшифрованы: ключ паролей " + key + " не найден\n";
        const size_t at = log.find(cause);
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(cause, at + 1), std::string::npos) << log;
        EXPECT_NE(log.find("Пароль блока не удалось расшифровать, блок пропущен\n"), std::string::npos);
        EXPECT_TRUE(units.commands(0).empty());
    }
    {
        ProgramFolder folder;
        std::filesystem::create_directories(folder.dataFile("unattended.log"));
        NotificationMonitor monitor;
        ASSERT_TRUE(monitor.ready());
        const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path());
        EXPECT_EQ(result.exitStatus, 255);
        const std::string problem =
            folder.dataFile("unattended.log") + ": это не обычный файл (ссылка, папка или устройство)";
        EXPECT_NE(
            result.err.find("caldrissync: журнал автоматического запуска не записан: " + problem + "\n"),
            std::string::npos)
            << result.err;
        EXPECT_TRUE(monitor.waitForNotification(
            "Синхронизация узлов",
            "Успешно синхронизированно 0 из 0 узлов. Журнал запуска не записан: " + problem))
            << monitor.seen();
    }
}
