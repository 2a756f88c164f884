// The built program's unattended run tells the truth in its log: the PC
// clock's state before any unit is set, a refusing unit not counted, a unit
// read back where the settings ask for it, the cause of unreadable passwords,
// a run log that cannot be written; it finds its folder under any locale;
// and --help and --version say when their answer could not be written.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/app/fleet_store.h"
#include "tests/app/program_run.h"
#include "tests/support/pipe_in_place.h"

namespace fs = std::filesystem;

namespace {

const ProgramEnvironment kNoDesktop{{"DISPLAY", "WAYLAND_DISPLAY"}, {}};
const std::vector<std::string> kSet = {"login", "setSysTime", "login", "sys2hwclock"};
const std::vector<std::string> kSetAndReadBack = {"login",       "setSysTime", "login",
                                                  "sys2hwclock", "login",      "ntplist"};

constexpr long long kYear2000 = 946684805;  // 2000-01-01 00:00:05 UTC
constexpr long long kYear2040 = 2208988800; // 2040-01-01 00:00:00 UTC

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

/// The run log's text after its heading line.
std::string runLogBody(const ProgramFolder& folder) {
    const std::string log = readFileBytes(folder.dataFile("unattended.log"));
    const size_t end = log.find("====\n");
    return end == std::string::npos ? log : log.substr(end + 5);
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

/// `text` with the seconds of the faked dates masked: the faked clock runs on
/// from its start, by a second or more on a busy machine.
std::string maskFakedSeconds(const std::string& text) {
    static const std::regex faked("(2000|2040)-01-01 00:00:[0-5][0-9]");
    return std::regex_replace(text, faked, "$1-01-01 00:00:ss");
}

/// The last line of `text`.
std::string lastLine(const std::string& text) {
    const size_t end = text.size() - (!text.empty() && text.back() == '\n' ? 1 : 0);
    const size_t start = text.rfind('\n', end ? end - 1 : 0);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1));
}

} // namespace

// Each state of the PC's clock, with and without RequireSyncedClock=1: the
// log and the run log start with the state; a date that cannot be right, or
// an unsynchronised clock where the settings require one, sets no unit.
TEST(UnattendedTruth, TheClocksStateComesFirstAndDecidesWhetherUnitsAreSet) {
    struct Case {
        const char* name;
        FakeClock clock;
        bool require;
        const char* first; // the first line of the run (UTF-8)
        bool set;
        const char* last; // the summary line
    } cases[] = {
        {"synchronised",
         {"synchronised:12000", 0},
         false,
         "Часы компьютера синхронизированы с сервером времени (оценка погрешности ±12 мс)",
         true,
         "Успешно синхронизированно 2 из 3 узлов"},
        {"synchronised, required",
         {"synchronised:800", 0},
         true,
         "Часы компьютера синхронизированы с сервером времени (оценка погрешности ±800 мкс)",
         true,
         "Успешно синхронизированно 2 из 3 узлов"},
        {"not synchronised",
         {"unsynchronised", 0},
         false,
         "Внимание: часы компьютера не синхронизированы с сервером времени, время узлов устанавливается по "
         "ним",
         true,
         "Успешно синхронизированно 2 из 3 узлов"},
        {"not synchronised, required",
         {"unsynchronised", 0},
         true,
         "Часы компьютера не синхронизированы с сервером времени, а RequireSyncedClock=1 требует "
         "синхронизации: время узлов не устанавливается",
         false,
         "Время узлов не установлено: часы компьютера не синхронизированы с сервером времени"},
        {"not known",
         {"failing", 0},
         true,
         "Синхронизированы ли часы компьютера с сервером времени, узнать не удалось",
         true,
         "Успешно синхронизированно 2 из 3 узлов"},
        {"the year 2000",
         {"synchronised:12000", kYear2000},
         false,
         "Часы компьютера показывают 2000-01-01 00:00:ss — это раньше выпуска этой версии программы "
         "(2026-12-01), такое время не может быть верным: время узлов не устанавливается",
         false,
         "Время узлов не установлено: часы компьютера показывают 2000-01-01 00:00:ss"},
        {"2040",
         {"failing", kYear2040},
         false,
         "Часы компьютера показывают 2040-01-01 00:00:ss — это позже 2038-01-19 03:14:07 UTC, последнего "
         "времени, которое можно прочитать у блока: время узлов не устанавливается",
         false,
         "Время узлов не установлено: часы компьютера показывают 2040-01-01 00:00:ss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        sim::SimUnits units(3);
        storeFleet(units, folder.dataFile("data.ini"));
        if (c.require)
            writeFileBytes(folder.dataFile("config.ini"), "RequireSyncedClock=1\r\n");
        ProgramEnvironment env = withClock(kNoDesktop, c.clock);
        env.set.emplace_back("TZ", "UTC0");

        const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path(), env);

        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitStatus, 255) << result.err;
        const std::string out = maskFakedSeconds(result.out);
        EXPECT_EQ(out.substr(0, out.find('\n')), c.first) << result.out;
        EXPECT_EQ(lastLine(out), c.last) << result.out;
        EXPECT_EQ(units.commands(0), c.set ? kSet : std::vector<std::string>{});
        EXPECT_EQ(units.commands(1), c.set ? kSet : std::vector<std::string>{});
        EXPECT_EQ(runLogBody(folder), result.out);
    }
}

// Settings that are there but cannot be read may ask for
// RequireSyncedClock=1: the run says why it did not read them and sets no
// unit from a PC clock that is not synchronised.
TEST(UnattendedTruth, UnreadableSettingsKeepTheRunToASynchronisedClock) {
    const struct {
        const char* name;
        bool folderInPlace;
        const char* reason;
    } cases[] = {
        {"larger than 8 KiB", false, "файл больше 8 КиБ"},
        {"a folder", true, "это папка, а не файл"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        sim::SimUnits units(3);
        storeFleet(units, folder.dataFile("data.ini"));
        const std::string settings = folder.dataFile("config.ini");
        if (c.folderInPlace)
            fs::create_directories(settings);
        else
            writeFileBytes(settings, "RequireSyncedClock=1\r\n" + std::string(8192, '#'));

        const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path(),
                                                withClock(kNoDesktop, {"unsynchronised", 0}));

        EXPECT_EQ(result.exitStatus, 255) << result.err;
        const std::string said =
            "Файл настроек " + settings + " не прочитан: " + c.reason +
            "\nНастройки не прочитаны: время узлов устанавливается только по часам компьютера, "
            "синхронизированным с сервером времени (как при RequireSyncedClock=1)\n"
            "Часы компьютера не синхронизированы с сервером времени, а RequireSyncedClock=1 требует "
            "синхронизации: время узлов не устанавливается\n";
        EXPECT_EQ(result.out.substr(0, said.size()), said) << result.out;
        EXPECT_EQ(lastLine(result.out),
                  "Время узлов не установлено: часы компьютера не синхронизированы с сервером времени");
        EXPECT_TRUE(units.commands(0).empty());
        EXPECT_TRUE(units.commands(1).empty());
        EXPECT_EQ(runLogBody(folder), result.out);
    }
}

// A unit that answers with an HTTP error status is named as refusing, is
// not counted and gets no RTC write; one at a time and in fleet mode alike.
TEST(UnattendedTruth, ARefusingUnitIsNotCountedAsSet) {
    for (const char* settings : {"", "Parallel=3\r\n"}) {
        SCOPED_TRACE(settings);
        ProgramFolder folder;
        sim::SimUnits units(3);
        storeFleet(units, folder.dataFile("data.ini"));
        writeFileBytes(folder.dataFile("config.ini"), settings);
        units.setCredentials(1, "tech", "changed on the unit");

        const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path(),
                                                withClock(kNoDesktop, {"synchronised:1000", 0}));

        EXPECT_EQ(result.exitStatus, 255) << result.err;
        EXPECT_EQ(units.commands(0), kSet);
        EXPECT_EQ(units.commands(1), std::vector<std::string>{"login"});
        EXPECT_EQ(units.rtcWrites(1), 0);
        EXPECT_NE(result.out.find("Блок отклонил вход (HTTP 401)\n"), std::string::npos) << result.out;
        EXPECT_EQ(
            result.out.find("Авторизация прошла успешно\nВремя отправлено успешно\n{\"status\":\"error\""),
            std::string::npos);
        const std::string ip1 = units.ip(1);
        EXPECT_NE(result.out.find("Время установлено: 1 из 3 узлов\nБлок недоступен (1):\n"),
                  std::string::npos)
            << result.out;
        EXPECT_NE(
            result.out.find("Блок отклонил вход или команду (1):\n  Unit 2 (" + ip1 + "), группа «Север»\n"),
            std::string::npos)
            << result.out;
        EXPECT_EQ(lastLine(result.out), "Успешно синхронизированно 1 из 3 узлов");
        EXPECT_EQ(runLogBody(folder), result.out);
    }
}

// A unit that refuses in words only (status 200) takes its time without
// setting it: VerifyAfterSet=1 reads every set unit back, and such a unit is
// not counted. Without the setting the wire is as ever.
TEST(UnattendedTruth, VerifyAfterSetReadsEachSetUnitBack) {
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "VerifyAfterSet=1" : "no setting");
        ProgramFolder folder;
        sim::SimUnits units(3);
        storeFleet(units, folder.dataFile("data.ini"));
        sim::makeRefusingInWords(units, 0);
        units.setClockOffset(0, -3600);
        if (verify)
            writeFileBytes(folder.dataFile("config.ini"), "VerifyAfterSet=1\r\n");

        const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path(),
                                                withClock(kNoDesktop, {"synchronised:1000", 0}));

        EXPECT_EQ(result.exitStatus, 255) << result.err;
        EXPECT_EQ(units.commands(0), verify ? kSetAndReadBack : kSet);
        EXPECT_EQ(units.commands(1), verify ? kSetAndReadBack : kSet);
        if (verify) {
            EXPECT_NE(
                result.out.find("Проверка: время не установлено, часы блока расходятся с часами компьютера "
                                "на 01:00:00\n"),
                std::string::npos)
                << result.out;
            EXPECT_NE(result.out.find("Проверка: время блока совпадает с часами компьютера, разница "),
                      std::string::npos);
            EXPECT_NE(result.out.find("Время не подтверждено проверкой (1):\n  Unit 1 (" + units.ip(0) +
                                      "), группа «Север»\n"),
                      std::string::npos)
                << result.out;
        }
        EXPECT_EQ(lastLine(result.out), verify ? "Успешно синхронизированно 1 из 3 узлов"
                                               : "Успешно синхронизированно 2 из 3 узлов");
    }
}

// Units whose stored passwords cannot be read: the run names the cause once,
// with the key's path, in the run log as on the console.
TEST(UnattendedTruth, TheCauseOfUnreadablePasswordsIsNamedOnce) {
    struct Case {
        const char* name;
        std::function<void(const ProgramFolder&, ProgramEnvironment&)> spoil;
        const char* cause; // after the key's path
    } cases[] = {
        {"key missing",
         [](const ProgramFolder& f, ProgramEnvironment&) {
             fs::remove(f.configFolder() + "/caldrissync/password.key");
         },
         " не найден"},
        {"no key folder at all",
         [](const ProgramFolder& f, ProgramEnvironment& env) {
             env.set.emplace_back("XDG_CONFIG_HOME", f.file("nowhere"));
         },
         " не найден"},
        {"key open to others",
         [](const ProgramFolder& f, ProgramEnvironment&) {
             fs::permissions(f.configFolder() + "/caldrissync/password.key", fs::perms(0644));
         },
         " доступен не только владельцу (права 0644, нужны 0600)"},
        {"another key",
         [](const ProgramFolder& f, ProgramEnvironment&) {
             const std::string key = f.configFolder() + "/caldrissync/password.key";
             writeFileBytes(key, std::string(32, '\x5a'));
             fs::permissions(key, fs::perms(0600));
         },
         ", а другим ключом или на другом компьютере"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        sim::SimUnits units(3);
        storeFleet(units, folder.dataFile("data.ini"));
        ProgramEnvironment env = withClock(kNoDesktop, {"synchronised:1000", 0});
        c.spoil(folder, env);
        std::string keyFolder = folder.configFolder();
        for (const auto& [name, value] : env.set)
            if (name == "XDG_CONFIG_HOME")
                keyFolder = value;
        const std::string key = keyFolder + "/caldrissync/password.key";
        const std::string cause =
            std::string("Сохранённые пароли не расшифрованы: ") +
            (std::string(c.cause).rfind(", а", 0) == 0 ? "они защищены не ключом паролей "
                                                       : "ключ паролей ") +
            key + c.cause + "\n";

        const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path(), env);

        EXPECT_EQ(result.exitStatus, 255) << result.err;
        const std::string log = runLogBody(folder);
        for (const std::string* text : {&result.out, &log}) {
            EXPECT_EQ(text->rfind(cause, 0), 0u) << *text;
            EXPECT_EQ(occurrences(*text, "Сохранённые пароли не расшифрованы"), 1u);
            EXPECT_EQ(occurrences(*text, "Пароль блока не удалось расшифровать, блок пропущен\n"), 3u)
                << *text;
        }
        EXPECT_TRUE(units.commands(0).empty());
    }
}

// A unit list that cannot be read and a settings file too large to read are
// said in the run log too, not only on the console.
TEST(UnattendedTruth, StoreAndSettingsProblemsReachTheRunLog) {
    ProgramFolder folder;
    fs::create_directories(folder.dataFile("data.ini")); // a folder in the unit list's place
    writeFileBytes(folder.dataFile("config.ini"), std::string(9000, 'x'));

    const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path(),
                                            withClock(kNoDesktop, {"synchronised:1000", 0}));

    EXPECT_EQ(result.exitStatus, 255) << result.err;
    const std::string log = runLogBody(folder);
    EXPECT_EQ(log, result.out);
    EXPECT_EQ(log.rfind("Список узлов не прочитан из файла " + folder.dataFile("data.ini") + ": ", 0), 0u)
        << log;
    EXPECT_NE(
        log.find("Файл настроек " + folder.dataFile("config.ini") + " не прочитан: файл больше 8 КиБ\n"),
        std::string::npos)
        << log;
}

// Something else in the run log's place (a folder, a link planted there) is
// never written through: the run goes on and says on standard error and in
// its summary that its log was not written, with the path and the reason.
TEST(UnattendedTruth, ARunLogThatCannotBeOpenedIsSaid) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a folder");
        ProgramFolder folder;
        sim::SimUnits units(3);
        storeFleet(units, folder.dataFile("data.ini"));
        const std::string target = folder.file("target");
        writeFileBytes(target, "not the program's\n");
        fs::permissions(target, fs::perms(0644));
        const std::string path = folder.dataFile("unattended.log");
        if (link)
            fs::create_symlink(target, path);
        else
            fs::create_directories(path);

        const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path(),
                                                withClock(kNoDesktop, {"synchronised:1000", 0}));

        EXPECT_EQ(result.exitStatus, 255);
        EXPECT_EQ(units.commands(0), kSet);
        const std::string problem = path + ": это не обычный файл (ссылка, папка или устройство)";
        EXPECT_EQ(result.err, "caldrissync: журнал автоматического запуска не записан: " + problem + "\n");
        EXPECT_NE(result.out.find("\nЖурнал запуска не записан: " + problem + "\n"), std::string::npos)
            << result.out;
        EXPECT_EQ(lastLine(result.out),
                  "Успешно синхронизированно 2 из 3 узлов. Журнал запуска не записан: " + problem);
        EXPECT_EQ(readFileBytes(target), "not the program's\n");
        EXPECT_EQ(modeOf(target), 0644u);
        EXPECT_EQ(link ? fs::is_symlink(path) : fs::is_directory(path), true);
    }
}

// A clock history that cannot be written (here a folder or a named pipe in
// its place) is said where a run log's failure is: on
// standard error, as a note of the summary block and in the summary line.
TEST(UnattendedTruth, AHistoryThatCannotBeWrittenIsSaidOnTheConsoleInTheSummaryAndTheNotification) {
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "a named pipe" : "a folder");
        ProgramFolder folder;
        sim::SimUnits units(3);
        storeFleet(units, folder.dataFile("data.ini"));
        const std::string path = folder.dataFile("history.csv");
        std::unique_ptr<PipeInPlace> reader;
        if (pipe)
            reader = std::make_unique<PipeInPlace>(path);
        else
            fs::create_directories(path);

        const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path(),
                                                withClock(kNoDesktop, {"synchronised:1000", 0}));

        EXPECT_EQ(result.exitStatus, 255);
        EXPECT_EQ(units.commands(0), kSet);
        const std::string problem = path + ": это не обычный файл (ссылка, папка или устройство)";
        EXPECT_NE(result.err.find("caldrissync: история часов не записана: " + problem + "\n"),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.out.find("\nИстория часов не записана: " + problem + "\n"), std::string::npos)
            << result.out;
        EXPECT_EQ(lastLine(result.out),
                  "Успешно синхронизированно 2 из 3 узлов. История часов не записана: " + problem);
        EXPECT_EQ(runLogBody(folder), result.out);
    }
}

// The old run log holds unit names, addresses and replies: moved aside, it
// is the user's alone.
TEST(UnattendedTruth, TheRotatedRunLogIsPrivate) {
    ProgramFolder folder;
    writeFileBytes(folder.dataFile("unattended.log"), std::string(1024 * 1024, 'x'));
    fs::permissions(folder.dataFile("unattended.log"), fs::perms(0644));

    const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path(),
                                            withClock(kNoDesktop, {"synchronised:1000", 0}));

    EXPECT_EQ(result.exitStatus, 255) << result.err;
    EXPECT_EQ(fs::file_size(folder.dataFile("unattended.log.1")), 1024u * 1024u);
    EXPECT_EQ(modeOf(folder.dataFile("unattended.log.1")), 0600u);
    EXPECT_EQ(modeOf(folder.dataFile("unattended.log")), 0600u);
}

// Started as cron starts it, with no locale at all, from a folder whose name
// is Cyrillic (UTF-8), or not even UTF-8: the program finds its folder, its
// unit list and its settings, and writes its log there.
TEST(UnattendedTruth, TheProgramFindsItsFolderUnderAnyLocale) {
    const struct {
        const char* name;
        const char* folderName;
        const char* lcAll; // null: no locale variable at all
    } cases[] = {
        {"Cyrillic, no locale", "Папка", nullptr},
        {"Cyrillic, the C locale", "Папка с пробелом", "C"},
        {"not UTF-8", "\xcf\xe0\xef\xea\xe0", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder top;
        sim::SimUnits units(1);
        const std::string app = top.file(c.folderName);
        fs::create_directories(app);
        fs::create_hard_link(CALDRIS_EXECUTABLE, app + "/caldrissync");
        // A unit with its password in the clear (no key needed).
        writeFileBytes(app + "/data/data.ini", "[GroupNode]\r\nG\r\n" + units.ip(0) + "\r\nU\r\n" +
                                                   std::string(sim::kLogin) + "\r\n" + sim::kPassword +
                                                   "\r\n\r\n\r\n\r\n\r\n");
        writeFileBytes(app + "/data/config.ini", "Parallel=eight\r\n");
        ProgramEnvironment env;
        env.clear = true;
        env.set = {{"PATH", "/usr/bin:/bin"}, {"HOME", top.file("home")}};
        if (c.lcAll)
            env.set.emplace_back("LC_ALL", c.lcAll);
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(keep))
                env.set.emplace_back(keep, value);

        const ProgramResult result = runProgram({app + "/caldrissync", "start_task"}, top.path(), env);

        EXPECT_EQ(result.exitStatus, 255) << result.err;
        EXPECT_EQ(units.commands(0), kSet);
        EXPECT_EQ(lastLine(result.out), "Успешно синхронизированно 1 из 1 узлов") << result.out;
        EXPECT_EQ(result.out.rfind("Значение \"Parallel=eight\"", 0), 0u)
            << result.out; // the settings were read
        const std::string log = readFileBytes(app + "/data/unattended.log");
        EXPECT_NE(log.find("Успешно синхронизированно 1 из 1 узлов\n"), std::string::npos) << log;
        // Nothing written anywhere else.
        std::vector<std::string> made;
        for (const auto& entry : fs::directory_iterator(top.path()))
            made.push_back(entry.path().filename().string());
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, std::vector<std::string>{c.folderName});
    }
}

// --help and --version whose answer cannot be written (a full disk) fail.
TEST(UnattendedTruth, AnAnswerThatCannotBeWrittenFails) {
    ProgramFolder folder;
    for (const char* option : {"--version", "--help", "-V"}) {
        SCOPED_TRACE(option);
        ProgramEnvironment env = kNoDesktop;
        env.standardOutput = "/dev/full";
        const ProgramResult result = runProgram({folder.executable(), option}, folder.path(), env, 30000);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "caldrissync: ответ не выведен: стандартный вывод не принимает текст\n");
    }
}
