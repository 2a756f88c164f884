// The built program's unattended run without a display under hostile
// conditions: units and names that send terminal controls, an output pipe
// that closes, something else in the node store's place, leftovers of
// killed saves.
#include <chrono>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/app/fleet_store.h"
#include "tests/app/program_run.h"
#include "tests/support/pipe_in_place.h"

namespace fs = std::filesystem;

namespace {

const ProgramEnvironment kNoDesktop{{"DISPLAY", "WAYLAND_DISPLAY"}, {}};
const char kSummary[] = "Успешно синхронизированно 2 из 3 узлов\n";

/// The first control byte (C0 other than LF and TAB, or DEL) in `text`, as
/// its position; npos when there is none.
size_t firstControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f)
            return i;
    }
    return std::string::npos;
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

} // namespace

TEST(HeadlessSafety, TerminalControlsFromUnitsAndNamesAreShownEscaped) {
    ProgramFolder folder;
    sim::SimUnits units(3);
    NodeList list{units.group(cp1251("Север\x1b[31m"), 0, 2), units.group("\x07", 2, 1)};
    list[0].nodes[1].name = "Unit\x1b]0;pwned\x07\x08\x08";
    units.setRefusing(2);
    // A title change, a screen clear, a cursor report request (the terminal
    // answers on its input), a device control string, backspaces and DEL.
    sim::Behaviour hostile;
    hostile.body = "{\"status\":\"ok\"}\x1b]0;owned\x07\x1b[2J\x1b[6n\x1bPq#0\x1b\\\x08\x08\x7f\r";
    units.setBehaviour(0, "setSysTime", hostile);
    ASSERT_TRUE(writeNodeStore(list));

    const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path(), kNoDesktop);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 255) << result.err;
    const std::string log = readFileBytes(folder.dataFile("unattended.log"));
    for (const std::string* text : {&result.out, &log}) {
        SCOPED_TRACE(text == &log ? "run log" : "standard output");
        const size_t control = firstControl(*text);
        EXPECT_EQ(control, std::string::npos) << "control byte at " << control << " in\n" << *text;
        EXPECT_NE(text->find("\\x1b]0;owned\\x07\\x1b[2J\\x1b[6n\\x1bPq#0\\x1b\\\\x08\\x08\\x7f\\x0d"),
                  std::string::npos)
            << *text;
        EXPECT_NE(text->find("Группа Север\\x1b[31m\n"), std::string::npos) << *text;
        EXPECT_NE(text->find("Группа \\x07\n"), std::string::npos) << *text;
        EXPECT_NE(text->find("Unit\\x1b]0;pwned\\x07\\x08\\x08"), std::string::npos) << *text;
        EXPECT_NE(text->find(kSummary), std::string::npos) << *text;
    }
}

// `caldrissync start_task | head -c 100`: the reader goes away after the
// first unit; the run still synchronises every unit, writes its run log and
// exits with 255.
TEST(HeadlessSafety, AClosedOutputDoesNotStopTheRun) {
    ProgramFolder folder;
    sim::SimUnits units(3);
    ASSERT_FALSE(storeFleet(units, folder.dataFile("data.ini")).empty());
    // By the time the second unit answers, `head` has read its 100 bytes and gone.
    sim::Behaviour slow;
    slow.delayMs = 500;
    units.setBehaviour(1, "login", slow);
    // The shell and the program get the default action for a broken pipe,
    // whatever this test process was given.
    auto* previous = std::signal(SIGPIPE, SIG_DFL);
    const ProgramResult result = runProgram(
        {"/bin/bash", "-c", "\"$0\" start_task | head -c 100 >/dev/null; echo \"${PIPESTATUS[0]}\"",
         folder.executable()},
        folder.path(), kNoDesktop);
    std::signal(SIGPIPE, previous);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "255\n") << result.err;
    const std::vector<std::string> synchronised = {"login", "setSysTime", "login", "sys2hwclock"};
    EXPECT_EQ(units.commands(0), synchronised);
    EXPECT_EQ(units.commands(1), synchronised);
    const std::string log = readFileBytes(folder.dataFile("unattended.log"));
    EXPECT_NE(log.find(kSummary), std::string::npos) << log;
}

// Only this user may read the run log: it names units and addresses.
TEST(HeadlessSafety, TheRunLogIsPrivate) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "made readable by an older version" : "new");
        ProgramFolder folder;
        if (existed) {
            writeFileBytes(folder.dataFile("unattended.log"), "earlier run\n");
            ASSERT_EQ(::chmod(folder.dataFile("unattended.log").c_str(), 0644), 0);
        }
        const ProgramResult result =
            runProgram({folder.executable(), "start_task"}, folder.path(), kNoDesktop);
        EXPECT_EQ(result.exitStatus, 255) << result.err;
        EXPECT_EQ(modeOf(folder.dataFile("unattended.log")), 0600u);
        EXPECT_EQ(readFileBytes(folder.dataFile("unattended.log")).find("earlier run\n"),
                  existed ? 0u : std::string::npos);
    }
}

// A named pipe or a link to an endless device in the node store's place: the
// run neither waits nor runs out of memory; it says why it read no unit and
// leaves the thing alone.
TEST(HeadlessSafety, SomethingElseInTheNodeStoresPlaceIsToldAndLeftAlone) {
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "named pipe" : "link to /dev/zero");
        ProgramFolder folder;
        const std::string store = folder.dataFile("data.ini");
        fs::create_directories(folder.file("data"));
        std::unique_ptr<PipeInPlace> fifo;
        if (pipe)
            fifo = std::make_unique<PipeInPlace>(store);
        else
            fs::create_symlink("/dev/zero", store);

        const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path(),
                                                withClock(kNoDesktop, {"synchronised:1000", 0}), 20000);

        EXPECT_FALSE(result.timedOut);
        if (fifo) {
            EXPECT_FALSE(fifo->readerWaited()) << "the program waited for a writer";
        }
        EXPECT_EQ(result.exitStatus, 255) << result.err;
        EXPECT_EQ(result.out,
                  "Список узлов не прочитан из файла " + store +
                      ": это не обычный файл. Файл не перезаписывается, пока его нельзя прочитать\n"
                      "Часы компьютера синхронизированы с сервером времени (оценка погрешности ±1 мс)\n"
                      "==== Итог синхронизации ====\nВремя установлено: 0 из 0 узлов\n"
                      "Успешно синхронизированно 0 из 0 узлов\n");
        EXPECT_EQ(fs::symlink_status(store).type(), pipe ? fs::file_type::fifo : fs::file_type::symlink);
    }
}

// What killed saves left in the data folder goes at the next start; nothing
// else there is touched.
TEST(HeadlessSafety, LeftoversOfKilledSavesAreRemovedAtStartUp) {
    ProgramFolder folder;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    const char* const leftovers[] = {"data.ini.31337.tmp", "data.ini.Xy12Ab.tmp", "config.ini.Qw34Er.tmp",
                                     "temp.ini"};
    const char* const kept[] = {"notes.tmp", "data.ini.copy", "unattended.log.1"};
    for (const char* name : leftovers) {
        writeFileBytes(folder.dataFile(name), std::string(1000, 'x'));
        fs::last_write_time(folder.dataFile(name), old);
    }
    for (const char* name : kept) {
        writeFileBytes(folder.dataFile(name), "mine");
        fs::last_write_time(folder.dataFile(name), old);
    }
    const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path(), kNoDesktop);
    EXPECT_EQ(result.exitStatus, 255) << result.err;
    for (const char* name : leftovers)
        EXPECT_FALSE(fs::exists(folder.dataFile(name))) << name;
    for (const char* name : kept)
        EXPECT_EQ(readFileBytes(folder.dataFile(name)), "mine") << name;
}
