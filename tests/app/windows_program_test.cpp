// The cross-built Windows program (caldrissync.exe) under wine: it opens its
// window and, from its menu, the window of its clock history, answers --help
// and --version, starts from its unpacked archive and finds its help page
// there, started as the scheduled task it synchronises simulated units on
// loopback (and keeps their clock history), and its installer installs,
// upgrades and uninstalls it. Run by scripts/windows/test.sh, which passes
// the program in CALDRIS_WINDOWS_EXE, its archive in CALDRIS_WINDOWS_ZIP,
// its installer in CALDRIS_WINDOWS_SETUP, a helper that registers and finds
// the scheduled task in CALDRIS_TASK_PROBE, and a prepared wine prefix in
// WINEPREFIX.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "tests/app/program_run.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/unit/support/sim_unit.h"

// Last: its macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

std::string windowsProgram() {
    const char* exe = std::getenv("CALDRIS_WINDOWS_EXE");
    return exe ? exe : "";
}

/// A folder of its own holding a copy of caldrissync.exe; its data folder is
/// where the program looks for the node store.
class WindowsProgramFolder : public TempFolder {
public:
    WindowsProgramFolder() { fs::copy_file(windowsProgram(), executable()); }
    std::string executable() const { return file("caldrissync.exe"); }
    std::string dataFile(const std::string& name) const { return file("data/" + name); }
};

const ProgramEnvironment kWine{{}, {{"WINEDEBUG", "-all"}}};

// wine leaves a hidden window behind after a desktop notification, which can
// keep the process alive after its work; the runs are bounded and the
// prefix's processes ended afterwards.
void endWineProcesses() {
    runProgram({"/usr/bin/wineserver", "-k"}, ".", kWine, 30000);
}

/// The records of a file whose lines end with CR LF, without their line ends.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

/// The node store of a Windows run: plain passwords, which the program reads
/// and would protect at its next save.
std::string storeOf(const std::vector<std::pair<std::string, std::vector<NodeParams>>>& groups) {
    std::string bytes;
    for (const auto& group : groups) {
        bytes += "[GroupNode]\r\n" + group.first + "\r\n";
        for (const NodeParams& node : group.second)
            bytes += node.ip + "\r\n" + node.name + "\r\n" + node.login + "\r\n" + node.password +
                     "\r\n\r\n\r\n\r\n\r\n";
    }
    return bytes;
}

/// The display the test drives, as a user's hands and eyes: it finds the
/// program's windows by their titles, tells whether they are shown and
/// where the keyboard goes, and types and clicks (XTest). Each call returns
/// once the display has handled what it sent; the program then takes the
/// input in the order it was given, as it does a user's.
class UserAtDisplay {
public:
    UserAtDisplay() : display_(XOpenDisplay(nullptr)) {
        // A window can go while it is looked at: such errors are answers, not faults.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~UserAtDisplay() {
        if (display_)
            XCloseDisplay(display_);
    }
    UserAtDisplay(const UserAtDisplay&) = delete;
    UserAtDisplay& operator=(const UserAtDisplay&) = delete;
    bool open() const { return display_ != nullptr; }

    /// The window titled `title` that is mapped on the screen; None when no
    /// such window is shown (a window that is made but not yet shown, or no
    /// longer, does not count).
    Window shown(const std::string& title) { return find(DefaultRootWindow(display_), title); }

    /// Whether what is typed now goes to the shown window `window`: the
    /// keyboard's focus is in it, or follows the pointer and the pointer is over it.
    bool takesKeys(Window window) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        if (focus == PointerRoot) {
            Window root = None, child = None;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned int buttons = 0;
            XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &x, &y,
                          &buttons);
            return child != None && topLevel(child) == topLevel(window);
        }
        return focus != None && topLevel(focus) == topLevel(window);
    }

    /// What the screen shows in the rectangle at `x`, `y`, `width` ×
    /// `height`: its pixels, row by row (empty when it cannot be read).
    std::vector<unsigned long> look(int x, int y, int width, int height) {
        std::vector<unsigned long> pixels;
        XImage* image =
            XGetImage(display_, DefaultRootWindow(display_), x, y, width, height, AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        pixels.reserve(static_cast<size_t>(width) * height);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back(XGetPixel(image, column, row));
        XDestroyImage(image);
        return pixels;
    }

    /// Rests the pointer in the middle of the shown window `window`.
    void pointInto(Window window) {
        XWindowAttributes attributes{};
        Window child = None;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(display_, window, &attributes) ||
            !XTranslateCoordinates(display_, window, DefaultRootWindow(display_), attributes.width / 2,
                                   attributes.height / 2, &x, &y, &child))
            return;
        point(x, y);
    }

    /// Rests the pointer at `x`, `y`.
    void point(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XSync(display_, False);
    }
    /// Clicks the left button at `x`, `y`.
    void click(int x, int y) {
        point(x, y);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }
    /// Presses and lets go of each key in turn, with `modifier` (a key such
    /// as Shift) held throughout when there is one.
    void type(const std::vector<KeySym>& keys, KeySym modifier = NoSymbol) {
        const KeyCode held = modifier == NoSymbol ? 0 : XKeysymToKeycode(display_, modifier);
        if (held)
            XTestFakeKeyEvent(display_, held, True, CurrentTime);
        for (const KeySym key : keys) {
            const KeyCode code = XKeysymToKeycode(display_, key);
            XTestFakeKeyEvent(display_, code, True, CurrentTime);
            XTestFakeKeyEvent(display_, code, False, CurrentTime);
        }
        if (held)
            XTestFakeKeyEvent(display_, held, False, CurrentTime);
        XSync(display_, False);
    }

private:
    /// The title as wine sets it: _NET_WM_NAME (UTF-8), else WM_NAME.
    std::string titleOf(Window window) {
        std::string title;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(display_, "UTF8_STRING", False), &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 8)
            title.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        char* name = nullptr;
        if (title.empty() && XFetchName(display_, window, &name) && name)
            title = name;
        if (name)
            XFree(name);
        return title;
    }

    Window find(Window parent, const std::string& title) {
        Window root = None, up = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, parent, &root, &up, &children, &count))
            return None;
        Window found = None;
        for (unsigned int i = count; i-- > 0 && found == None;) { // topmost first
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display_, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            found = titleOf(children[i]) == title ? children[i] : find(children[i], title);
        }
        if (children)
            XFree(children);
        return found;
    }

    /// The child of the root window that holds `window`.
    Window topLevel(Window window) {
        for (;;) {
            Window root = None, parent = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display_, window, &root, &parent, &children, &count))
                return None;
            if (children)
                XFree(children);
            if (parent == root || parent == None)
                return window;
            window = parent;
        }
    }

    Display* display_;
};

/// The longest the program may take to show a window, however busy the
/// machine (wine starts slowly): only a fault reaches it.
constexpr auto kShowLimit = std::chrono::seconds(60);

/// Waits until `done()` holds, looking again every 100 ms; false if the
/// limit passes first.
bool waitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kShowLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

/// The strip of the screen across a tree row at height `y`: where the
/// program's rows show their text, and their selection.
struct Strip {
    int y;
    std::vector<unsigned long> look(UserAtDisplay& user) const { return user.look(200, y - 6, 880, 12); }
};

/// Whether the strip shows text: a fair number of pixels unlike its most
/// common one (the background).
bool showsText(const std::vector<unsigned long>& pixels) {
    if (pixels.empty())
        return false;
    std::map<unsigned long, size_t> counts;
    for (const unsigned long pixel : pixels)
        ++counts[pixel];
    size_t most = 0;
    for (const auto& [pixel, count] : counts)
        most = std::max(most, count);
    return pixels.size() - most >= 20;
}

/// Waits until the window titled `title` is shown and takes what is typed
/// with the pointer resting at `x`, `y` (where the test goes on to click or
/// type), or in the window's middle when it lies elsewhere; None when it
/// never does.
Window waitForWindow(UserAtDisplay& user, const std::string& title, int x, int y) {
    Window window = None;
    user.point(x, y);
    waitUntil([&] {
        window = user.shown(title);
        if (window == None)
            return false;
        // A dialog can be shown away from where the test looks: the pointer
        // goes into it, as a user's would.
        if (!user.takesKeys(window))
            user.pointInto(window);
        return user.takesKeys(window);
    });
    return window != None && user.takesKeys(window) ? window : None;
}

class WindowsProgram : public testing::Test {
protected:
    void SetUp() override {
        if (windowsProgram().empty() || !fs::exists(windowsProgram()))
            GTEST_SKIP() << "CALDRIS_WINDOWS_EXE does not name the Windows program";
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
    }
    void TearDown() override { endWineProcesses(); }
};

} // namespace

TEST_F(WindowsProgram, OpensItsMainWindow) {
    WindowsProgramFolder folder;
    UserAtDisplay user;
    ASSERT_TRUE(user.open());
    ProgramResult result;
    std::thread program([&] {
        result = runProgram({"/usr/bin/wine", folder.executable()}, folder.path(), kWine, 90000);
    });

    EXPECT_TRUE(waitUntil([&] { return user.shown("CaldrisSync") != None; }))
        << "no window titled CaldrisSync appeared";
    endWineProcesses();
    program.join();
    // The program did not end by itself: it waited for its user.
    EXPECT_FALSE(fileExists(folder.dataFile("data.ini")));
}

// A keyboard user leaves the tree with Tab and Shift+Tab: Tab from a row
// reaches "Добавить узлы" (Space opens the add dialog), Shift+Tab (past the
// column header) reaches "Проверить" (Space runs Check, which finds nothing
// ticked).
TEST_F(WindowsProgram, TabAndShiftTabLeaveTheTree) {
    WindowsProgramFolder folder;
    std::vector<std::pair<std::string, std::vector<NodeParams>>> groups;
    for (int group = 0; group < 12; ++group) {
        NodeParams node;
        node.ip = "10.0.0." + std::to_string(group + 1);
        node.name = "Unit " + std::to_string(group + 1);
        node.login = "admin";
        groups.push_back({"Group " + std::to_string(group + 1), {node}});
    }
    writeFileBytes(folder.dataFile("data.ini"), storeOf(groups));
    UserAtDisplay user;
    ASSERT_TRUE(user.open());
    ProgramResult result;
    std::thread run([&] {
        result = runProgram({"/usr/bin/wine", folder.executable()}, folder.path(), kWine, 180000);
    });
    // The window is centred on the 1280x1024 screen: its tree, full of group
    // rows, covers the point a little above the middle.
    const bool started = waitForWindow(user, "CaldrisSync", 640, 440) != None;
    EXPECT_TRUE(started) << "no window titled CaldrisSync took input";
    // The tree has drawn its rows; a click on one selects it (the row's
    // look changes) before anything is typed.
    const Strip row{440};
    EXPECT_TRUE(waitUntil([&] { return showsText(row.look(user)); })) << "the tree drew no rows";
    if (started) {
        const std::vector<unsigned long> unselected = row.look(user);
        user.click(640, 440);
        EXPECT_TRUE(waitUntil([&] { return row.look(user) != unselected; })) << "the click selected no row";
        // Tab takes the focus out of the tree: its selected row is then shown
        // as in a tree without the focus.
        const std::vector<unsigned long> focused = row.look(user);
        user.type({XK_Tab});
        EXPECT_TRUE(waitUntil([&] { return row.look(user) != focused; })) << "Tab did not leave the tree";
        user.type({XK_space});
        const bool added = waitForWindow(user, "Новый узел", 640, 512) != None;
        EXPECT_TRUE(added) << "Tab did not leave the tree for «Добавить узлы»";
        if (added) {
            user.type({XK_Escape});
            EXPECT_TRUE(waitUntil([&] { return user.shown("Новый узел") == None; }))
                << "Escape left the dialog open";
        }
        EXPECT_NE(waitForWindow(user, "CaldrisSync", 640, 440), None)
            << "the window did not take input again";
        // The row is still selected, shown as in a tree without the focus
        // until the click gives it back.
        const std::vector<unsigned long> unfocused = row.look(user);
        user.click(640, 440);
        EXPECT_TRUE(waitUntil([&] { return row.look(user) != unfocused; }))
            << "the click gave the tree no focus";
        // Backwards the tree's column header takes the focus first, as on Linux.
        user.type({XK_Tab, XK_Tab}, XK_Shift_L);
        user.type({XK_space});
        EXPECT_TRUE(waitUntil([&] { return user.shown("Внимание!") != None; }))
            << "Shift+Tab did not leave the tree for «Проверить»";
    }
    endWineProcesses();
    run.join();
}

TEST_F(WindowsProgram, HelpAndVersionAnswerOnStandardOutput) {
    WindowsProgramFolder folder;
    const ProgramResult help =
        runProgram({"/usr/bin/wine", folder.executable(), "--help"}, folder.path(), kWine, 60000);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("caldrissync start_task"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("data\\data.ini"), std::string::npos) << help.out;
    const ProgramResult version =
        runProgram({"/usr/bin/wine", folder.executable(), "-V"}, folder.path(), kWine, 60000);
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "CaldrisSync " CALDRIS_VERSION "\n");
    EXPECT_FALSE(fileExists(folder.dataFile("unattended.log")));
}

TEST_F(WindowsProgram, TheUnpackedArchiveStartsAndFindsItsHelpPage) {
    const char* archive = std::getenv("CALDRIS_WINDOWS_ZIP");
    if (!archive || !fs::exists(archive))
        GTEST_SKIP() << "CALDRIS_WINDOWS_ZIP does not name the Windows archive";
    TempFolder unpacked;
    const ProgramResult unzip =
        runProgram({"/usr/bin/cmake", "-E", "tar", "xf", archive}, unpacked.path(), {}, 60000);
    ASSERT_EQ(unzip.exitStatus, 0) << unzip.err;
    // One folder, as a technician unpacks it: the program and its help page.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(unpacked.path()))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), unpacked.path()).generic_string());
    std::sort(files.begin(), files.end());
    const std::string folder = "caldrissync-" CALDRIS_VERSION "-win64/";
    EXPECT_EQ(files, (std::vector<std::string>{folder + "LICENSE.txt", folder + "THIRD-PARTY-NOTICES.txt",
                                               folder + "caldrissync.exe", folder + "info/help.html"}));
    const std::string program = unpacked.file(folder + "caldrissync.exe");

    UserAtDisplay user;
    ASSERT_TRUE(user.open());
    ProgramResult result;
    std::thread run([&] { result = runProgram({"/usr/bin/wine", program}, unpacked.path(), kWine, 120000); });
    const bool started = waitForWindow(user, "CaldrisSync", 640, 512) != None;
    EXPECT_TRUE(started) << "no window titled CaldrisSync took input";
    if (started) {
        // Справка (the fourth menu) → Помощь with the keyboard: F10 opens the menu bar.
        user.type({XK_F10, XK_Right, XK_Right, XK_Right, XK_Down, XK_Down, XK_Return});
        EXPECT_TRUE(waitUntil([&] { return user.shown("Справка") != None; }))
            << "Help opened no help window: the page was not found";
    }
    endWineProcesses();
    run.join();
}

TEST_F(WindowsProgram, OpensTheClockStateWindowFromTheMenu) {
    WindowsProgramFolder folder;
    NodeParams unit;
    unit.ip = "127.0.0.1";
    unit.name = "unit-1";
    writeFileBytes(folder.dataFile("data.ini"), storeOf({{cp1251("Север"), {unit}}}));
    // A history in which the unit did not answer three nights running.
    std::string history = "\xEF\xBB\xBFВремя (UTC);Событие;Группа;Блок;Адрес;Результат;Время блока (UTC);"
                          "Время ПК (UTC);Разница, с\r\n";
    for (const char* night : {"2026-01-01", "2026-01-02", "2026-01-03"})
        history += std::string(night) + "T02:00:00Z;установка;Север;unit-1;127.0.0.1;недоступен;;;\r\n";
    writeFileBytes(folder.dataFile("history.csv"), history);

    UserAtDisplay user;
    ASSERT_TRUE(user.open());
    ProgramResult result;
    std::thread run([&] {
        result = runProgram({"/usr/bin/wine", folder.executable()}, folder.path(), kWine, 120000);
    });
    const bool started = waitForWindow(user, "CaldrisSync", 640, 512) != None;
    EXPECT_TRUE(started) << "no window titled CaldrisSync took input";
    if (started) {
        // Файл → Состояние часов… with the keyboard: F10 opens the menu bar.
        user.type({XK_F10, XK_Down, XK_Down, XK_Return});
        EXPECT_TRUE(waitUntil([&] { return user.shown("Состояние часов") != None; }))
            << "the menu command opened no window";
    }
    endWineProcesses();
    run.join();
    // Opening the window reads the history and never writes it.
    EXPECT_EQ(readFileBytes(folder.dataFile("history.csv")), history);
}

TEST_F(WindowsProgram, StartTaskSynchronisesEveryUnitAndLogsTheRun) {
    WindowsProgramFolder folder;
    sim::SimUnits units(3);
    units.setCredentials(1, "tech", "pw-7f3c9e");
    NodeParams second = units.node(1);
    second.login = "tech";
    second.password = "pw-7f3c9e";
    units.setRefusing(2);
    const std::string store = storeOf({{cp1251("Север"), {units.node(0), second}},
                                       {cp1251("Пустая"), {}},
                                       {cp1251("Юг"), {units.node(2)}}});
    writeFileBytes(folder.dataFile("data.ini"), store);

    const long long before = std::time(nullptr);
    const ProgramResult result =
        runProgram({"/usr/bin/wine", folder.executable(), "start_task"}, folder.path(), kWine, 120000);
    const long long after = std::time(nullptr);

    const std::vector<std::string> synchronised = {"login", "setSysTime", "login", "sys2hwclock"};
    EXPECT_EQ(units.commands(0), synchronised);
    EXPECT_EQ(units.commands(1), synchronised);
    for (int unit : {0, 1}) {
        ASSERT_TRUE(units.lastSetTime(unit).has_value()) << unit;
        EXPECT_GE(*units.lastSetTime(unit), before) << unit;
        EXPECT_LE(*units.lastSetTime(unit), after) << unit;
        EXPECT_EQ(units.rtcWrites(unit), 1) << unit;
    }
    // Its run log (UTF-8) tells which units were set.
    const std::string log = readFileBytes(folder.dataFile("unattended.log"));
    const size_t north = log.find("Группа Север\n");
    const size_t south = log.find("Группа Юг\n");
    const size_t summary = log.find("Успешно синхронизированно 2 из 3 узлов\n");
    EXPECT_EQ(log.find("==== Автоматический запуск "), 0u) << log;
    EXPECT_NE(north, std::string::npos) << log;
    EXPECT_LT(north, south) << log;
    EXPECT_NE(log.find("Блок недоступен\n"), std::string::npos) << log;
    EXPECT_LT(south, summary) << log;
    EXPECT_EQ(log.find("pw-7f3c9e"), std::string::npos);
    // Its clock history: a header, then one line per unit with its outcome,
    // the two that were set carrying the second they were sent.
    const std::string history = readFileBytes(folder.dataFile("history.csv"));
    EXPECT_EQ(history.find("\xEF\xBB\xBFВремя (UTC);Событие;Группа;Блок;Адрес;Результат;"), 0u) << history;
    const std::vector<std::string> lines = splitLines(history);
    ASSERT_EQ(lines.size(), 4u) << history;
    for (int unit : {0, 1}) {
        const std::string& line = lines[static_cast<size_t>(unit) + 1];
        EXPECT_NE(line.find(";установка;Север;" + units.node(unit).name + ";" + units.node(unit).ip +
                            ";установлено;;"),
                  std::string::npos)
            << line;
        // The PC time, then no difference and no milliseconds.
        EXPECT_EQ(line.substr(line.size() - 4), "Z;;;") << line;
    }
    EXPECT_NE(
        lines[3].find(";установка;Юг;" + units.node(2).name + ";" + units.node(2).ip + ";недоступен;;;"),
        std::string::npos)
        << lines[3];
    // The program ends with exit status -1 once the run is done (wine may
    // keep it alive; see endWineProcesses).
    if (!result.timedOut) {
        EXPECT_EQ(result.exitStatus, 255);
    }
}

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

/// The files below `folder`, relative and sorted.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), folder).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

const char kUninstallKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CaldrisSync";

/// The installer of the Windows program under wine, for the user of the
/// test prefix: it installs into %LOCALAPPDATA%\Programs\CaldrisSync.
class WindowsInstaller : public testing::Test {
protected:
    void SetUp() override {
        setup = environment("CALDRIS_WINDOWS_SETUP");
        probe = environment("CALDRIS_TASK_PROBE");
        if (setup.empty() || !fs::exists(setup))
            GTEST_SKIP() << "CALDRIS_WINDOWS_SETUP does not name the installer";
        const std::string prefix = environment("WINEPREFIX");
        ASSERT_FALSE(prefix.empty()) << "WINEPREFIX is not set";
        // wine names the Windows user after the Unix one.
        std::string user = environment("USER");
        if (user.empty())
            user = ::getpwuid(::getuid())->pw_name;
        const std::string profile = prefix + "/drive_c/users/" + user;
        folder = profile + "/AppData/Local/Programs/CaldrisSync";
        shortcut = profile + "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/CaldrisSync.lnk";
        installedProgram = "C:\\users\\" + user + "\\AppData\\Local\\Programs\\CaldrisSync\\caldrissync.exe";
        clean();
    }
    void TearDown() override {
        clean();
        endWineProcesses();
    }

    /// Runs a Windows program; with `settle`, waits for every process of the
    /// prefix to end as well (the uninstaller goes on in a copy of itself).
    ProgramResult wine(const std::vector<std::string>& args, int timeoutMs = 60000, bool settle = false) {
        std::vector<std::string> command = {"/usr/bin/wine"};
        command.insert(command.end(), args.begin(), args.end());
        const ProgramResult result = runProgram(command, ".", kWine, timeoutMs);
        if (settle)
            runProgram({"/usr/bin/wineserver", "-w"}, ".", kWine, timeoutMs);
        return result;
    }
    ProgramResult install() { return wine({setup, "/S"}, 120000, true); }
    ProgramResult uninstall() { return wine({folder + "/uninstall.exe", "/S"}, 120000, true); }
    /// The uninstall entry as Windows' own reg tool reads it.
    ProgramResult uninstallEntry() { return wine({"reg", "query", kUninstallKey}); }
    /// Whether the Task Scheduler holds "Set Time": 0 yes, 1 no.
    int startTask(const std::vector<std::string>& args) {
        std::vector<std::string> command = {probe};
        command.insert(command.end(), args.begin(), args.end());
        return wine(command).exitStatus;
    }

    void clean() {
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::remove(shortcut, ec);
        wine({"reg", "delete", kUninstallKey, "/f"});
        wine({"schtasks", "/delete", "/tn", "Set Time", "/f"});
    }

    /// A unit list, settings and run log as a technician's data folder holds them.
    void writeData() {
        writeFileBytes(folder + "/data/data.ini",
                       "[GroupNode]\r\n" + cp1251("Подстанция 1") + "\r\n10.0.0.5\r\n" + cp1251("Блок 1") +
                           "\r\nadmin\r\ndpapi:AQAAANCMnd8BFdERjHoAwE\r\n\r\n\r\n\r\n\r\n");
        writeFileBytes(folder + "/data/config.ini", "Time=03:00:00\r\nParallel=8\r\n");
        writeFileBytes(folder + "/data/unattended.log",
                       "==== Автоматический запуск 2026-01-09 03:00:01 ====\n");
    }
    std::map<std::string, std::string> data() {
        std::map<std::string, std::string> files;
        for (const std::string& name : filesBelow(folder + "/data"))
            files[name] = readFileBytes(folder + "/data/" + name);
        return files;
    }

    std::string setup, probe, folder, shortcut, installedProgram;
};

} // namespace

TEST_F(WindowsInstaller, ASilentInstallPutsTheProgramItsShortcutAndItsUninstallEntryInPlace) {
    const ProgramResult result = install();
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    EXPECT_EQ(filesBelow(folder),
              (std::vector<std::string>{"LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "caldrissync.exe",
                                        "info/help.html", "uninstall.exe"}));
    EXPECT_EQ(readFileBytes(folder + "/caldrissync.exe"), readFileBytes(windowsProgram()));
    EXPECT_EQ(readFileBytes(folder + "/info/help.html"),
              readFileBytes(fs::path(windowsProgram()).parent_path().string() + "/info/help.html"));
    const std::string notices = readFileBytes(folder + "/THIRD-PARTY-NOTICES.txt");
    for (const char* library : {"wxWidgets", "libcurl", "libpng", "zlib", "MinGW-w64", "libstdc++"})
        EXPECT_NE(notices.find(library), std::string::npos) << library;
    EXPECT_NE(readFileBytes(folder + "/LICENSE.txt").find("the CaldrisSync developers"), std::string::npos);

    // The Start-menu shortcut starts the installed program.
    const std::string link = readFileBytes(shortcut);
    ASSERT_FALSE(link.empty()) << "no shortcut at " << shortcut;
    EXPECT_NE(link.find(installedProgram), std::string::npos)
        << "the shortcut does not name " << installedProgram;

    const ProgramResult entry = uninstallEntry();
    EXPECT_EQ(entry.exitStatus, 0) << entry.err;
    for (const std::string& value :
         {std::string("DisplayName    REG_SZ    CaldrisSync"),
          std::string("DisplayVersion    REG_SZ    " CALDRIS_VERSION),
          "UninstallString    REG_SZ    \"" + installedProgram.substr(0, installedProgram.size() - 15) +
              "uninstall.exe\"",
          std::string("DisplayIcon    REG_SZ    ") + installedProgram + ",0"})
        EXPECT_NE(entry.out.find(value), std::string::npos) << value << "\n" << entry.out;

    // The installed program starts and answers.
    const ProgramResult version = wine({folder + "/caldrissync.exe", "--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "CaldrisSync " CALDRIS_VERSION "\n");
}

TEST_F(WindowsInstaller, AnUpgradeKeepsTheUnitListSettingsAndLogsByteForByte) {
    ASSERT_EQ(install().exitStatus, 0);
    writeData();
    const std::map<std::string, std::string> before = data();
    ASSERT_EQ(before.size(), 3u);
    // An older version in place.
    writeFileBytes(folder + "/caldrissync.exe", "an older program");
    writeFileBytes(folder + "/info/help.html", "an older page");

    const ProgramResult result = install();
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    EXPECT_EQ(data(), before);
    EXPECT_EQ(readFileBytes(folder + "/caldrissync.exe"), readFileBytes(windowsProgram()));
    EXPECT_NE(readFileBytes(folder + "/info/help.html"), "an older page");
    EXPECT_EQ(uninstallEntry().exitStatus, 0);
    EXPECT_EQ(wine({folder + "/caldrissync.exe", "-V"}).out, "CaldrisSync " CALDRIS_VERSION "\n");
}

TEST_F(WindowsInstaller, ASilentUninstallRemovesTheProgramAndKeepsTheUnitList) {
    ASSERT_EQ(install().exitStatus, 0);
    writeData();
    const std::map<std::string, std::string> before = data();
    const bool probing = !probe.empty() && fs::exists(probe);
    if (probing) {
        ASSERT_EQ(startTask({"register", installedProgram}), 0) << "the schedule could not be registered";
    }

    const ProgramResult result = uninstall();
    EXPECT_EQ(result.exitStatus, 0) << result.err;

    // Only the unit list, the settings and the logs are left.
    std::vector<std::string> kept;
    for (const auto& file : before)
        kept.push_back("data/" + file.first);
    EXPECT_EQ(filesBelow(folder), kept);
    EXPECT_EQ(data(), before);
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_NE(uninstallEntry().exitStatus, 0) << "the uninstall entry is still there";
    if (probing) {
        // The uninstaller removes the schedule only when it can tell that it
        // starts this copy. wine's scheduler keeps no actions, so what the
        // task starts cannot be read there, and the task is kept; on Windows
        // "caldrissync --remove-task" deletes it (the logic tests check both).
        EXPECT_EQ(startTask({"exists"}), 0) << "the task went although what it starts could not be read";
    }

    // Installed again, the program finds the data it left.
    ASSERT_EQ(install().exitStatus, 0);
    EXPECT_EQ(data(), before);
}
