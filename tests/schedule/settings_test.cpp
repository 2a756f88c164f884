/*
 * Checks how settings get from the bytes of data/config.ini into the program and back. A typical
 * test creates a temporary app folder, puts chosen bytes, a folder or nothing at the settings
 * path, calls a reading or saving function and compares values, notices and the bytes left behind.
 * The app folder has to exist before a path is asked for, since the functions take no path
 * themselves. Some tests call the parser of a single value directly instead. Expected texts are
 * written in UTF-8 while notices and logs arrive in cp1251, so one side is converted before
 * comparing.
 */
#include "schedule/settings.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "base/file_read.h"
#include "base/paths.h"
#include "nodes/node_store.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"

namespace {

// One round trip: the file is read first and saved to afterwards, so loaded belongs to the bytes
// in file and after to those the save leaves. An absent file and an empty one are different cases,
// hence the optional.
struct SettingsCase {
    const char* name;
    std::optional<std::string> file; ///< settings file before; none = absent
    std::string loaded;              ///< the start time readSettings finds ("Time=")
    std::string saved;               ///< value saved
    std::string after;               ///< file after saving
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// case would be shown as a dump of its raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsFile : public testing::TestWithParam<SettingsCase> {
protected:
    TempAppFolder app;
    std::string configPath() const { return app.file("data/config.ini"); }
};

// Reading comes first because the save changes the same file. The result is compared byte for
// byte, so line ends and the place of untouched lines count as much as the new value.
TEST_P(SettingsFile, ReadsTheLastEntryAndReplacesEntriesInPlace) {
    const SettingsCase& c = GetParam();
    if (c.file)
        writeFileBytes(configPath(), *c.file);

    EXPECT_EQ(readSettings().startTime, c.loaded);

    saveSetting("Time=", c.saved);
    EXPECT_EQ(readFileBytes(configPath()), c.after);
    EXPECT_FALSE(fileExists(app.file("data/temp.ini")));
}

const std::string kComment = cp1251("комментарий, добавленный вручную");

// The key is looked for anywhere in a line, but in its exact case: XTime=06:00:00 yields 06:00:00
// and is replaced whole, while time=06:00:00 stays and a new entry goes to the end. With two
// entries the later one is read, yet both are rewritten, so no old value remains. Saving also
// turns bare line feeds into CR LF and ends the last line; a CR without LF stays inside its line.
// The case names become test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFile,
    testing::Values(
        SettingsCase{"absent_file_is_created", std::nullopt, "", "07:30:00", "Time=07:30:00\r\n"},
        SettingsCase{"empty_file_gets_the_single_entry", "", "", "07:30:00", "Time=07:30:00\r\n"},
        SettingsCase{"entry_is_replaced", "Time=06:00:00\r\n", "06:00:00", "07:30:00", "Time=07:30:00\r\n"},
        SettingsCase{"key_inside_a_line_counts_and_the_whole_line_goes", "XTime=06:00:00\r\n", "06:00:00",
                     "07:30:00", "Time=07:30:00\r\n"},
        SettingsCase{"key_is_case_sensitive", "time=06:00:00\r\n", "", "07:30:00",
                     "time=06:00:00\r\nTime=07:30:00\r\n"},
        SettingsCase{"last_entry_wins_and_both_are_replaced", "Time=01:00:00\r\nTime=02:00:00\r\n",
                     "02:00:00", "07:30:00", "Time=07:30:00\r\nTime=07:30:00\r\n"},
        SettingsCase{"other_lines_keep_their_order_and_place", "a=1\r\nTime=01:00:00\r\n" + kComment + "\r\n",
                     "01:00:00", "", "a=1\r\nTime=\r\n" + kComment + "\r\n"},
        SettingsCase{"empty_value_is_read", "Time=\r\n", "", "23:59:59", "Time=23:59:59\r\n"},
        SettingsCase{"bare_line_feeds_and_a_last_line_without_end", "a\nTime=05:00:00", "05:00:00",
                     "07:30:00", "a\r\nTime=07:30:00\r\n"},
        SettingsCase{"a_lone_carriage_return_stays_in_the_line", "x\ry\r\n", "", "00:00:00",
                     "x\ry\r\nTime=00:00:00\r\n"}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST(SettingsFileFailures, AFileThatCannotBeReadOrReplacedStaysAsItWas) {
    TempAppFolder app;
    // The settings file cannot be read: nothing is written.
    std::filesystem::create_directories(app.file("data/config.ini"));
    saveSetting("Time=", "07:30:00");
    EXPECT_TRUE(std::filesystem::is_directory(app.file("data/config.ini")));
    EXPECT_FALSE(fileExists(app.file("data/temp.ini")));
    EXPECT_EQ(readSettings().startTime, "");

    // The temporary file cannot be written (the disk is full: here the file
    // size limit): the old settings file is intact.
#ifndef _WIN32
    std::filesystem::remove(app.file("data/config.ini"));
    writeFileBytes(app.file("data/config.ini"), "Time=06:00:00\r\nother\r\n");
    // Writing past the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored the write fails with EFBIG instead, and saveSetting can report it.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit none = old;
    // Only the soft limit goes down to 0, so no file can grow by even one byte. The hard limit
    // stays, which lets an unprivileged process raise the soft one again.
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    StringLogSink log;
    const bool saved = saveSetting("Time=", "07:30:00", log);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and signal are both restored before the checks, so that files written by the test
    // framework or by later tests are not affected.
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved);
    EXPECT_EQ(narrowToUtf8(log.text()), "Настройка \"Time=07:30:00\" не сохранена в файл настроек " +
                                            narrowToUtf8(settingsFilePath()) + ": ошибка записи (" +
                                            narrowToUtf8(systemErrorText(EFBIG)) + ")\n");
    EXPECT_EQ(readFileBytes(app.file("data/config.ini")), "Time=06:00:00\r\nother\r\n");
    // A single entry in the folder means that no partly written temporary file remains, whatever
    // its name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app.file("data")), {}), 1);
#endif
}

TEST(SettingsFileFailures, DeletingAMissingFileIsNoError) {
    TempAppFolder app;
    // Nothing exists yet: an absent file counts as deleted. The second call returns the same
    // result, so only the check of the file itself shows that it was removed.
    EXPECT_TRUE(deleteSettingsFile());
    writeFileBytes(app.file("data/config.ini"), "Time=06:00:00\r\n");
    EXPECT_TRUE(deleteSettingsFile());
    EXPECT_FALSE(fileExists(app.file("data/config.ini")));
}

TEST(SettingsFileFailures, TheFileIsFoundBelowTheAppFolderWhateverTheWorkingFolder) {
    TempAppFolder app;
    TempFolder elsewhere;
    const auto previous = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is changed only around the save and
    // the read; the start time is copied out and checked once the old folder is back.
    std::filesystem::current_path(elsewhere.path());
    saveSetting("Time=", "07:30:00");
    const std::string startTime = readSettings().startTime;
    std::filesystem::current_path(previous);
    EXPECT_EQ(startTime, "07:30:00");
    EXPECT_EQ(readFileBytes(app.file("data/config.ini")), "Time=07:30:00\r\n");
    EXPECT_FALSE(fileExists(elsewhere.file("data/config.ini")));
}

} // namespace

TEST(ParallelSetting, ParallelIsANumberOfUnitsUpToTheLimit) {
    // Empty, blank and 0 all mean one unit, without a notice. Blanks and a trailing CR are dropped
    // and the number is decimal, so " 016\r" gives 16 and not the octal 14. 65 is cut to 64 with a
    // notice; 99999999999999999999 exceeds even an unsigned 64-bit integer, yet it must end up in
    // the same branch and not wrap around. A sign or trailing text makes the value no number,
    // which gives 1.
    struct Case {
        const char* text;
        int units;
        const char* logged; // UTF-8
    } cases[] = {
        {"", 1, ""},
        {" ", 1, ""},
        {"0", 1, ""},
        {"1", 1, ""},
        {"8", 8, ""},
        {" 016\r", 16, ""},
        {"64", 64, ""},
        {"65", 64, "Значение \"Parallel=65\" больше 64: одновременно опрашиваются 64 блока\n"},
        {"99999999999999999999", 64,
         "Значение \"Parallel=99999999999999999999\" больше 64: одновременно опрашиваются 64 блока\n"},
        {"eight", 1, "Значение \"Parallel=eight\" в файле настроек не число: блоки опрашиваются по одному\n"},
        {"-4", 1, "Значение \"Parallel=-4\" в файле настроек не число: блоки опрашиваются по одному\n"},
        {"4 units", 1,
         "Значение \"Parallel=4 units\" в файле настроек не число: блоки опрашиваются по одному\n"},
    };
    for (const Case& c : cases) {
        StringLogSink log;
        EXPECT_EQ(parallelUnits(c.text, log), c.units) << c.text;
        EXPECT_EQ(log.text(), cp1251(c.logged)) << c.text;
    }
}

TEST(ReadSettings, TakesEveryKeyFromOneReadAndSaysWhatItCannotUse) {
    // In the second case X Time=07:30:00 counts as a Time entry, and being later it beats
    // 06:00:00. In the last case kMaxSettingsBytes more bytes follow the two entries, so the file
    // is over the limit: neither the readable Time=07:00:00 at its start nor the bad
    // Parallel=eight has an effect, and only the file notice is given.
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::string startTime;
        int parallel;
        const char* fileNotice;     // UTF-8, "%s" for the file's path
        const char* parallelNotice; // UTF-8
    } cases[] = {
        {"no file", std::nullopt, "", 1, "", ""},
        {"both keys, the last line of each wins",
         "Time=06:00:00\r\nParallel=2\r\nX Time=07:30:00\r\nParallel= 8\r\n", "07:30:00", 8, "", ""},
        {"no start time", "Parallel=3\r\nTime=\r\n", "", 3, "", ""},
        {"Parallel not a number", "Time=07:30:00\r\nParallel=eight\r\n", "07:30:00", 1, "",
         "Значение \"Parallel=eight\" в файле настроек не число: блоки опрашиваются по одному\n"},
        {"Parallel above the limit", "Parallel=99\r\n", "", 64, "",
         "Значение \"Parallel=99\" больше 64: одновременно опрашиваются 64 блока\n"},
        {"file too large", "Time=07:00:00\r\nParallel=eight\r\n" + std::string(kMaxSettingsBytes, 'x'), "", 1,
         "Файл настроек %s не прочитан: файл больше 8 КиБ\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempAppFolder app;
        if (c.file)
            writeFileBytes(app.file("data/config.ini"), *c.file);
        const Settings settings = readSettings();
        EXPECT_EQ(settings.startTime, c.startTime);
        EXPECT_EQ(settings.parallel, c.parallel);
        std::string fileNotice = c.fileNotice;
        // The path lies in the temporary folder and is known only at run time, so it is filled in
        // here; expectations without %s are compared as they are.
        const size_t path = fileNotice.find("%s");
        if (path != std::string::npos)
            fileNotice.replace(path, 2, narrowToUtf8(settingsFilePath()));
        EXPECT_EQ(narrowToUtf8(settings.fileNotice), fileNotice);
        EXPECT_EQ(narrowToUtf8(settings.parallelNotice), c.parallelNotice);
    }
}

// The unattended run's switches: off unless the file says 1; anything else is
// named and taken as off.
TEST(ReadSettings, TheUnattendedRunsSwitchesAreOnOnlyWhenSetTo1) {
    // The last entry decides even when it is empty: VerifyAfterSet=1 followed by VerifyAfterSet=
    // is off, and no notice is given for the empty value. Blanks around a value are ignored.
    struct Case {
        const char* file;
        bool verify, require;
        const char* notice; // UTF-8
    } cases[] = {
        {"", false, false, ""},
        {"VerifyAfterSet=1\r\n", true, false, ""},
        {"RequireSyncedClock= 1 \r\nVerifyAfterSet=0\r\n", false, true, ""},
        {"VerifyAfterSet=1\r\nVerifyAfterSet=\r\nRequireSyncedClock=1\r\n", false, true, ""},
        {"VerifyAfterSet=yes\r\nRequireSyncedClock=2\r\nParallel=3\r\n", false, false,
         "Значение \"VerifyAfterSet=yes\" в файле настроек не 0 и не 1: считается 0 (выключено)\n"
         "Значение \"RequireSyncedClock=2\" в файле настроек не 0 и не 1: считается 0 (выключено)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempAppFolder app;
        writeFileBytes(app.file("data/config.ini"), c.file);
        const Settings settings = readSettings();
        EXPECT_EQ(settings.verifyAfterSet, c.verify);
        EXPECT_EQ(settings.requireSyncedClock, c.require);
        EXPECT_EQ(narrowToUtf8(settings.switchNotice), c.notice);
    }
}

TEST(DriftAlarmSetting, DriftAlarmIsANumberOfSecondsADayAboveZero) {
    // Comma and point both work as the decimal separator. Refused text gives the default of 3.0
    // with a notice, empty text the same default silently. The nan case matters because number
    // parsers such as strtod accept it, although it is not above zero.
    const struct {
        const char* text;
        double alarm;
        const char* notice;
    } cases[] = {
        {"", 3.0, ""},
        {"5", 5.0, ""},
        {" 1,5\r", 1.5, ""},
        {"0.25", 0.25, ""},
        {"0", 3.0,
         "Значение \"DriftAlarm=0\" в файле настроек не число больше нуля: порог ухода часов 3,0 с/сутки\n"},
        {"-2", 3.0,
         "Значение \"DriftAlarm=-2\" в файле настроек не число больше нуля: порог ухода часов 3,0 с/сутки\n"},
        {"fast", 3.0,
         "Значение \"DriftAlarm=fast\" в файле настроек не число больше нуля: порог ухода часов 3,0 "
         "с/сутки\n"},
        {"5 s", 3.0,
         "Значение \"DriftAlarm=5 s\" в файле настроек не число больше нуля: порог ухода часов 3,0 "
         "с/сутки\n"},
        {"nan", 3.0,
         "Значение \"DriftAlarm=nan\" в файле настроек не число больше нуля: порог ухода часов 3,0 "
         "с/сутки\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string notice;
        // The doubles can be compared exactly because 0.25, 1.5, 3 and 5 have exact binary
        // representations.
        EXPECT_EQ(driftAlarmValue(c.text, notice), c.alarm);
        EXPECT_EQ(notice, cp1251(c.notice));
    }
    TempAppFolder folder;
    writeFileBytes(folder.file("data/config.ini"), "Time=07:30:00\r\nDriftAlarm=2,5\r\n");
    EXPECT_EQ(readSettings().driftAlarm, 2.5);
    EXPECT_EQ(readSettings().driftAlarmNotice, "");
}

// What the unattended run is given and what is said before it: a unit list
// without a unit is named with the file looked for (a list that could not be
// read is said once, by its reader); settings that are there but cannot be
// read are said, and the run then requires a synchronised PC clock, as
// RequireSyncedClock=1 would, whatever the unread file says.
TEST(ReadUnattendedInputs, SaysWhatTheRunLacksAndKeepsToTheStrictClockWithoutItsSettings) {
    // One group with one unit: the group's header and name, then the unit's lines, the last five
    // of them empty. A list that stops after the group names has no unit.
    const std::string unit = "[GroupNode]\r\nG\r\n10.0.0.1\r\nU\r\nl\r\n\r\n\r\n\r\n\r\n\r\n";
    const std::string strict = "Настройки не прочитаны: время узлов устанавливается только по часам "
                               "компьютера, синхронизированным с сервером времени (как при "
                               "RequireSyncedClock=1)\n";
    const std::string folder = "<folder>";
    // An absent settings file is not an unreadable one: without the file no synchronised clock is
    // required, while a file over the limit or a folder in its place requires it. Where both
    // inputs fail, the log names the unit list first.
    const struct Case {
        const char* name;
        std::optional<std::string> store;    // bytes; none: absent; "<folder>": a folder
        std::optional<std::string> settings; // the same for the settings file
        const char* log;                     // UTF-8; %store, %settings: the files' paths
        bool require;
        std::string notices;
    } cases[] = {
        {"nothing at all", std::nullopt, std::nullopt, "Список узлов не найден: файла %store нет\n", false,
         ""},
        {"an empty unit list", "", std::nullopt, "Список узлов пуст: в файле %store нет ни одного узла\n",
         false, ""},
        {"groups without units", cp1251("[GroupNode]\r\nПустая\r\n[GroupNode]\r\nЮг\r\n"),
         "RequireSyncedClock=0\r\n", "Список узлов пуст: в файле %store нет ни одного узла\n", false, ""},
        {"a unit, settings read", unit, "RequireSyncedClock=0\r\nParallel=4\r\n", "", false, ""},
        {"an unreadable list, settings too large", folder,
         "RequireSyncedClock=1\r\n" + std::string(kMaxSettingsBytes, 'x'),
         "Список узлов не прочитан из файла %store: это не обычный файл. Файл не перезаписывается, пока его "
         "нельзя прочитать\nФайл настроек %settings не прочитан: файл больше 8 КиБ\n",
         true, strict},
        {"a unit, a folder for settings", unit, folder,
         "Файл настроек %settings не прочитан: это папка, а не файл\n", true, strict},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempAppFolder app;
        std::filesystem::create_directories(app.file("data"));
        for (const auto& [content, path] :
             {std::pair(c.store, nodeStorePath()), std::pair(c.settings, settingsFilePath())}) {
            // An empty optional compares unequal to any string and is also false in the next test,
            // so an absent file creates nothing. An empty string does create a file, of zero
            // bytes.
            if (content == folder)
                std::filesystem::create_directories(path);
            else if (content)
                writeFileBytes(path, *content);
        }
        StringLogSink log;
        const UnattendedInputs inputs = readUnattendedInputs(log);
        std::string expected = c.log;
        // Each placeholder is replaced until none is left. The search starts from the front every
        // time, so it ends only because the inserted paths do not contain the placeholder again.
        for (const auto& [name, path] :
             {std::pair("%store", nodeStorePath()), std::pair("%settings", settingsFilePath())})
            for (size_t at; (at = expected.find(name)) != std::string::npos;)
                expected.replace(at, std::string(name).size(), narrowToUtf8(path));
        EXPECT_EQ(narrowToUtf8(log.text()), expected);
        EXPECT_EQ(inputs.options.requireSyncedClock, c.require);
        EXPECT_EQ(narrowToUtf8(inputs.options.notices), c.notices);
    }
}

TEST(SetToleranceSetting, SetToleranceIsAWholeNumberOfMillisecondsFrom1To2000) {
    // Only digits are taken, so +5 is refused although 5 is in range. 1 and 2000 are the outermost
    // accepted values, 0 and 2001 the nearest refused ones. Leading zeros do not mean octal: 050
    // is 50, not 40. Unlike Parallel, a number that is too large is not cut to the limit but falls
    // back to 100.
    const struct {
        const char* text;
        long long ms;
        const char* refused; // UTF-8: the value the notice names; null: none
    } cases[] = {
        {"", 100, nullptr},
        {" \t\r", 100, nullptr},
        {"1", 1, nullptr},
        {" 050\r", 50, nullptr},
        {"2000", 2000, nullptr},
        {"0", 100, "0"},
        {"2001", 100, "2001"},
        {"-5", 100, "-5"},
        {"+5", 100, "+5"},
        {" 12.5 ", 100, "12.5"},
        {"100 ms", 100, "100 ms"},
        {"сто", 100, "сто"},
        {"99999999999999999999999", 100, "99999999999999999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string notice;
        EXPECT_EQ(setToleranceValue(cp1251(c.text), notice), c.ms);
        // The notice quotes the value without the blanks around it: " 12.5 " is named as 12.5.
        EXPECT_EQ(narrowToUtf8(notice),
                  c.refused ? std::string("Значение \"SetTolerance=") + c.refused +
                                  "\" в файле настроек не целое число от 1 до 2000: допуск установки 100 мс\n"
                            : "");
    }
}

// How the runs read the units' clocks: two switches, off unless the file
// says 1, and the tolerance; the unattended run takes them with the
// notices of what it cannot use.
TEST(ReadSettings, HowTheUnitsClocksAreReadGoesIntoTheUnattendedRunsOptions) {
    // Later entries win here too: ReadBeforeSet=1 is undone by the =0 below it, and an empty
    // SetTolerance= gives 100. In the last case 0,05 is refused because the tolerance is a whole
    // number, while the valid VerifyAfterSet=1 must add nothing to the notice.
    const struct Case {
        const char* file;
        bool before, precise;
        long long toleranceMs;
        const char* notice; // UTF-8
    } cases[] = {
        {"", false, false, 100, ""},
        {"ReadBeforeSet=1\r\n", true, false, 100, ""},
        {"PreciseReadings= 1\r\nSetTolerance=40\r\n", false, true, 40, ""},
        {"ReadBeforeSet=1\r\nPreciseReadings=1\r\nReadBeforeSet=0\r\nSetTolerance=\r\n", false, true, 100,
         ""},
        {"ReadBeforeSet=on\r\nPreciseReadings=2\r\nSetTolerance=0,05\r\nVerifyAfterSet=1\r\n", false, false,
         100,
         "Значение \"ReadBeforeSet=on\" в файле настроек не 0 и не 1: считается 0 (выключено)\n"
         "Значение \"PreciseReadings=2\" в файле настроек не 0 и не 1: считается 0 (выключено)\n"
         "Значение \"SetTolerance=0,05\" в файле настроек не целое число от 1 до 2000: допуск установки "
         "100 мс\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempAppFolder app;
        writeFileBytes(app.file("data/config.ini"), c.file);
        const Settings settings = readSettings();
        EXPECT_EQ(settings.readBeforeSet, c.before);
        EXPECT_EQ(settings.precise, c.precise);
        EXPECT_EQ(settings.setToleranceMs, c.toleranceMs);
        EXPECT_EQ(narrowToUtf8(settings.readingNotice), c.notice);
        // The reading switches have a notice of their own, so their refused values must not turn
        // up in this one.
        EXPECT_EQ(settings.switchNotice, "");

        // The values have to arrive unchanged in the options. Nothing else in these files is
        // refused, so the options' notices equal the reading notice alone.
        const RunOptions options = unattendedOptions(settings);
        EXPECT_EQ(options.readBeforeSet, c.before);
        EXPECT_EQ(options.precise, c.precise);
        EXPECT_EQ(options.setToleranceMs, c.toleranceMs);
        EXPECT_EQ(narrowToUtf8(options.notices), c.notice);
    }
}

// A setting that cannot be saved leaves the file as it was and says why in
// one line, naming the setting and the file.
TEST(SaveSetting, SaysWhyASettingIsNotSavedAndLeavesTheFileAsItWas) {
    // Two bytes, kMaxSettingsBytes - 20 more and CR LF make a file 16 bytes below the limit, so it
    // can still be read. The entry ReadBeforeSet=1 with its CR LF takes 17 bytes and would bring
    // the file to one byte over.
    const std::string big = "# " + std::string(kMaxSettingsBytes - 20, 'x') + "\r\n";
    // The why member also selects the outcome: empty means that the save must succeed and after is
    // compared; otherwise after is not used.
    const struct Case {
        const char* name;
        std::function<void(const std::string& file)> make;
        const char* why;   // UTF-8; empty: saved
        const char* after; // the file once saved
    } cases[] = {
        {"no file", [](const std::string&) {}, "", "ReadBeforeSet=1\r\n"},
        {"a file",
         [](const std::string& f) { writeFileBytes(f, "Time=07:30:00\r\nReadBeforeSet=0\r\nx\r\n"); }, "",
         "Time=07:30:00\r\nReadBeforeSet=1\r\nx\r\n"},
        {"a folder", [](const std::string& f) { std::filesystem::create_directories(f); },
         "это папка, а не файл. Файл не перезаписывается, пока его нельзя прочитать", ""},
        {"larger than 8 KiB",
         [](const std::string& f) { writeFileBytes(f, std::string(kMaxSettingsBytes + 1, '#')); },
         "файл больше 8 КиБ. Файл не перезаписывается, пока его нельзя прочитать", ""},
        {"the entry would make it too large", [&big](const std::string& f) { writeFileBytes(f, big); },
         "файл стал бы больше 8 КиБ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempAppFolder app;
        const std::string file = app.file("data/config.ini");
        std::filesystem::create_directories(app.file("data"));
        c.make(file);
        const std::string before = std::filesystem::is_regular_file(file) ? readFileBytes(file) : "";
        StringLogSink log;
        const bool saved = saveSetting(kReadBeforeSetKey, "1", log);
        EXPECT_EQ(saved, std::string(c.why).empty());
        if (saved) {
            EXPECT_EQ(log.text(), "");
            EXPECT_EQ(readFileBytes(file), c.after);
            // Reading back shows that the saved line is one the reader understands.
            EXPECT_TRUE(readSettings().readBeforeSet);
            continue;
        }
        EXPECT_EQ(narrowToUtf8(log.text()), "Настройка \"ReadBeforeSet=1\" не сохранена в файл настроек " +
                                                narrowToUtf8(settingsFilePath()) + ": " + c.why + "\n");
        // A refused file keeps its bytes, including the one that could be read but had no room for
        // the entry. A folder has no bytes to compare.
        if (std::filesystem::is_regular_file(file)) {
            EXPECT_EQ(readFileBytes(file), before);
        }
    }
}
