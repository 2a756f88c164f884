// What a technician meets on an English Windows (wine with the en-US
// locale), worked with the pointer and the keyboard (XTest) as a user works
// it and read through window_probe.exe as the user sees it: the program's
// message boxes carry Russian buttons, the installer finds a copy of the
// program running from its folder and asks to close it before it copies
// anything, and the uninstaller asks about the data folder on a page of its
// own, with its own Russian buttons. Run by scripts/windows/test.sh, which
// passes the program in CALDRIS_WINDOWS_EXE, its installer in
// CALDRIS_WINDOWS_SETUP, the probe in CALDRIS_WINDOW_PROBE and a prepared
// wine prefix in WINEPREFIX.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "tests/app/program_run.h"
#include "tests/support/temp_folder.h"

// Last: its macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

/// wine as on an English Windows, whatever this machine's language: wine
/// takes the C locale for English (United States); its UTF-8 carries the
/// Russian titles on the probe's command line.
const ProgramEnvironment kEnglish{{"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANGUAGE"},
                                  {{"WINEDEBUG", "-all"}, {"LANG", "C.UTF-8"}}};

ProgramResult wine(const std::vector<std::string>& args, int timeoutMs = 60000) {
    std::vector<std::string> command = {"/usr/bin/wine"};
    command.insert(command.end(), args.begin(), args.end());
    return runProgram(command, ".", kEnglish, timeoutMs);
}

/// Waits until every process of the prefix has ended (`end`: ends them).
void settleWine(bool end) {
    runProgram({"/usr/bin/wineserver", end ? "-k" : "-w"}, ".", kEnglish, 120000);
}

/// A window or a control of it as window_probe.exe reads it.
struct Shown {
    std::string kind; ///< "window" or the control's class ("Button", "Static", ...)
    std::string text; ///< without the mnemonic marks (&)
    int left = 0, top = 0, right = 0, bottom = 0;
    bool flag = false; ///< a window: it has the keyboard; a control: it takes input
    int x() const { return (left + right) / 2; }
    int y() const { return (top + bottom) / 2; }
    bool holds(int px, int py) const { return px >= left && px < right && py >= top && py < bottom; }
};

struct ShownWindow {
    Shown frame;
    std::vector<Shown> controls;

    /// The control showing exactly `text`, if there is one.
    std::optional<Shown> control(const std::string& text) const {
        for (const Shown& shown : controls)
            if (shown.text == text)
                return shown;
        return std::nullopt;
    }
    /// Whether it shows the control `text` and the control takes input.
    bool takes(const std::string& text) const {
        const std::optional<Shown> found = control(text);
        return found && found->flag;
    }
    bool shows(const std::string& part) const {
        return std::any_of(controls.begin(), controls.end(),
                           [&](const Shown& shown) { return shown.text.find(part) != std::string::npos; });
    }
    /// The labels of its buttons (push buttons, check boxes and radio
    /// buttons alike), sorted.
    std::vector<std::string> buttons() const {
        std::vector<std::string> labels;
        for (const Shown& shown : controls)
            if (shown.kind == "Button")
                labels.push_back(shown.text);
        std::sort(labels.begin(), labels.end());
        return labels;
    }
};

std::string probe() {
    return environment("CALDRIS_WINDOW_PROBE");
}

/// The visible windows whose title starts with `title` (the installer adds
/// its page's name to its own).
std::vector<ShownWindow> windowsTitled(const std::string& title) {
    const ProgramResult listed = wine({probe(), "controls", title}, 30000);
    std::vector<ShownWindow> windows;
    std::istringstream lines(listed.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') // a Windows program's line end
            line.pop_back();
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            fields.push_back(cell);
        if (fields.size() != 7)
            continue;
        Shown shown;
        shown.kind = fields[0];
        fields[1].erase(std::remove(fields[1].begin(), fields[1].end(), '&'), fields[1].end());
        shown.text = fields[1];
        shown.left = std::stoi(fields[2]);
        shown.top = std::stoi(fields[3]);
        shown.right = std::stoi(fields[4]);
        shown.bottom = std::stoi(fields[5]);
        shown.flag = fields[6] == "1";
        if (shown.kind == "window")
            windows.push_back({shown, {}});
        else if (!windows.empty())
            windows.back().controls.push_back(shown);
    }
    windows.erase(
        std::remove_if(windows.begin(), windows.end(),
                       [&](const ShownWindow& window) { return window.frame.text.rfind(title, 0) != 0; }),
        windows.end());
    return windows;
}

/// Waits (at most `seconds`) until a window titled `title` shows what
/// `wanted` looks for, and returns it as it then is.
std::optional<ShownWindow> waitForWindow(
    const std::string& title, int seconds,
    const std::function<bool(const ShownWindow&)>& wanted = [](const ShownWindow&) { return true; }) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        for (const ShownWindow& window : windowsTitled(title))
            if (wanted(window))
                return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

bool waitUntilGone(const std::string& title, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!windowsTitled(title).empty()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return true;
}

/// Rests the pointer at `x`, `y` (the window there gets the keyboard) and
/// presses `keys` (XTest); with `altHeld` each with Alt held.
void pressKeys(int x, int y, const std::vector<KeySym>& keys, bool altHeld = false) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The display handles the movement, then the keys, in the order given:
    // the window under the pointer takes them as it takes a user's.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    for (const KeySym key : keys) {
        const KeyCode code = XKeysymToKeycode(display, key);
        if (altHeld)
            XTestFakeKeyEvent(display, alt, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (altHeld)
            XTestFakeKeyEvent(display, alt, False, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);
}

/// Clicks the left button at `x`, `y` (XTest).
void clickAt(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

/// Clicks the control of `window` that shows `text`.
void click(const ShownWindow& window, const std::string& text) {
    const std::optional<Shown> control = window.control(text);
    ASSERT_TRUE(control.has_value()) << "«" << text << "» is not in " << window.frame.text;
    clickAt(control->x(), control->y());
}

/// Whether every label is Russian: no Latin letter in it but in the
/// program's name and its data folder's.
bool russian(const std::vector<std::string>& labels) {
    for (std::string label : labels) {
        for (const std::string name : {"CaldrisSync", "data"})
            for (size_t at = label.find(name); at != std::string::npos; at = label.find(name))
                label.erase(at, name.size());
        for (const char c : label)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& labels) {
    std::string text;
    for (const std::string& label : labels)
        text += "«" + label + "» ";
    return text;
}

/// A program run on a thread of its own; what is still running when it goes
/// is ended (a test that stops early leaves nothing behind).
class Running {
public:
    explicit Running(std::function<void()> body) : thread_(std::move(body)) {}
    ~Running() {
        if (thread_.joinable()) {
            settleWine(true);
            thread_.join();
        }
    }
    void join() { thread_.join(); }

private:
    std::thread thread_;
};

/// Gives the window titled `title` the keys of a menu command, once it has
/// the keyboard, and waits for the window `opens` the command opens; a
/// press that went nowhere (wine still settling the window) is repeated.
std::optional<ShownWindow> command(const std::string& title, const std::vector<KeySym>& keys,
                                   const std::string& opens) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<ShownWindow> window =
            waitForWindow(title, 60, [](const ShownWindow& w) { return w.frame.flag; });
        if (!window)
            return std::nullopt;
        pressKeys(window->frame.x(), window->frame.y(), keys);
        if (std::optional<ShownWindow> opened = waitForWindow(opens, 10))
            return opened;
        pressKeys(window->frame.x(), window->frame.y(), {XK_Escape, XK_Escape});
    }
    return std::nullopt;
}

class WindowsDialogs : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(environment("CALDRIS_WINDOWS_EXE")) || !fs::exists(probe()))
            GTEST_SKIP() << "CALDRIS_WINDOWS_EXE or CALDRIS_WINDOW_PROBE names no program";
        if (environment("DISPLAY").empty())
            GTEST_SKIP() << "no display";
    }
    void TearDown() override { settleWine(true); }
};

} // namespace

// Справка → О программе (OK only) and Настройки → Сбросить настройки
// (OK and Cancel), from the keyboard: on an English system both read "ОК"
// and "Отмена", and Отмена keeps the settings.
TEST_F(WindowsDialogs, TheProgramsMessageBoxesCarryRussianButtons) {
    TempFolder folder;
    const std::string program = folder.file("caldrissync.exe");
    fs::copy_file(environment("CALDRIS_WINDOWS_EXE"), program);
    writeFileBytes(folder.file("data/config.ini"), "Parallel=2\r\n");
    {
        Running run([&] { runProgram({"/usr/bin/wine", program}, folder.path(), kEnglish, 240000); });
        ASSERT_TRUE(waitForWindow("CaldrisSync", 90).has_value()) << "no window titled CaldrisSync appeared";

        const std::optional<ShownWindow> about =
            command("CaldrisSync", {XK_F10, XK_Right, XK_Right, XK_Right, XK_Down, XK_Return}, "О программе");
        ASSERT_TRUE(about.has_value()) << "Справка → О программе opened no message box";
        EXPECT_EQ(about->buttons(), (std::vector<std::string>{"ОК"}));
        click(*about, "ОК");
        EXPECT_TRUE(waitUntilGone("О программе", 30)) << "«ОК» did not close О программе";

        const std::optional<ShownWindow> reset = command(
            "CaldrisSync", {XK_F10, XK_Right, XK_Right, XK_Down, XK_Down, XK_Down, XK_Down, XK_Return},
            "Сброс настроек");
        ASSERT_TRUE(reset.has_value()) << "Настройки → Сбросить настройки asked nothing";
        EXPECT_EQ(reset->buttons(), (std::vector<std::string>{"ОК", "Отмена"}));
        click(*reset, "Отмена");
        EXPECT_TRUE(waitUntilGone("Сброс настроек", 30)) << "«Отмена» did not close the question";
    }
    EXPECT_EQ(readFileBytes(folder.file("data/config.ini")), "Parallel=2\r\n");
}

namespace {

const char kUninstallKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CaldrisSync";
const char kSetupTitle[] = "Установка CaldrisSync";
const char kUninstallTitle[] = "Удаление CaldrisSync";

/// The installer and the uninstaller for the user of the test prefix, who
/// has a copy installed in %LOCALAPPDATA%\Programs\CaldrisSync.
class WindowsSetupDialogs : public WindowsDialogs {
protected:
    void SetUp() override {
        WindowsDialogs::SetUp();
        if (IsSkipped())
            return;
        setup = environment("CALDRIS_WINDOWS_SETUP");
        if (!fs::exists(setup))
            GTEST_SKIP() << "CALDRIS_WINDOWS_SETUP names no installer";
        const std::string prefix = environment("WINEPREFIX");
        ASSERT_FALSE(prefix.empty()) << "WINEPREFIX is not set";
        std::string user = environment("USER");
        if (user.empty())
            user = ::getpwuid(::getuid())->pw_name;
        folder = prefix + "/drive_c/users/" + user + "/AppData/Local/Programs/CaldrisSync";
        clean();
        ASSERT_EQ(installSilently().exitStatus, 0);
        settleWine(false);
        writeFileBytes(folder + "/data/data.ini",
                       "[GroupNode]\r\nA\r\n10.0.0.5\r\nUnit\r\nadmin\r\n\r\n\r\n\r\n\r\n\r\n");
        writeFileBytes(folder + "/data/config.ini", "Time=03:00:00\r\n");
    }
    void TearDown() override {
        WindowsDialogs::TearDown();
        if (!setup.empty())
            clean();
    }

    void clean() {
        std::error_code ec;
        fs::remove_all(folder, ec);
        wine({"reg", "delete", kUninstallKey, "/f"});
    }
    ProgramResult installSilently() {
        const ProgramResult result = wine({setup, "/S"}, 120000);
        settleWine(false);
        return result;
    }
    /// The version the uninstall entry names.
    std::string displayVersion() {
        const ProgramResult entry = wine({"reg", "query", kUninstallKey, "/v", "DisplayVersion"});
        const size_t at = entry.out.find("REG_SZ");
        if (at == std::string::npos)
            return "";
        std::string version = entry.out.substr(at + 6);
        version.erase(0, version.find_first_not_of(' '));
        return version.substr(0, version.find_first_of("\r\n"));
    }
    /// An older version in place: its files and its uninstall entry. The
    /// program stays one that runs (bytes past its end change nothing).
    void makeOlder() {
        writeFileBytes(folder + "/caldrissync.exe",
                       readFileBytes(environment("CALDRIS_WINDOWS_EXE")) + "an older program");
        writeFileBytes(folder + "/info/help.html", "an older page");
        wine({"reg", "add", kUninstallKey, "/v", "DisplayVersion", "/d", "1.0", "/f"});
    }
    bool older() {
        return readFileBytes(folder + "/caldrissync.exe") ==
                   readFileBytes(environment("CALDRIS_WINDOWS_EXE")) + "an older program" &&
               readFileBytes(folder + "/info/help.html") == "an older page" && displayVersion() == "1.0";
    }
    /// The installed program, started as the user starts it, with its window
    /// on the display.
    std::unique_ptr<Running> startInstalledProgram() {
        return std::make_unique<Running>([this] {
            runProgram({"/usr/bin/wine", folder + "/caldrissync.exe"}, folder, kEnglish, 300000);
        });
    }
    /// The installer started as the user starts it; `result` tells how it ended.
    std::unique_ptr<Running> startSetup(ProgramResult& result) {
        return std::make_unique<Running>([this, &result] { result = wine({setup}, 300000); });
    }
    /// Its welcome page, once it is there: the user goes on from it.
    bool passWelcome() {
        const std::optional<ShownWindow> welcome = waitForWindow(kSetupTitle, 90, [](const ShownWindow& w) {
            return w.takes("Далее >") || w.takes("Установить");
        });
        if (welcome)
            click(*welcome, welcome->takes("Далее >") ? "Далее >" : "Установить");
        return welcome.has_value();
    }

    std::string setup, folder;
};

/// The page that asks to close the running program.
bool asksToClose(const ShownWindow& window) {
    return window.takes("Повторить") && window.shows("CaldrisSync запущен из папки");
}

} // namespace

// The installer run while the installed program is open: it copies nothing,
// asks in Russian to close the program; «Отмена» leaves the older version
// whole; run again, «Повторить» while the program is still open asks again,
// and once the user has closed it (Alt+F4 in its window) «Повторить»
// installs the new version whole.
TEST_F(WindowsSetupDialogs, TheInstallerAsksToCloseARunningCopyBeforeItCopiesAnything) {
    makeOlder();
    const std::string data = readFileBytes(folder + "/data/data.ini");
    std::unique_ptr<Running> program = startInstalledProgram();
    const std::optional<ShownWindow> main = waitForWindow("CaldrisSync", 90);
    ASSERT_TRUE(main.has_value()) << "the installed program opened no window";

    // First the user cancels.
    {
        ProgramResult result;
        std::unique_ptr<Running> run = startSetup(result);
        ASSERT_TRUE(passWelcome()) << "the installer showed no welcome page";
        const std::optional<ShownWindow> asking = waitForWindow(kSetupTitle, 60, asksToClose);
        ASSERT_TRUE(asking.has_value()) << "the installer did not ask to close the program";
        EXPECT_TRUE(russian(asking->buttons())) << joined(asking->buttons());
        click(*asking, "Отмена");
        run->join();
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(older()) << "the cancelled install changed the installed copy";
    }

    // Then it retries, closes the program and retries again.
    ProgramResult result;
    std::unique_ptr<Running> run = startSetup(result);
    ASSERT_TRUE(passWelcome()) << "the installer showed no welcome page";
    std::optional<ShownWindow> asking = waitForWindow(kSetupTitle, 60, asksToClose);
    ASSERT_TRUE(asking.has_value()) << "the installer did not ask to close the program";
    click(*asking, "Повторить");
    asking = waitForWindow(kSetupTitle, 60,
                           [](const ShownWindow& w) { return w.shows("CaldrisSync всё ещё запущен"); });
    ASSERT_TRUE(asking.has_value()) << "«Повторить» with the program open did not ask again";
    EXPECT_TRUE(older()) << "the installer copied files while the program was open";

    // The user closes the program: Alt+F4 in a part of its window the
    // installer does not cover.
    const Shown& frame = main->frame;
    int x = frame.left + 40, y = frame.bottom - 40;
    for (const auto& point : {std::pair<int, int>{frame.left + 40, frame.bottom - 40},
                              {frame.right - 40, frame.bottom - 40},
                              {frame.left + 40, frame.top + 80},
                              {frame.right - 40, frame.top + 80}})
        if (!asking->frame.holds(point.first, point.second)) {
            x = point.first, y = point.second;
            break;
        }
    clickAt(x, y);
    ASSERT_TRUE(waitForWindow("CaldrisSync", 30, [](const ShownWindow& w) { return w.frame.flag; }))
        << "the click did not give the program the keyboard";
    pressKeys(x, y, {XK_F4}, true);
    ASSERT_TRUE(waitUntilGone("CaldrisSync", 60)) << "Alt+F4 did not close the program";
    program->join();

    click(*asking, "Повторить");
    // The finish page: the program is not started again from it here.
    const std::optional<ShownWindow> finish = waitForWindow(kSetupTitle, 120, [](const ShownWindow& w) {
        return w.takes("Готово") && w.takes("Запустить CaldrisSync");
    });
    ASSERT_TRUE(finish.has_value()) << "the install did not finish";
    EXPECT_TRUE(russian(finish->buttons())) << joined(finish->buttons());
    click(*finish, "Запустить CaldrisSync");
    click(*finish, "Готово");
    run->join();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFileBytes(folder + "/caldrissync.exe"), readFileBytes(environment("CALDRIS_WINDOWS_EXE")));
    EXPECT_NE(readFileBytes(folder + "/info/help.html"), "an older page");
    EXPECT_EQ(displayVersion(), CALDRIS_VERSION);
    EXPECT_EQ(readFileBytes(folder + "/data/data.ini"), data);
}

// A silent install while the program runs changes nothing and says so in
// its exit status.
TEST_F(WindowsSetupDialogs, ASilentInstallStopsWholeWhileTheProgramRuns) {
    makeOlder();
    std::unique_ptr<Running> program = startInstalledProgram();
    ASSERT_TRUE(waitForWindow("CaldrisSync", 90).has_value()) << "the installed program opened no window";
    const ProgramResult result = wine({setup, "/S"}, 120000);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_TRUE(older()) << "the silent install changed the installed copy";
}

// The uninstaller asks about the data folder on its own page, its buttons
// and choices in Russian; choosing to remove it removes it.
TEST_F(WindowsSetupDialogs, TheUninstallerAsksAboutTheDataOnAPageOfItsOwn) {
    Running run([this] { wine({folder + "/uninstall.exe"}, 300000); });
    const std::optional<ShownWindow> page = waitForWindow(kUninstallTitle, 90, [](const ShownWindow& w) {
        return w.takes("Удалить папку data вместе с программой");
    });
    ASSERT_TRUE(page.has_value()) << "the uninstaller did not ask about the data folder";
    EXPECT_TRUE(russian(page->buttons())) << joined(page->buttons());
    EXPECT_TRUE(page->control("Далее >").has_value()) << joined(page->buttons());
    click(*page, "Удалить папку data вместе с программой");
    click(*page, "Далее >");
    const std::optional<ShownWindow> confirm =
        waitForWindow(kUninstallTitle, 60, [](const ShownWindow& w) { return w.takes("Удалить"); });
    ASSERT_TRUE(confirm.has_value()) << "no confirmation page";
    EXPECT_TRUE(russian(confirm->buttons())) << joined(confirm->buttons());
    click(*confirm, "Удалить");
    const std::optional<ShownWindow> done =
        waitForWindow(kUninstallTitle, 120, [](const ShownWindow& w) { return w.takes("Закрыть"); });
    ASSERT_TRUE(done.has_value()) << "the uninstall did not finish";
    EXPECT_TRUE(russian(done->buttons())) << joined(done->buttons());
    click(*done, "Закрыть");
    ASSERT_TRUE(waitUntilGone(kUninstallTitle, 60)) << "«Закрыть» did not end the uninstaller";
    run.join();
    settleWine(false);
    EXPECT_FALSE(fs::exists(folder + "/data"))
        << "the data folder was kept though the user chose to remove it";
    EXPECT_FALSE(fs::exists(folder + "/caldrissync.exe"));
}
