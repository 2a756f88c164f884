// The built program started with an argument where no display can be opened,
// as cron starts it.
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "schedule/start_task.h"
#include "tests/app/fleet_store.h"
#include "tests/app/program_run.h"
#include "tests/schedule/stand_in_crontab.h"
#include "base/paths.h"
#include "unit/clock_history.h"

namespace {

// The first list names variables taken out of the program's environment. Without these two the
// toolkit finds neither an X11 nor a Wayland display.
const ProgramEnvironment kNoDesktop{{"DISPLAY", "WAYLAND_DISPLAY"}, {}};

} // namespace

// The three sets show that the word itself does not matter and that several are accepted, as long
// as none starts with "-": such an argument is an option or is refused, as the CommandLine tests
// check.
TEST(HeadlessRun, AnyArgumentWithoutADisplayRunsOnTheConsoleAndExitsWith255) {
    const std::vector<std::vector<std::string>> argumentSets = {{"start_task"}, {"other"}, {"a", "b"}};
    for (const auto& arguments : argumentSets) {
        SCOPED_TRACE(arguments.front());
        // A new folder for each set, so that the log checked below can come from this run alone.
        ProgramFolder folder;
        std::vector<std::string> args = {folder.executable()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        // The console text is compared as a whole, so the state of the PC clock must not depend on
        // the machine. The faked estimated error of 1000 µs is what the expected line shows as ±1
        // ms.
        const ProgramResult result =
            runProgram(args, folder.path(), withClock(kNoDesktop, {"synchronised:1000", 0}));
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitStatus, 255) << result.err;
        // No node store: the file looked for is named, nobody is contacted,
        // the summary counts 0 of 0.
        EXPECT_EQ(result.out,
                  "Список узлов не найден: файла " + folder.dataFile("data.ini") +
                      " нет\n"
                      "Часы компьютера синхронизированы с сервером времени (оценка погрешности ±1 мс)\n"
                      "==== Итог синхронизации ====\nВремя установлено: 0 из 0 узлов\n"
                      "Успешно синхронизированно 0 из 0 узлов\n");
        EXPECT_EQ(result.err, ""); // the window toolkit never tried to start
        // Looking for the unit list must not create it.
        EXPECT_FALSE(fileExists(folder.dataFile("data.ini")));
        const std::string log = readFileBytes(folder.dataFile("unattended.log"));
        EXPECT_NE(log.find("Автоматический запуск"), std::string::npos) << log;
        EXPECT_NE(log.find("Успешно синхронизированно 0 из 0 узлов\n"), std::string::npos) << log;
    }
}

// storeFleet makes units 0 and 1 reachable and lets unit 2 refuse, which gives the 2 of 3 in the
// summary. The empty group must still get its heading.
TEST(HeadlessRun, EveryUnitIsSynchronisedAndTheRunIsLoggedOnTheConsoleAndInTheRunLog) {
    ProgramFolder folder;
    sim::SimUnits units(3);
    const std::string store = storeFleet(units, folder.dataFile("data.ini"));
    ASSERT_FALSE(store.empty());

    const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path(), kNoDesktop);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 255) << result.err;
    // One login goes before each of the two commands. There is no config.ini, so the readings
    // before and after the set are off and no ntplist appears. Unit 1 has a login of its own and
    // must go through the same sequence.
    const std::vector<std::string> synchronised = {"login", "setSysTime", "login", "sys2hwclock"};
    EXPECT_EQ(units.commands(0), synchronised);
    EXPECT_EQ(units.commands(1), synchronised);
    // A run reads the node store and must leave its bytes as they were.
    EXPECT_EQ(readFileBytes(folder.dataFile("data.ini")), store);
    // Log lines in UTF-8, then the summary line.
    const std::string& out = result.out;
    // Positions are compared, not the whole text, since the unit addresses and the line on the PC
    // clock vary. npos is the largest size_t, so a missing heading fails one of the comparisons:
    // without "Пустая" the first EXPECT_LT passes, but the second fails.
    const size_t north = out.find("Группа Север\n");
    const size_t empty = out.find("Группа Пустая\n");
    const size_t south = out.find("Группа Юг\n");
    const size_t summary = out.find("Успешно синхронизированно 2 из 3 узлов\n");
    EXPECT_NE(north, std::string::npos) << out;
    EXPECT_LT(north, empty) << out;
    EXPECT_LT(empty, south) << out;
    EXPECT_NE(out.find("Блок недоступен\n"), std::string::npos) << out;
    EXPECT_LT(south, summary) << out;
    // Nothing may follow the summary line: no unit is flagged for attention after a single run
    // without earlier history.
    EXPECT_EQ(summary + std::string("Успешно синхронизированно 2 из 3 узлов\n").size(), out.size()) << out;
    // The run log holds the same run under its heading, without passwords.
    const std::string log = readFileBytes(folder.dataFile("unattended.log"));
    EXPECT_EQ(log.find("==== Автоматический запуск "), 0u) << log;
    // The console text must stand in the log as one unbroken piece, not just line by line.
    EXPECT_NE(log.find(out), std::string::npos) << log;
    for (const std::string& text : {out, log}) {
        EXPECT_EQ(text.find(kFleetPassword), std::string::npos);
        EXPECT_EQ(text.find(sim::kPassword), std::string::npos);
    }
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputAndContactNoUnit) {
    // `help` chooses which of the two answers is expected.
    struct Case {
        std::vector<std::string> arguments;
        bool help;
    };
    // "start_task" beside "--help" checks that the option wins over the word that would otherwise
    // start a run.
    const Case cases[] = {
        {{"--help"}, true},     {{"-h"}, true},  {{"start_task", "--help"}, true},
        {{"--version"}, false}, {{"-V"}, false},
    };
    // The empty environment leaves the session's display variables alone, so the same answers are
    // checked where a window could open.
    for (const ProgramEnvironment& env : {kNoDesktop, ProgramEnvironment{}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.arguments.back() +
                         (env.unset.empty() ? " with the session's display" : " without a display"));
            ProgramFolder folder;
            sim::SimUnits units(3);
            // The store is filled on purpose: with no units listed, the check that none was
            // contacted would prove nothing.
            storeFleet(units, folder.dataFile("data.ini"));
            std::vector<std::string> args = {folder.executable()};
            args.insert(args.end(), c.arguments.begin(), c.arguments.end());

            const ProgramResult result = runProgram(args, folder.path(), env, 30000);

            // Catches a program that passes over the option and sits in its window instead of
            // answering.
            EXPECT_FALSE(result.timedOut);
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(result.err, "");
            // The help names the folder this copy runs from, so its text is checked in parts; the
            // version answer is one fixed line, which has to change here together with the
            // program's version.
            if (c.help) {
                for (const std::string& part :
                     {std::string("caldrissync start_task"), std::string("--version"), folder.path(),
                      std::string("data/data.ini"), std::string("data/unattended.log")})
                    EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n" << result.out;
            } else {
                EXPECT_EQ(result.out, "CaldrisSync 1.3\n");
            }
            for (int unit = 0; unit < 3; ++unit)
                EXPECT_TRUE(units.commands(unit).empty()) << unit;
            EXPECT_FALSE(fileExists(folder.dataFile("unattended.log")));
        }
    }
}

// A mistyped option ("-v" for "-V") must not synchronise the fleet: an
// argument that starts with "-" and is no option is refused, whatever else
// stands beside it, on a desktop and without one.
TEST(CommandLine, AnUnknownOptionIsRefusedInOneLineAndContactsNoUnit) {
    // `shown` is the argument as the message must print it. Control characters come out as
    // escapes, ESC as \x1b and the newline as \x0a, so the message stays on one line and cannot
    // steer the terminal. The byte E2 is "в" in Windows-1251, which is D0 B2 in UTF-8. "--Version"
    // shows that case counts, and "--force" that a valid option beside a wrong one is not carried
    // out either.
    const struct {
        std::vector<std::string> arguments;
        const char* shown;
    } cases[] = {
        {{"-v"}, "-v"},
        {{"--verbose"}, "--verbose"},
        {{"--Version"}, "--Version"},
        {{"start_task", "-x"}, "-x"},
        {{"-"}, "-"},
        {{"--remove-task", "--force"}, "--force"},
        {{"-\x1b[31m\nred"}, "-\\x1b[31m\\x0ared"},
        {{"-\xe2"}, "-\xd0\xb2"}, // not UTF-8: taken as Windows-1251
    };
    for (const ProgramEnvironment& env : {kNoDesktop, ProgramEnvironment{}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.arguments.back() + (env.unset.empty() ? " on the desktop" : " without a display"));
            ProgramFolder folder;
            sim::SimUnits units(3);
            const std::string store = storeFleet(units, folder.dataFile("data.ini"));
            std::vector<std::string> args = {folder.executable()};
            args.insert(args.end(), c.arguments.begin(), c.arguments.end());

            const ProgramResult result = runProgram(args, folder.path(), env, 30000);

            EXPECT_FALSE(result.timedOut);
            // 2 sets a refused command line apart from the 1 of a failed task removal and the 255
            // of an unattended run.
            EXPECT_EQ(result.exitStatus, 2);
            // The refusal goes to standard error alone, so that a caller reading the output gets
            // nothing.
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, std::string("caldrissync: неизвестный параметр «") + c.shown +
                                      "»; ничего не сделано. Список параметров: caldrissync --help\n");
            for (int unit = 0; unit < 3; ++unit)
                EXPECT_TRUE(units.commands(unit).empty()) << unit;
            EXPECT_FALSE(fileExists(folder.dataFile("unattended.log")));
            // "Nothing done" covers the store too: it is compared byte for byte with what
            // storeFleet wrote.
            EXPECT_EQ(readFileBytes(folder.dataFile("data.ini")), store);
        }
    }
}

// "caldrissync --remove-task", as the uninstaller runs it: the schedule goes
// only when it starts this copy of the program.
TEST(CommandLine, RemoveTaskDeletesTheScheduleOnlyWhenItStartsThisCopy) {
    // Four runs on one crontab, each building on the table the last one left: no task, another
    // copy's task, this copy's task, and a deletion that the scheduler refuses.
    ProgramFolder folder;
    StandInCrontab crontab;
    const char* path = std::getenv("PATH");
    const ProgramEnvironment env{{"DISPLAY", "WAYLAND_DISPLAY"},
                                 {{"PATH", std::filesystem::path(crontab.command()).parent_path().string() +
                                               ":" + (path ? path : "")}}};
    // Links are resolved before the path is registered, so that the match does not depend on how
    // the temporary folder is spelled.
    const std::wstring self =
        wxString::FromUTF8(std::filesystem::canonical(folder.executable()).string()).ToStdWstring();
    // Registers from the test process through the overload that takes a program path, so a task of
    // another copy needs no such copy. The time and the interval play no part in the checks.
    const auto registerFor = [](const std::wstring& program) {
        createStartTask(*openSchedulerSession(), "03:00:00", 1, program, std::time(nullptr));
    };
    // A job that is not the program's own; it must outlast each change to the table.
    const std::string otherJob = "*/5 * * * * /usr/bin/backup\n";

    ProgramResult result = runProgram({folder.executable(), "--remove-task"}, folder.path(), env, 30000);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Having nothing to remove is a success, with exit code 0.
    EXPECT_EQ(result.out, "Задачи «Set Time» нет.\n");

    crontab.setTable(otherJob);
    // The space in the path checks that a path is read back whole from the crontab entry; the
    // message below must show it unbroken.
    registerFor(L"/opt/other copy/caldrissync");
    // Taken after the registration, so it holds both the foreign job and the other copy's entry;
    // the run must change neither.
    const std::string othersEntry = crontab.table();
    result = runProgram({folder.executable(), "--remove-task"}, folder.path(), env, 30000);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "Задача «Set Time» запускает другую программу (/opt/other copy/caldrissync) и "
                          "оставлена.\n");
    EXPECT_EQ(crontab.table(), othersEntry);

    // Registering deletes the task of the same name first, so this entry takes the place of the
    // other copy's. That is why the table holds just the foreign job once this one is removed.
    registerFor(self);
    result = runProgram({folder.executable(), "--remove-task"}, folder.path(), env, 30000);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "Задача «Set Time» удалена.\n");
    EXPECT_EQ(crontab.table(), otherJob);

    registerFor(self);
    // Switched on after the registration, which has to write the table itself. From here the
    // crontab refuses a new table, so the deletion fails and the entry must still be there.
    crontab.failInstalling(true);
    result = runProgram({folder.executable(), "--remove-task"}, folder.path(), env, 30000);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "Задачу «Set Time» удалить не удалось: планировщик недоступен или отказал.\n");
    EXPECT_NE(crontab.table().find("caldrissync-task=Set Time"), std::string::npos);
    // Checked once for the four runs: "--remove-task" must not start a synchronisation as other
    // arguments do.
    EXPECT_FALSE(fileExists(folder.dataFile("unattended.log")));
}

// Without an argument the program is asked for its window. It must not fall back to an unattended
// run, hence the check that no run log appears.
TEST(CommandLine, WithoutArgumentAndWithoutADisplayOneLineSaysWhatRunsInstead) {
    ProgramFolder folder;
    const ProgramResult result = runProgram({folder.executable()}, folder.path(), kNoDesktop, 30000);
    EXPECT_FALSE(result.timedOut);
    // Any failure code will do here; the exact number is not part of what is promised.
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "caldrissync: для окна программы нужен рабочий стол (дисплей не найден); "
                          "без него работает «caldrissync start_task».\n");
    EXPECT_FALSE(fileExists(folder.dataFile("unattended.log")));
}

TEST(HeadlessRun, FleetModeFromTheSettingsFileGivesTheSameOutput) {
    // One at a time, then Parallel=3, then a value that is no number.
    std::string outputs[3];
    // The null entry writes no config.ini, so the first run uses the defaults and its output is
    // the measure for the other two.
    const char* const settings[] = {nullptr, "Parallel=3\r\n", "Parallel=many\r\n"};
    for (int run = 0; run < 3; ++run) {
        // Folder and units are new for each run, so no clock history or settings carry over into
        // the next output.
        ProgramFolder folder;
        sim::SimUnits units(3);
        storeFleet(units, folder.dataFile("data.ini"));
        if (settings[run])
            writeFileBytes(folder.dataFile("config.ini"), settings[run]);
        const ProgramResult result =
            runProgram({folder.executable(), "start_task"}, folder.path(), kNoDesktop);
        EXPECT_EQ(result.exitStatus, 255) << result.err;
        EXPECT_EQ(units.commands(0),
                  (std::vector<std::string>{"login", "setSysTime", "login", "sys2hwclock"}));
        // The units' addresses differ from run to run.
        outputs[run] = result.out;
        // Puts "IP" in place of every address so that the outputs can be compared. The search
        // starts anew after each replacement and ends because "IP" holds no address itself.
        for (int unit = 0; unit < 3; ++unit)
            for (size_t at; (at = outputs[run].find(units.ip(unit))) != std::string::npos;)
                outputs[run].replace(at, units.ip(unit).size(), "IP");
    }
    // Three units worked on at once must still be reported in the order of the list, not as they
    // finish.
    EXPECT_EQ(outputs[1], outputs[0]);
    // A value that is no number falls back to one at a time and adds a single line ahead of the
    // otherwise equal output.
    EXPECT_EQ(outputs[2],
              "Значение \"Parallel=many\" в файле настроек не число: блоки опрашиваются по одному\n" +
                  outputs[0]);
}

// The real program run twice against simulated units keeps both runs in the
// clock history; the unit that was unreachable the night before too is then
// flagged, and the second run's summary says so.
TEST(HeadlessRun, TwoRunsAreKeptInTheClockHistoryAndTheFlaggedUnitsCounted) {
    ProgramFolder folder;
    sim::SimUnits units(3);
    ASSERT_FALSE(storeFleet(units, folder.dataFile("data.ini")).empty());
    HistoryEvent night;
    // 86400 seconds is one day, so the made-up record stands for last night's run.
    night.time = std::time(nullptr) - 86400;
    // Group, name and address are those storeFleet gives unit 2, in the same narrow encoding, so
    // that the record belongs to that unit.
    night.group = cp1251("Юг");
    night.name = units.node(2).name;
    night.ip = units.node(2).ip;
    night.outcome = UnitOutcome::unreachable;
    writeFileBytes(folder.dataFile("history.csv"), historyHeader() + historyLine(night));

    const std::string summary = "Успешно синхронизированно 2 из 3 узлов\n";
    const ProgramResult first = runProgram({folder.executable(), "start_task"}, folder.path(), kNoDesktop);
    // The first run must end with the plain summary, although the history already holds one
    // unreachable night.
    EXPECT_EQ(first.out.substr(first.out.size() - summary.size()), summary) << first.out;
    // The same folder and units again, so this run finds the history that the first one added to.
    const ProgramResult second = runProgram({folder.executable(), "start_task"}, folder.path(), kNoDesktop);
    const std::string end = summary + "1 блок требует внимания\n";
    // Stops the test if the output is too short: the start position for substr would wrap around
    // and throw.
    ASSERT_GE(second.out.size(), end.size());
    EXPECT_EQ(second.out.substr(second.out.size() - end.size()), end) << second.out;
    const std::string log = readFileBytes(folder.dataFile("unattended.log"));
    // Runs are added at the end of the log, so its tail is the second run's.
    EXPECT_EQ(log.substr(log.size() - end.size()), end);

    std::vector<std::string> read;
    const long long before = night.time;
    readHistory(dataFolder(), [&](const HistoryRecord& record) {
        EXPECT_EQ(record.kind, HistoryKind::set);
        // The made-up record is the oldest, so no time read back may lie before it.
        EXPECT_GE(record.time, before);
        // A set is recorded at the second sent: the PC clock rounded to the nearest.
        EXPECT_LE(record.time, std::time(nullptr) + 1);
        // Puts a record into one line for the comparison, with " pc" added when it holds a PC
        // time.
        read.push_back(std::string(record.group) + "/" + std::string(record.name) + " " +
                       historyOutcomeText(*record.outcome) + (record.pcTime ? " pc" : ""));
    });
    // The nodes hold their names in narrow text while the history gives UTF-8, so they are
    // converted before comparing.
    const std::string north0 = "Север/" + narrowToUtf8(units.node(0).name);
    const std::string north1 = "Север/" + narrowToUtf8(units.node(1).name);
    const std::string south = "Юг/" + narrowToUtf8(units.node(2).name);
    // One made-up record and three from each run make seven, oldest first and in list order within
    // a run. The unreachable unit has no " pc".
    const std::vector<std::string> expected = {
        south + " недоступен", north0 + " установлено pc", north1 + " установлено pc",
        south + " недоступен", north0 + " установлено pc", north1 + " установлено pc",
        south + " недоступен",
    };
    EXPECT_EQ(read, expected);
}
