// The Windows program under wine, driven with the real keyboard of the
// display (XTest) as a technician drives it: where the keyboard starts, one
// Enter on a unit asks one question and the keyboard goes on from the next
// row, Enter sets the start time, and pictures of the start-time dialog and
// of "Состояние часов" kept in the build. Run by scripts/windows/test.sh
// beside tests/app/windows_program_test.cpp (same environment).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/program_run.h"
#include "tests/support/screen_shot.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"

// Last: its macros (None, Bool) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

const ProgramEnvironment kWineRun{{}, {{"WINEDEBUG", "-all"}}};

/// A top-level window of the display: its title and where it is.
struct ShownWindow {
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    int middleX() const { return x + width / 2; }
    int middleY() const { return y + height / 2; }
};

std::string titleOf(Display* display, Window window) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

void collect(Display* display, Window window, std::vector<ShownWindow>& out) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return;
    if (attributes.map_state == IsViewable) {
        const std::string title = titleOf(display, window);
        if (!title.empty()) {
            ShownWindow shown;
            shown.title = title;
            Window child = 0;
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &shown.x, &shown.y,
                                  &child);
            shown.width = attributes.width;
            shown.height = attributes.height;
            out.push_back(shown);
        }
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i)
            collect(display, children[i], out);
        if (children)
            XFree(children);
    }
}

/// The windows on screen with this title.
std::vector<ShownWindow> windowsTitled(const std::string& title) {
    std::vector<ShownWindow> all, titled;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return titled;
    collect(display, DefaultRootWindow(display), all);
    XCloseDisplay(display);
    for (const ShownWindow& window : all)
        if (window.title == title)
            titled.push_back(window);
    return titled;
}

/// The title of the top-level window on top of the others (the last one
/// shown in the display's stacking order, or a window inside it).
std::string titleOnTop() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    std::string title;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = count; i-- > 0 && title.empty();) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            std::vector<ShownWindow> inside;
            collect(display, children[i], inside);
            title = inside.empty() ? "(untitled)" : inside.front().title;
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(display);
    return title;
}

/// Waits until `done()` holds, looking again every 100 ms; false, with a
/// failure naming `what`, when a minute passes first (only a fault waits so long).
bool waitUntil(const char* what, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "timed out waiting for " << what;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

/// The window titled `title` once it shows.
ShownWindow waitForWindow(const std::string& title) {
    std::vector<ShownWindow> shown;
    waitUntil(("a window titled " + title).c_str(), [&] {
        shown = windowsTitled(title);
        return !shown.empty();
    });
    return shown.empty() ? ShownWindow() : shown.front();
}

/// A key with modifiers held, as XTest presses it.
struct Key {
    KeySym key;
    KeySym modifier = 0;
};

/// Rests the pointer on `x`, `y` (without a window manager the window there
/// has the keyboard) and presses `keys` in order. The display keeps their
/// order, and the program reads them in it.
void pressKeys(int x, int y, const std::vector<Key>& keys) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    for (const Key& key : keys) {
        const KeyCode modifier = key.modifier ? XKeysymToKeycode(display, key.modifier) : 0;
        const KeyCode code = XKeysymToKeycode(display, key.key);
        if (modifier)
            XTestFakeKeyEvent(display, modifier, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (modifier)
            XTestFakeKeyEvent(display, modifier, False, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);
}

/// Clicks the left button at `x`, `y`.
void clickAt(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

/// The program under wine in a folder of its own, its window shown.
class WineProgram {
public:
    explicit WineProgram(const std::string& store, const std::string& history = {}) {
        fs::copy_file(std::getenv("CALDRIS_WINDOWS_EXE"), folder_.file("caldrissync.exe"));
        writeFileBytes(folder_.file("data/data.ini"), store);
        if (!history.empty())
            writeFileBytes(folder_.file("data/history.csv"), history);
        run_ = std::thread([this] {
            runProgram({"/usr/bin/wine", folder_.file("caldrissync.exe")}, folder_.path(), kWineRun, 240000);
        });
        window = waitForWindow("CaldrisSync");
    }
    ~WineProgram() {
        runProgram({"/usr/bin/wineserver", "-k"}, ".", kWineRun, 30000);
        run_.join();
    }
    std::string dataFile(const std::string& name) const {
        return readFileBytes(folder_.file("data/" + name));
    }
    ShownWindow window;

private:
    TempFolder folder_;
    std::thread run_;
};

/// One group "G" of units named by their addresses' last numbers.
std::string storeOf(const std::vector<int>& units) {
    std::string bytes = "[GroupNode]\r\nG\r\n";
    for (const int unit : units)
        bytes += "10.0.0." + std::to_string(unit) + "\r\nunit-" + std::to_string(unit) +
                 "\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n";
    return bytes;
}

bool listsUnit(const std::string& store, int unit) {
    return store.find("10.0.0." + std::to_string(unit) + "\r\n") != std::string::npos;
}

class WindowsKeyboard : public testing::Test {
protected:
    void SetUp() override {
        const char* exe = std::getenv("CALDRIS_WINDOWS_EXE");
        if (!exe || !fs::exists(exe))
            GTEST_SKIP() << "CALDRIS_WINDOWS_EXE does not name the Windows program";
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
    }
};

/// Answers the question "Удалить узел?" that shows with OK (Отмена is its
/// default button: Shift+Tab reaches OK), and waits until the unit list no
/// longer holds `unit`; then says how many questions are still open.
size_t answerOkAndCountTheRest(WineProgram& program, int unit) {
    const ShownWindow question = waitForWindow("Удаление узла");
    pressKeys(question.middleX(), question.middleY(), {{XK_Tab, XK_Shift_L}, {XK_Return}});
    waitUntil("the unit to leave the list", [&] { return !listsUnit(program.dataFile("data.ini"), unit); });
    return windowsTitled("Удаление узла").size();
}

} // namespace

// A keyboard user ticks a unit with Space and presses Enter on it: one
// question, and after OK the unit is gone; Enter again asks about the next
// unit, now the current row.
TEST_F(WindowsKeyboard, OneEnterAsksOneQuestionAndTheKeyboardGoesOnFromTheNextRow) {
    WineProgram program(storeOf({1, 2, 3}));
    // The first row of the tree, the group, below the clock, the buttons
    // and the column header.
    clickAt(program.window.middleX(), program.window.y + 160);
    // Open the group, go down to its first unit, tick it, press Enter.
    pressKeys(program.window.middleX(), program.window.y + 160,
              {{XK_Right}, {XK_Down}, {XK_space}, {XK_Return}});
    EXPECT_EQ(answerOkAndCountTheRest(program, 1), 0u) << "a second question was open";
    EXPECT_TRUE(listsUnit(program.dataFile("data.ini"), 2));
    EXPECT_TRUE(listsUnit(program.dataFile("data.ini"), 3));

    // The keyboard is still in the tree, on unit-2.
    pressKeys(program.window.middleX(), program.window.y + 160, {{XK_Return}});
    EXPECT_EQ(answerOkAndCountTheRest(program, 2), 0u);
    EXPECT_TRUE(listsUnit(program.dataFile("data.ini"), 3));
}

// Right after the start the keyboard is in the tree: the arrows open the
// group and reach its unit, and Enter asks about the unit (on
// "Синхронизировать" the keys would start a run, which finds nothing
// ticked and says so in a message box "Внимание!").
TEST_F(WindowsKeyboard, TheKeyboardStartsInTheTree) {
    WineProgram program(storeOf({1}));
    pressKeys(program.window.middleX(), program.window.middleY(), {{XK_Right}, {XK_Down}, {XK_Return}});
    std::string shown;
    waitUntil("a question or a message", [&] {
        shown = !windowsTitled("Удаление узла").empty() ? "question"
                : !windowsTitled("Внимание!").empty()   ? "message"
                                                        : "";
        return !shown.empty();
    });
    EXPECT_EQ(shown, "question");
}

// The start-time dialog: its picture kept in the build; Enter presses
// "Установить время", which registers the task and keeps the time.
TEST_F(WindowsKeyboard, EnterSetsTheStartTime) {
    WineProgram program(storeOf({1}));
    // Настройки → Установить время автоматического запуска, with the keyboard.
    pressKeys(program.window.middleX(), program.window.middleY(),
              {{XK_F10}, {XK_Right}, {XK_Right}, {XK_Down}, {XK_Return}});
    const ShownWindow dialog = waitForWindow("Установить время запуска");
    waitUntil("the dialog to be on top, drawn", [&] {
        return titleOnTop() == "Установить время запуска" &&
               blackShare(dialog.x, dialog.y, dialog.width, dialog.height) < 0.02;
    });
    std::printf("start-time dialog under wine: %dx%d\n", dialog.width, dialog.height);
    EXPECT_NE(saveScreenArea(dialog.x, dialog.y, dialog.width, dialog.height, "task_dialog_wine.png"), "");
    // No label or button of it shows its text cut: window_probe.exe measures
    // each text in its control's own font against the room the control
    // leaves it (its Russian title passed as UTF-8).
    const char* probe = std::getenv("CALDRIS_WINDOW_PROBE");
    ASSERT_TRUE(probe && fs::exists(probe)) << "CALDRIS_WINDOW_PROBE names no program";
    const ProgramResult cut = runProgram(
        {"/usr/bin/wine", probe, "layout", "Установить время запуска"}, ".",
        ProgramEnvironment({"LC_ALL", "LC_CTYPE"}, {{"WINEDEBUG", "-all"}, {"LANG", "C.UTF-8"}}), 60000);
    EXPECT_EQ(cut.exitStatus, 0) << "the probe did not find the dialog";
    EXPECT_EQ(cut.out, "") << "texts cut (class, text, its width and height, the room's):\n" << cut.out;
    pressKeys(dialog.middleX(), dialog.middleY(), {{XK_Return}});
    EXPECT_TRUE(waitUntil("the start time to be kept",
                          [&] { return program.dataFile("config.ini").find("Time=") != std::string::npos; }));
    EXPECT_TRUE(
        waitUntil("the dialog to close", [&] { return windowsTitled("Установить время запуска").empty(); }));
}

// "Состояние часов" under wine, for a unit that did not answer nine runs:
// the window on the screen whole, the selected unit's flags under the list,
// its picture kept in the build.
TEST_F(WindowsKeyboard, TheClockStateWindowFitsTheScreen) {
    std::string history = "\xEF\xBB\xBFВремя (UTC);Событие;Группа;Блок;Адрес;Результат;Время блока (UTC);"
                          "Время ПК (UTC);Разница, с\r\n";
    for (int night = 10; night < 19; ++night)
        history +=
            "2026-01-" + std::to_string(night) + "T02:00:00Z;установка;G;unit-1;10.0.0.1;недоступен;;;\r\n";
    WineProgram program(storeOf({1, 2}), history);
    pressKeys(program.window.middleX(), program.window.middleY(),
              {{XK_F10}, {XK_Down}, {XK_Down}, {XK_Return}});
    const ShownWindow window = waitForWindow("Состояние часов");
    waitUntil("the window to be on top, drawn", [&] {
        return titleOnTop() == "Состояние часов" &&
               blackShare(window.x, window.y, window.width, window.height) < 0.02;
    });
    // The list (Tab from the filter), its first unit selected: its flags show
    // whole in the line under the list, in black.
    pressKeys(window.middleX(), window.middleY(), {{XK_Tab}, {XK_Down}});
    const int line = window.y + window.height * 565 / 1000;
    waitUntil("the flags under the list",
              [&] { return blackShare(window.x, line, window.width, window.height / 25) > 0; });
    std::printf("Состояние часов under wine: %dx%d at %d,%d\n", window.width, window.height, window.x,
                window.y);
    EXPECT_NE(saveScreenArea(window.x, window.y, window.width, window.height, "clock_state_wine.png"), "");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    XCloseDisplay(display);
    EXPECT_GE(window.x, 0);
    EXPECT_LE(window.x + window.width, screenWidth);
}
