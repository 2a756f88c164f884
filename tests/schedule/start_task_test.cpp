// The start task's operations on the Linux scheduler, against a stand-in
// crontab command over a temporary file.
#include "schedule/start_task.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <wx/string.h>

#include "base/stdout_redirect.h"
#include "schedule/crontab.h"
#include "tests/schedule/stand_in_crontab.h"
#include "tests/support/env.h"
#include "tests/support/temp_folder.h"

namespace {

/// Seconds since the epoch of a local date and time in the current time zone.
std::time_t localMoment(int year, int month, int day, int hour, int minute) {
    // Fields not set below stay zero, so the moment falls on the full minute.
    std::tm t{};
    // std::tm counts years from 1900 and months from 0: January 2026 is 126 and 0.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // A negative value lets mktime() find out whether summer time applies on that date; 0 would
    // shift a July moment in Berlin by an hour.
    t.tm_isdst = -1;
    // mktime() reads the zone from TZ, so a test must set its ScopedEnv before it calls this
    // function.
    return std::mktime(&t);
}

// The tests that use this path look at the table's text and do not run the entry, so no such
// program has to exist.
const std::wstring kProgram = L"/opt/caldris/caldrissync";
const std::time_t kJan9 = 1767981600; // 2026-01-09 18:00:00 UTC

// Gives each test its own empty crontab and a fixed zone and display. The operations go through
// openSchedulerSession(), so what one call leaves for the next is what stands in the table.
class StartTask : public testing::Test {
protected:
    StandInCrontab crontab;
    // The registration date and the entry's time fields depend on the zone; with UTC the time
    // "18:05:00" on kJan9 is the same on any machine.
    ScopedEnv tz{"TZ", "UTC"};
    // Unset, so the display of whoever runs the tests does not get into the entry; the recorded
    // "DISPLAY=unset" relies on it.
    ScopedEnv display{"DISPLAY", nullptr};

    /// What the operation wrote to standard output.
    template <class F> std::string output(F operation) {
        // The sink outlives the inner block, and the redirection ends with that block before the
        // text is read.
        StringLogSink sink;
        {
            StdoutToLog redirect(sink);
            operation();
        }
        return sink.text();
    }
    // Returns what the registration wrote: an empty text for success, else the code of the failed
    // step or the failure message.
    std::string create(const std::string& time, int days, const std::wstring& program = kProgram,
                       std::time_t now = kJan9) {
        return output([&] { createStartTask(*openSchedulerSession(), time, days, program, now); });
    }
    std::string remove() {
        return output([&] { deleteStartTask(*openSchedulerSession()); });
    }
    bool exists() { return startTaskExists(*openSchedulerSession()); }
    // Counts the marker together with its line break, so "Set Time2" or a marker followed by more
    // text is not counted. A line that is commented out but ends in the marker would be. Moving
    // `at` on by one keeps find() from returning the same match again.
    static int entries(const std::string& table) {
        int n = 0;
        for (std::string::size_type at = 0;
             (at = table.find("caldrissync-task=Set Time\n", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }
};

// Lines that a careless rewrite would damage: a setting, a blank line, an escaped percent sign,
// another task's marker, bytes that are not valid UTF-8 and a carriage return before the last line
// break. The marker with text after it must not pass for the task, so entries() gives 0 for this
// table.
const std::string kOtherJobs = "MAILTO=someone@example.org\n"
                               "# m h dom mon dow command\n"
                               "*/5 * * * * /usr/bin/backup --tag \\%d >/dev/null 2>&1\n"
                               "\n"
                               "  \t# caldrissync-task=Set Time (commented out by hand)\n"
                               "30 2 * * 1 other # caldrissync-task=Other\n"
                               "0 4 * * * cp1251 \xe4\xe0\xed\xed\xfb\xe5\r\n";

TEST_F(StartTask, CreatesTheTableWhenThereIsNoneAndFindsTheTaskByItsExactName) {
    // A missing table means there is no task; it is not an error.
    EXPECT_FALSE(exists());
    EXPECT_EQ(create("18:05:00", 1), "");
    EXPECT_TRUE(crontab.hasTable());
    EXPECT_EQ(entries(crontab.table()), 1);
    // rfind() with position 0 tests whether the table begins with the text. "18:05:00" turns into
    // "5 18": the minute first and without a leading zero.
    EXPECT_EQ(crontab.table().rfind("5 18 * * * ", 0), 0u) << crontab.table();
    EXPECT_TRUE(exists());

    // Three near misses: the name in another case, a whole line commented out although it ends in
    // the exact marker, and a longer name.
    crontab.setTable("5 18 * * * true # caldrissync-task=set time\n"
                     "# 5 18 * * * true # caldrissync-task=Set Time\n"
                     "5 18 * * * true # caldrissync-task=Set Time2\n");
    EXPECT_FALSE(exists());
}

TEST_F(StartTask, OtherLinesStayByteForByteThroughRegistrationAndDeletion) {
    crontab.setTable(kOtherJobs);
    EXPECT_EQ(create("07:30:00", 2), "");
    const std::string table = crontab.table();
    // The entry goes behind the user's lines, so the table must begin with them unchanged.
    ASSERT_EQ(table.substr(0, kOtherJobs.size()), kOtherJobs);
    EXPECT_EQ(entries(table), 1);
    EXPECT_EQ(remove(), "");
    // Deletion takes out the entry with its line break and nothing else, which brings back the
    // very bytes from before the registration.
    EXPECT_EQ(crontab.table(), kOtherJobs);
    EXPECT_FALSE(exists());

    // A last line without a line end gets one so the entry stands on its own line.
    crontab.setTable("0 1 * * * job");
    // Without the added line break the entry would become part of the user's last command.
    EXPECT_EQ(create("07:30:00", 2), "");
    EXPECT_EQ(crontab.table().rfind("0 1 * * * job\n30 7 * * * ", 0), 0u) << crontab.table();
}

TEST_F(StartTask, ReRegistrationLeavesExactlyOneEntryWithTheNewValues) {
    crontab.setTable(kOtherJobs);
    EXPECT_EQ(create("07:30:00", 2), "");
    // Differs from the first registration in hour, minute, seconds and interval, so a value left
    // over from the old entry would show.
    EXPECT_EQ(create("21:15:09", 5), "");
    const std::string table = crontab.table();
    EXPECT_EQ(entries(table), 1);
    // The user's lines come first and stay as they were, so what follows them is the entry alone.
    const std::string entry = table.substr(kOtherJobs.size());
    EXPECT_EQ(entry.rfind("15 21 * * * ", 0), 0u) << entry;
    // The interval is tested in the command by a remainder. Its percent sign needs the backslash,
    // because cron ends the command at a bare one.
    EXPECT_NE(entry.find("\\% 5)) -eq 0"), std::string::npos) << entry;
    // Cron's time fields go down to the minute, so the 9 seconds of "21:15:09" become a wait
    // inside the command.
    EXPECT_NE(entry.find("sleep 9"), std::string::npos) << entry;
}

TEST_F(StartTask, DeletingWhenThereIsNoTaskWritesNothingAndInstallsNothing) {
    crontab.setTable(kOtherJobs);
    // Leaves just the runs of the deletion in the record.
    crontab.clearCalls();
    EXPECT_EQ(remove(), "");
    // One listing and no second line with a file to install: a table without the task is not
    // written again.
    EXPECT_EQ(crontab.calls(), "-l\n");
    EXPECT_EQ(crontab.table(), kOtherJobs);

    StandInCrontab none;
    EXPECT_EQ(remove(), "");
    EXPECT_FALSE(none.hasTable());
}

TEST_F(StartTask, AFailingListingAbortsWithoutWriting) {
    crontab.setTable(kOtherJobs);
    ASSERT_EQ(create("07:30:00", 1), "");
    const std::string before = crontab.table();
    crontab.failListing(true);
    crontab.clearCalls();
    // The code of the "connect" step. Going on as if the table were empty would replace the user's
    // jobs with the new entry alone.
    EXPECT_EQ(create("08:00:00", 1), "4");
    EXPECT_EQ(remove(), "4");
    // A failed listing gives the same answer as a missing task, so false does not prove that there
    // is none.
    EXPECT_FALSE(exists());
    // One listing for each of the three operations and no installation after it.
    EXPECT_EQ(crontab.calls(), "-l\n-l\n-l\n");
    EXPECT_EQ(crontab.table(), before);
}

TEST_F(StartTask, AFailedInstallKeepsTheOldTable) {
    crontab.setTable(kOtherJobs);
    ASSERT_EQ(create("07:30:00", 1), "");
    const std::string before = crontab.table();
    crontab.failInstalling(true);
    // The entry for 07:30 survives, because the old table stays when the new one cannot be
    // installed.
    EXPECT_EQ(create("08:00:00", 1), "Task creation failed!\n");
    // A failed deletion writes nothing, as with the "delete" step of the recording scheduler; the
    // unchanged table is the only sign of it.
    EXPECT_EQ(remove(), "");
    EXPECT_EQ(crontab.table(), before);
}

TEST_F(StartTask, AMissingCrontabCommandIsTheServiceStep) {
    // Points the scheduler at a path where no command exists. That is noticed one step before the
    // listing, so the code is 3 and not 4.
    overrideCrontabCommand(crontab.command() + "-missing");
    EXPECT_EQ(create("07:30:00", 1), "3");
    EXPECT_EQ(remove(), "3");
    EXPECT_FALSE(exists());
    EXPECT_FALSE(crontab.hasTable());
}

TEST_F(StartTask, RefusedRegistrationsLeaveNoEntry) {
    struct Refused {
        const char* what;
        std::string time;
        int days;
        std::wstring program;
    };
    // A line feed in the path would put a second job into the table, here one that runs each
    // minute. The path of 2001 bytes is by itself longer than the 998 characters a command may
    // have. "24:00:00" has the right form but no such hour, and "07:30" lacks the seconds.
    const Refused cases[] = {
        {"interval 0", "07:30:00", 0, kProgram},
        {"negative interval", "07:30:00", -3, kProgram},
        {"line feed in the path", "07:30:00", 1, L"/opt/x\n* * * * * rm -rf ~"},
        {"carriage return in the path", "07:30:00", 1, L"/opt/x\r"},
        {"empty path", "07:30:00", 1, L""},
        {"path cron would cut", "07:30:00", 1, L"/" + std::wstring(2000, L'a')},
        {"hour out of range", "24:00:00", 1, kProgram},
        {"not a time", "07:30", 1, kProgram},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        crontab.setTable(kOtherJobs);
        // A valid entry stands in the table before each refusal, so the checks below also show
        // what becomes of it.
        ASSERT_EQ(create("07:30:00", 1), "");
        EXPECT_EQ(create(c.time, c.days, c.program), "Task creation failed!\n");
        // The earlier entry is gone too: the old task is deleted before the new one is refused.
        // This differs from a failed installation, after which the old entry stays.
        EXPECT_EQ(crontab.table(), kOtherJobs);
        EXPECT_FALSE(exists());
    }
}

TEST_F(StartTask, StartBoundaryIsTheLocalDateOfRegistrationAndTheTime) {
    // The date comes from the moment in the local zone, and the time is taken as given.
    EXPECT_EQ(startBoundary(kJan9, "18:05:00"), "2026-01-09T18:05:00");
    // 18:00 UTC is 03:00 on the next day in Tokyo, nine hours ahead.
    ScopedEnv tokyo("TZ", "Asia/Tokyo"); // already 10 January there
    EXPECT_EQ(startBoundary(kJan9, "07:30:00"), "2026-01-10T07:30:00");
    ScopedEnv honolulu("TZ", "Pacific/Honolulu");
    // 23:59 on 5 March in Honolulu is 09:59 UTC on 6 March, so a date taken in UTC would be a day
    // late. The start time may lie before the moment of registration; the date does not move on
    // for it.
    EXPECT_EQ(startBoundary(localMoment(2025, 3, 5, 23, 59), "07:30:00"), "2025-03-05T07:30:00");
}

TEST_F(StartTask, TheLongestCommandCrontabTakesIsRegisteredAndOneMoreIsRefused) {
    // The entry's length for a program path of 100 bytes tells how long a
    // path gives the longest command (998 characters) crontab takes.
    ASSERT_EQ(create("07:30:00", 1, L"/" + std::wstring(99, L'a')), "");
    const std::string table = crontab.table();
    // The table holds this one entry, so its size without the line break and the time fields is
    // the length of the command.
    const std::size_t command = table.size() - 1 - std::string("30 7 * * * ").size();
    // A letter "a" needs no escaping, so one more in the path makes the command one longer. If the
    // command had 400 characters, 598 would be left and the longest path would have 698 bytes.
    const std::size_t longest = 100 + kMaxCronCommand - command;
    ASSERT_EQ(kMaxCronCommand, 998u);
    // The leading slash is one of the `longest` bytes, hence one letter less.
    EXPECT_EQ(create("07:30:00", 1, L"/" + std::wstring(longest - 1, L'a')), "");
    EXPECT_EQ(entries(crontab.table()), 1);
    // One byte more gives a command of 999 characters, the first length crontab refuses.
    EXPECT_EQ(create("07:30:00", 1, L"/" + std::wstring(longest, L'a')), "Task creation failed!\n");
    EXPECT_FALSE(exists());
}

TEST_F(StartTask, TheStandInRefusesTheTablesCrontabRefusesAndKeepsTheOldOne) {
    TempFolder folder;
    const std::string file = folder.file("table");
    for (const CrontabRule& rule : kCrontabRules) {
        SCOPED_TRACE(rule.what);
        // A known table before each rule shows whether a refused one left it alone.
        crontab.setTable("0 0 1 1 * old\n");
        writeFileBytes(file, rule.table);
        const int status = std::system((crontab.command() + " '" + file + "' 2>/dev/null").c_str());
        // WEXITSTATUS has a meaning only after a normal exit, so a command ended by a signal
        // counts as a refusal.
        EXPECT_EQ(WIFEXITED(status) && WEXITSTATUS(status) == 0, rule.installs);
        EXPECT_EQ(crontab.table(), rule.installs ? rule.table : "0 0 1 1 * old\n");
    }
}

TEST_F(StartTask, HostilePathsReachTheProgramUnchangedAndRunNothingElse) {
    TempFolder folder;
    const std::string record = folder.file("record");
    // Each name aims at one reader of the path: blanks, quotes, "$", backquotes and ";" at the
    // shell, "%" and backslashes at cron, "!" at shells with a history, and the last at the
    // conversion from UTF-8.
    const std::string names[] = {
        "plain",
        "with blanks  and\ttab",
        "it's \"quoted\"",
        "$HOME and ${PATH} and $(touch pwned)",
        "`touch pwned` ; touch pwned & | > <",
        "50% and \\% and \\\\%% and a\\",
        "two \\\\ in a row, \\\\\\ three and \\\\\\\\ four",
        "! history !! and !$ -dash",
        "* ? [a] ~ #hash",
        "\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd1\x80\xd0\xb0\xd0\xbc\xd0\xbc\xd0\xb0",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The name serves both as a folder and within the file name, so it is tested in the middle
        // and at the end of the path.
        const std::string program = folder.file(name + "/run " + name);
        writeRecordingProgram(program, record);
        ASSERT_EQ(create("18:00:00", 1, wxString::FromUTF8(program).ToStdWstring()), "");
        EXPECT_EQ(crontab.table().find("\\\\"), std::string::npos) << "cron would make one backslash of two";
        // A record from the round before would let a program that did not start pass.
        std::filesystem::remove(record);
        // The entry was made for 18:00:00 and kJan9 is 18:00 UTC, so it is due; kCronNotDue would
        // fail here as well.
        EXPECT_EQ(runCronEntry(crontab.table(), kJan9), 0);
        // One argument, unchanged: the path was not split at a blank and nothing was added behind
        // it.
        EXPECT_EQ(readFileBytes(record), "1\nstart_task\nDISPLAY=unset\n");
        EXPECT_FALSE(fileExists("pwned"));
        EXPECT_FALSE(fileExists(folder.file("pwned")));
    }
}

// The user's own lines above the entry: another PATH, or a shell that does
// not speak the Bourne shell's language.
TEST_F(StartTask, TheEntryRunsWhateverShellAndPathTheTableSets) {
    TempFolder folder;
    // A quote, two backslashes, a percent sign and a command substitution in one name, as the
    // shells in the list below treat them differently.
    const std::string program = folder.file("it's a \\\\ 50% $(program)");
    writeRecordingProgram(program, folder.file("record"));
    const char* tables[] = {
        "PATH=/usr/local/bin\n", "PATH = \"\"\n",
        "SHELL=/usr/bin/fish\n", "SHELL=/usr/bin/tcsh\nPATH=/nowhere\n",
        "SHELL = /bin/csh\n",
    };
    for (const char* table : tables) {
        SCOPED_TRACE(table);
        // Cron applies a setting to the lines below it. The entry is added behind these lines, so
        // it runs under them.
        crontab.setTable(table);
        ASSERT_EQ(create("18:00:00", 1, wxString::FromUTF8(program).ToStdWstring()), "");
        std::filesystem::remove(folder.file("record"));
        EXPECT_EQ(runCronEntry(crontab.table(), kJan9), 0);
        EXPECT_EQ(readFileBytes(folder.file("record")), "1\nstart_task\nDISPLAY=unset\n");
    }
}

// What the run needs of the registering session (its locale included: cron
// may give a job none) reaches it, whatever the values hold; a display without a known session bus gets none,
// so the run starts no bus of its own.
TEST_F(StartTask, TheRunGetsTheSessionsDisplayBusConfigurationTimeZoneAndLocale) {
    TempFolder folder;
    const std::string program = folder.file("program");
    // The order matters: the values of a session are matched by position, and the record lists the
    // variables in this order.
    const std::vector<std::string> variables = {
        "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "TZ",
        "LANG",    "LC_ALL"};
    writeRecordingProgram(program, folder.file("record"), variables);
    const std::string runtime = folder.file("run \\\\ 'user'");
    // An empty file named "bus" is enough here for the runtime folder to count as one with a
    // session bus.
    writeFileBytes(runtime + "/bus", "");
    struct Session {
        const char* what;
        std::vector<const char*> values; ///< in the order of `variables`; null: unset
        std::string recorded;
    };
    // A known bus address is passed on as it is. With a bus in the runtime folder the folder is
    // passed and the address stays unset. A folder without one is not passed, and the address
    // becomes "disabled:". Without a display XAUTHORITY is left out as well, while configuration
    // folder and locale still reach the run.
    const Session sessions[] = {
        {"desktop with its bus",
         {":7 'x'", "/home/u/\\\\auth $x %y", "unix:path=/run/user/1000/bus,guid=\"a\\\\b\"", nullptr,
          "/home/u/my \\\\ config", "Europe/Berlin", "ru_RU.UTF-8", nullptr},
         "DISPLAY=:7 'x'\nXAUTHORITY=/home/u/\\\\auth $x %y\n"
         "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus,guid=\"a\\\\b\"\nXDG_RUNTIME_DIR=unset\n"
         "XDG_CONFIG_HOME=/home/u/my \\\\ config\nTZ=Europe/Berlin\nLANG=ru_RU.UTF-8\nLC_ALL=unset\n"},
        {"bus found in the runtime folder",
         {":0", nullptr, nullptr, runtime.c_str(), nullptr, nullptr, nullptr, "C.UTF-8"},
         "DISPLAY=:0\nXAUTHORITY=unset\nDBUS_SESSION_BUS_ADDRESS=unset\nXDG_RUNTIME_DIR=" + runtime +
             "\nXDG_CONFIG_HOME=unset\nTZ=unset\nLANG=unset\nLC_ALL=C.UTF-8\n"},
        {"display without a bus",
         {":0", "/tmp/auth", nullptr, folder.path().c_str(), nullptr, nullptr, nullptr, nullptr},
         "DISPLAY=:0\nXAUTHORITY=/tmp/auth\nDBUS_SESSION_BUS_ADDRESS=disabled:\nXDG_RUNTIME_DIR=unset\n"
         "XDG_CONFIG_HOME=unset\nTZ=unset\nLANG=unset\nLC_ALL=unset\n"},
        {"no display",
         {nullptr, "/tmp/auth", nullptr, nullptr, "/cfg", nullptr, "de_DE.UTF-8 'x' $y", "C"},
         "DISPLAY=unset\nXAUTHORITY=unset\nDBUS_SESSION_BUS_ADDRESS=unset\nXDG_RUNTIME_DIR=unset\n"
         "XDG_CONFIG_HOME=/cfg\nTZ=unset\nLANG=de_DE.UTF-8 'x' $y\nLC_ALL=C\n"},
    };
    for (const Session& session : sessions) {
        SCOPED_TRACE(session.what);
        // Holds the settings until the end of the round, so one session's variables do not leak
        // into the next.
        std::vector<std::unique_ptr<ScopedEnv>> env;
        for (size_t i = 0; i < variables.size(); ++i)
            env.push_back(std::make_unique<ScopedEnv>(variables[i].c_str(), session.values[i]));
        crontab.setTable("");
        std::tm local{};
        localtime_r(&kJan9, &local);
        char time[16];
        // The start time must be the minute of kJan9 in the session's zone, or the entry would not
        // be due: in Europe/Berlin it is "19:00:00". The seconds are 0 to spare the test a wait.
        std::strftime(time, sizeof time, "%H:%M:00", &local);
        ASSERT_EQ(create(time, 1, wxString::FromUTF8(program).ToStdWstring()), "");
        EXPECT_EQ(crontab.table().find("\\\\"), std::string::npos);
        std::filesystem::remove(folder.file("record"));
        EXPECT_EQ(runCronEntry(crontab.table(), kJan9), 0);
        EXPECT_EQ(readFileBytes(folder.file("record")), "1\nstart_task\n" + session.recorded);
    }
}

struct RunDay {
    const char* what;
    const char* tz;                     ///< the registering session's time zone
    int regYear, regMonth, regDay;      ///< local date of registration
    const char* time;                   ///< start time
    int days;                           ///< interval
    int year, month, day, hour, minute; ///< local moment of the clock
    bool runs;
};
// Prints the row's name in GoogleTest's messages instead of the bytes of the struct.
void PrintTo(const RunDay& c, std::ostream* os) {
    *os << c.what;
}

class RunDays : public testing::TestWithParam<RunDay> {};

// The entry as cron runs it: at the minute of its time fields in the
// daemon's time zone, which here is the system's and not the session's.
TEST_P(RunDays, TheProgramStartsAtTheLocalTimeEveryNCalendarDaysFromRegistration) {
    const RunDay& c = GetParam();
    StandInCrontab crontab;
    ScopedEnv tz("TZ", c.tz);
    ScopedEnv display("DISPLAY", nullptr);
    TempFolder folder;
    writeRecordingProgram(folder.file("program"), folder.file("record"), {"TZ"});
    StringLogSink sink;
    {
        StdoutToLog redirect(sink);
        // Registered at local noon, so that the date is well clear of midnight.
        createStartTask(*openSchedulerSession(), c.time, c.days,
                        wxString::FromUTF8(folder.file("program")).ToStdWstring(),
                        localMoment(c.regYear, c.regMonth, c.regDay, 12, 0));
    }
    ASSERT_EQ(sink.text(), "");
    // Taken in the session's zone, which is still set; runCronEntry() then compares it with the
    // time fields in the system's zone.
    const std::time_t moment = localMoment(c.year, c.month, c.day, c.hour, c.minute);
    const auto started = std::chrono::steady_clock::now();
    const int status = runCronEntry(crontab.table(), moment);
    if (c.runs) {
        EXPECT_EQ(status, 0) << crontab.table();
        // The program gets the session's zone although cron gives its jobs none.
        EXPECT_EQ(readFileBytes(folder.file("record")), std::string("1\nstart_task\nTZ=") + c.tz + "\n");
        // The text from position 6 on is the seconds: "00:10:02" gives 2. Waits run on the real
        // clock, so the run must take at least that long.
        const int seconds = std::stoi(std::string(c.time).substr(6));
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(seconds));
    } else {
        // The status is not checked, as there are two ways not to run: the time fields do not
        // match, or the entry is due and its own check of the day ends it.
        EXPECT_FALSE(fileExists(folder.file("record"))) << crontab.table();
    }
}

// Days are counted by the calendar and not in units of 24 hours. In Berlin 28 March 03:30 to 30
// March 03:30 is 47 hours because of summer time, yet two days, so an interval of 2 runs. In New
// York 30 October 00:30 to 2 November 00:30 is 73 hours and three days. From 9 January 2026 to 8
// January 2027 it is 364 days, 52 times 7. The day before registration must not run even with
// interval 1, which divides any difference.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunDays,
    testing::Values(
        RunDay{"registration_day", "UTC", 2026, 1, 9, "18:05:00", 3, 2026, 1, 9, 18, 5, true},
        RunDay{"day_before_registration", "UTC", 2026, 1, 30, "03:30:00", 1, 2026, 1, 29, 3, 30, false},
        RunDay{"daily", "Europe/Berlin", 2026, 1, 9, "03:30:00", 1, 2026, 7, 13, 3, 30, true},
        RunDay{"another_hour", "Europe/Berlin", 2026, 1, 9, "03:30:00", 1, 2026, 7, 13, 4, 30, false},
        RunDay{"month_end_not_yet", "Europe/Berlin", 2026, 1, 30, "03:30:00", 3, 2026, 2, 1, 3, 30, false},
        RunDay{"month_end_third_day", "Europe/Berlin", 2026, 1, 30, "03:30:00", 3, 2026, 2, 2, 3, 30, true},
        RunDay{"month_end_sixth_day", "Europe/Berlin", 2026, 1, 30, "03:30:00", 3, 2026, 2, 5, 3, 30, true},
        RunDay{"year_end_skip", "Europe/Berlin", 2025, 12, 31, "03:30:00", 2, 2026, 1, 1, 3, 30, false},
        RunDay{"year_end_run", "Europe/Berlin", 2025, 12, 31, "03:30:00", 2, 2026, 1, 2, 3, 30, true},
        RunDay{"leap_day_counts", "UTC", 2028, 2, 28, "03:30:00", 2, 2028, 3, 1, 3, 30, true},
        RunDay{"spring_dst_skip", "Europe/Berlin", 2026, 3, 28, "03:30:00", 2, 2026, 3, 29, 3, 30, false},
        RunDay{"spring_dst_run", "Europe/Berlin", 2026, 3, 28, "03:30:00", 2, 2026, 3, 30, 3, 30, true},
        RunDay{"spring_dst_local_midnight", "Europe/Berlin", 2026, 3, 28, "00:30:00", 2, 2026, 3, 30, 0, 30,
               true},
        RunDay{"spring_dst_next_skip", "Europe/Berlin", 2026, 3, 28, "03:30:00", 2, 2026, 3, 31, 3, 30,
               false},
        RunDay{"autumn_dst_run", "America/New_York", 2026, 10, 30, "00:30:00", 3, 2026, 11, 2, 0, 30, true},
        RunDay{"autumn_dst_skip", "America/New_York", 2026, 10, 30, "23:30:00", 3, 2026, 11, 1, 23, 30,
               false},
        RunDay{"far_ahead", "Australia/Sydney", 2026, 1, 9, "03:30:00", 7, 2027, 1, 8, 3, 30, true},
        // Just after midnight in a session far east of the system's zone:
        // cron fires on the system's previous day.
        RunDay{"east_after_midnight_run", "Asia/Tokyo", 2026, 1, 10, "00:10:02", 2, 2026, 1, 12, 0, 10, true},
        RunDay{"east_after_midnight_skip", "Asia/Tokyo", 2026, 1, 10, "00:10:00", 2, 2026, 1, 11, 0, 10,
               false},
        // Just before midnight far west: cron fires on the system's next day.
        RunDay{"west_before_midnight_run", "America/Los_Angeles", 2026, 1, 9, "23:50:00", 2, 2026, 1, 11, 23,
               50, true},
        RunDay{"west_before_midnight_skip", "America/Los_Angeles", 2026, 1, 9, "23:50:00", 2, 2026, 1, 12, 23,
               50, false}),
    [](const testing::TestParamInfo<RunDay>& info) { return std::string(info.param.what); });

} // namespace

// Removing this copy of the program takes only the entry that starts it:
// another copy's entry, or one the program cannot read, stays, as does every
// other line of the table.
TEST_F(StartTask, RemovingThisCopyDeletesOnlyTheEntryThatStartsIt) {
    const auto removeFor = [](const std::wstring& program, std::wstring* other = nullptr) {
        return removeStartTaskOf(*openSchedulerSession(), program, other);
    };
    crontab.setTable(kOtherJobs);
    // The table names the task in a comment and holds another task's entry; neither counts as this
    // one.
    EXPECT_EQ(removeFor(kProgram), TaskRemoval::none);

    ASSERT_EQ(create("18:05:00", 1, L"/opt/other copy/caldrissync"), "");
    std::wstring other;
    EXPECT_EQ(removeFor(kProgram, &other), TaskRemoval::otherProgram);
    // The caller gets the other copy's path as it was registered, without the quoting of the
    // entry.
    EXPECT_EQ(other, L"/opt/other copy/caldrissync");
    EXPECT_TRUE(exists());

    // Registration goes by the task's name, so it replaces the other copy's entry, and the removal
    // below leaves none.
    ASSERT_EQ(create("18:05:00", 1), "");
    EXPECT_EQ(removeFor(kProgram), TaskRemoval::removed);
    EXPECT_FALSE(exists());
    EXPECT_EQ(crontab.table(), kOtherJobs);

    // The program is read back from the entry whatever its path holds.
    TempFolder folder;
    for (const std::string name :
         {"with blanks", "it's \"quoted\" $HOME `x`", "50% and \\% and a\\",
          "\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd1\x80\xd0\xb0\xd0\xbc\xd0\xbc\xd0\xb0"}) {
        SCOPED_TRACE(name);
        const std::wstring program = wxString::FromUTF8(folder.file(name + "/caldrissync")).ToStdWstring();
        ASSERT_EQ(create("18:05:00", 1, program), "");
        // One letter more makes it another program, so a comparison by beginnings would fail. This
        // call comes first because it must leave the entry for the next one.
        EXPECT_EQ(removeFor(program + L"x"), TaskRemoval::otherProgram);
        EXPECT_EQ(removeFor(program), TaskRemoval::removed);
        EXPECT_FALSE(exists());
    }

    // An entry edited by hand so that its program cannot be read is kept.
    const std::string edited =
        kOtherJobs + "0 3 * * * /opt/x/caldrissync start_task # caldrissync-task=Set Time\n";
    // The line has the exact marker but not the form that registration writes, so the program
    // cannot be read from it, even though a person can see a path there.
    crontab.setTable(edited);
    EXPECT_EQ(removeFor(kProgram), TaskRemoval::unknownProgram);
    EXPECT_EQ(crontab.table(), edited);

    crontab.failListing(true);
    // A table that cannot be listed gives failed and not none, so the caller can tell a missing
    // task from an unknown state.
    EXPECT_EQ(removeFor(kProgram), TaskRemoval::failed);
    EXPECT_EQ(crontab.table(), edited);
}
