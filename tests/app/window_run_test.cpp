// The built program on a desktop: started with an argument, as the scheduled
// task starts it, the window shows the run and the summary goes to the
// desktop; started without, it keeps one window per data folder.
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/app/fleet_store.h"
#include "tests/app/program_run.h"
#include "tests/support/gui_test.h"
#include "tests/support/user_input.h"
#include "tests/ui/notification_monitor.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

/// Where a window lies on the screen.
struct ScreenBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

ScreenBox screenBox(unsigned long window) {
    ScreenBox box;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return box;
    XWindowAttributes attributes;
    Window child = 0;
    if (XGetWindowAttributes(display, window, &attributes) &&
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &box.x, &box.y, &child)) {
        box.width = attributes.width;
        box.height = attributes.height;
    }
    XCloseDisplay(display);
    return box;
}

/// Clicks at `x`, `y` on the screen (XTest), as a user does, and leaves the
/// pointer there: the window under it has the keyboard.
void clickOnScreen(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XCloseDisplay(display);
}

/// Presses Ctrl+A where the keyboard is (XTest).
void pressControlA() {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode a = XKeysymToKeycode(display, XK_a);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, a, True, CurrentTime);
    XTestFakeKeyEvent(display, a, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XCloseDisplay(display);
}

/// The text selected on the display (the PRIMARY selection, UTF-8), as the
/// program holding it hands it out; empty when none does within 5 s.
std::string primarySelection() {
    std::string text;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return text;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(display, "CALDRIS_SELECTION", False);
    XConvertSelection(display, XA_PRIMARY, XInternAtom(display, "UTF8_STRING", False), property, window,
                      CurrentTime);
    XFlush(display);
    XEvent event{};
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(answered = XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (answered && event.xselection.property != 0 &&
        XGetWindowProperty(display, window, property, 0, 1 << 22, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        text.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return text;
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
// would save its own unit list over the first one's), whatever home folder
// it starts with; the scheduled run still runs beside the open window and
// leaves the list alone. No start makes the toolkit complain on the console.
TEST(WindowRun, ASecondWindowOnTheSameDataIsRefusedAndTheScheduledRunStillRuns) {
    ProgramFolder folder;
    TempFolder otherHome;
    sim::SimUnits units(3);
    const std::string store = storeFleet(units, folder.dataFile("data.ini"));
    ProgramResult first;
    std::thread firstRun([&] { first = runProgram({folder.executable()}, folder.path(), {}, 180000); });
    const unsigned long main = waitForNewWindow("CaldrisSync", {});
    const std::set<unsigned long> before = shownWindows("CaldrisSync");

    const struct {
        const char* name;
        ProgramEnvironment env;
    } seconds[] = {
        {"the same home folder", {}},
        {"another home folder", {{}, {{"HOME", otherHome.path()}}}},
    };
    for (const auto& c : seconds) {
        SCOPED_TRACE(c.name);
        ProgramResult second;
        std::thread secondRun(
            [&] { second = runProgram({folder.executable()}, folder.path(), c.env, 120000); });
        const unsigned long message = waitForNewWindow("CaldrisSync", before);
        if (message)
            askToClose(message);
        secondRun.join();
        EXPECT_FALSE(second.timedOut);
        EXPECT_EQ(second.exitStatus, 1);
        EXPECT_EQ(second.err.find("CRITICAL"), std::string::npos) << second.err;
    }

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

// A window that cannot lock its data folder (here a folder stands in the
// lock file's place) opens all the same, and says in a message and in its
// log pane that a second window would not be stopped.
TEST(WindowRun, AWindowThatCannotLockItsDataFolderSaysSo) {
    ProgramFolder folder;
    std::filesystem::create_directories(folder.dataFile("window.lock"));
    ProgramResult result;
    std::thread run([&] { result = runProgram({folder.executable()}, folder.path(), {}, 180000); });

    std::set<unsigned long> shown;
    if (!waitFor("the window and its message", [&] {
            shown = shownWindows("CaldrisSync");
            return shown.size() == 2;
        })) {
        for (const unsigned long window : shownWindows("CaldrisSync"))
            askToClose(window);
        run.join();
        return;
    }
    // The window is the larger of the two.
    const auto area = [](unsigned long window) {
        const ScreenBox box = screenBox(window);
        return box.width * box.height;
    };
    const unsigned long main =
        area(*shown.begin()) > area(*shown.rbegin()) ? *shown.begin() : *shown.rbegin();
    const unsigned long message = main == *shown.begin() ? *shown.rbegin() : *shown.begin();
    askToClose(message);
    waitFor("the message to close", [&] { return shownWindows("CaldrisSync").size() == 1; });

    // The log pane's text, selected with Ctrl+A there, as the selection holds it.
    const std::string line =
        "Папку данных не удалось закрепить за этим окном: " + folder.dataFile("window.lock") +
        ": это не обычный файл (ссылка, папка или устройство). Второе окно CaldrisSync с "
        "этой папкой не будет остановлено — не открывайте его: оно сохраняло бы свой "
        "список узлов поверх изменений этого окна.\n";
    const ScreenBox box = screenBox(main);
    clickOnScreen(box.x + box.width / 2, box.y + box.height - 40);
    std::string log;
    auto pressed = std::chrono::steady_clock::time_point();
    waitFor("the line in the log pane", [&] {
        if (std::chrono::steady_clock::now() - pressed > std::chrono::milliseconds(250)) {
            pressed = std::chrono::steady_clock::now();
            pressControlA();
        }
        log = primarySelection();
        return log.find(line) != std::string::npos;
    });
    EXPECT_NE(log.find(line), std::string::npos) << log;

    askToClose(main);
    run.join();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_directory(folder.dataFile("window.lock")));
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
