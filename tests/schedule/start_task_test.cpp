// The start task's operations on the Linux scheduler, against a stand-in
// crontab command over a temporary file.
#include "schedule/start_task.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "base/stdout_redirect.h"
#include "schedule/crontab.h"
#include "tests/schedule/stand_in_crontab.h"
#include "tests/support/env.h"
#include "tests/support/temp_folder.h"

namespace {

/// Seconds since the epoch of a local date and time in the current time zone.
std::time_t localMoment(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

const std::wstring kProgram = L"/opt/caldris/caldrissync";
const std::time_t kJan9 = 1767981600; // 2026-01-09 18:00:00 UTC

class StartTask : public testing::Test {
protected:
    StandInCrontab crontab;
    ScopedEnv tz{"TZ", "UTC"};
    ScopedEnv display{"DISPLAY", nullptr};

    /// What the operation wrote to standard output.
    template <class F> std::string output(F operation) {
        StringLogSink sink;
        {
            StdoutToLog redirect(sink);
            operation();
        }
        return sink.text();
    }
    std::string create(const std::string& time, int days, const std::wstring& program = kProgram,
                       std::time_t now = kJan9) {
        return output([&] { createStartTask(*openSchedulerSession(), time, days, program, now); });
    }
    std::string remove() {
        return output([&] { deleteStartTask(*openSchedulerSession()); });
    }
    bool exists() { return startTaskExists(*openSchedulerSession()); }
    static int entries(const std::string& table) {
        int n = 0;
        for (std::string::size_type at = 0;
             (at = table.find("caldrissync-task=Set Time\n", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }
};

const std::string kOtherJobs = "MAILTO=someone@example.org\n"
                               "# m h dom mon dow command\n"
                               "*/5 * * * * /usr/bin/backup --tag \\%d >/dev/null 2>&1\n"
                               "\n"
                               "  \t# caldrissync-task=Set Time (commented out by hand)\n"
                               "30 2 * * 1 other # caldrissync-task=Other\n"
                               "0 4 * * * cp1251 \xe4\xe0\xed\xed\xfb\xe5\r\n";

TEST_F(StartTask, CreatesTheTableWhenThereIsNoneAndFindsTheTaskByItsExactName) {
    EXPECT_FALSE(exists());
    EXPECT_EQ(create("18:05:00", 1), "");
    EXPECT_TRUE(crontab.hasTable());
    EXPECT_EQ(entries(crontab.table()), 1);
    EXPECT_EQ(crontab.table().rfind("5 18 * * * ", 0), 0u) << crontab.table();
    EXPECT_TRUE(exists());

    crontab.setTable("5 18 * * * true # caldrissync-task=set time\n"
                     "# 5 18 * * * true # caldrissync-task=Set Time\n"
                     "5 18 * * * true # caldrissync-task=Set Time2\n");
    EXPECT_FALSE(exists());
}

TEST_F(StartTask, OtherLinesStayByteForByteThroughRegistrationAndDeletion) {
    crontab.setTable(kOtherJobs);
    EXPECT_EQ(create("07:30:00", 2), "");
    const std::string table = crontab.table();
    ASSERT_EQ(table.substr(0, kOtherJobs.size()), kOtherJobs);
    EXPECT_EQ(entries(table), 1);
    EXPECT_EQ(remove(), "");
    EXPECT_EQ(crontab.table(), kOtherJobs);
    EXPECT_FALSE(exists());

    // A last line without a line end gets one so the entry stands on its own line.
    crontab.setTable("0 1 * * * job");
    EXPECT_EQ(create("07:30:00", 2), "");
    EXPECT_EQ(crontab.table().rfind("0 1 * * * job\n30 7 * * * ", 0), 0u) << crontab.table();
}

TEST_F(StartTask, ReRegistrationLeavesExactlyOneEntryWithTheNewValues) {
    crontab.setTable(kOtherJobs);
    EXPECT_EQ(create("07:30:00", 2), "");
    EXPECT_EQ(create("21:15:09", 5), "");
    const std::string table = crontab.table();
    EXPECT_EQ(entries(table), 1);
    const std::string entry = table.substr(kOtherJobs.size());
    EXPECT_EQ(entry.rfind("15 21 * * * ", 0), 0u) << entry;
    EXPECT_NE(entry.find("\\% 5)) -eq 0"), std::string::npos) << entry;
    EXPECT_NE(entry.find("sleep 9"), std::string::npos) << entry;
}

TEST_F(StartTask, DeletingWhenThereIsNoTaskWritesNothingAndInstallsNothing) {
    crontab.setTable(kOtherJobs);
    crontab.clearCalls();
    EXPECT_EQ(remove(), "");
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
    EXPECT_EQ(create("08:00:00", 1), "4");
    EXPECT_EQ(remove(), "4");
    EXPECT_FALSE(exists());
    EXPECT_EQ(crontab.calls(), "-l\n-l\n-l\n");
    EXPECT_EQ(crontab.table(), before);
}

TEST_F(StartTask, AFailedInstallKeepsTheOldTable) {
    crontab.setTable(kOtherJobs);
    ASSERT_EQ(create("07:30:00", 1), "");
    const std::string before = crontab.table();
    crontab.failInstalling(true);
    EXPECT_EQ(create("08:00:00", 1), "Task creation failed!\n");
    EXPECT_EQ(remove(), "");
    EXPECT_EQ(crontab.table(), before);
}

TEST_F(StartTask, AMissingCrontabCommandIsTheServiceStep) {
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
        ASSERT_EQ(create("07:30:00", 1), "");
        EXPECT_EQ(create(c.time, c.days, c.program), "Task creation failed!\n");
        EXPECT_EQ(crontab.table(), kOtherJobs);
        EXPECT_FALSE(exists());
    }
}

TEST_F(StartTask, StartBoundaryIsTheLocalDateOfRegistrationAndTheTime) {
    EXPECT_EQ(startBoundary(kJan9, "18:05:00"), "2026-01-09T18:05:00");
    ScopedEnv tokyo("TZ", "Asia/Tokyo"); // already 10 January there
    EXPECT_EQ(startBoundary(kJan9, "07:30:00"), "2026-01-10T07:30:00");
    ScopedEnv honolulu("TZ", "Pacific/Honolulu");
    EXPECT_EQ(startBoundary(localMoment(2025, 3, 5, 23, 59), "07:30:00"), "2025-03-05T07:30:00");
}

TEST_F(StartTask, HostilePathsReachTheProgramUnchangedAndRunNothingElse) {
    TempFolder folder;
    const std::string record = folder.file("record");
    const std::string names[] = {
        "plain",
        "with blanks  and\ttab",
        "it's \"quoted\"",
        "$HOME and ${PATH} and $(touch pwned)",
        "`touch pwned` ; touch pwned & | > <",
        "50% and \\% and \\\\%% and a\\",
        "* ? [a] ~ #hash",
        "\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd1\x80\xd0\xb0\xd0\xbc\xd0\xbc\xd0\xb0",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string program = folder.file(name + "/run " + name);
        writeRecordingProgram(program, record);
        ASSERT_EQ(create("07:30:00", 1, wxString::FromUTF8(program).ToStdWstring()), "");
        std::filesystem::remove(record);
        EXPECT_EQ(runCronCommand(crontab.table(), kJan9, "UTC"), 0);
        EXPECT_EQ(readFileBytes(record), "1\nstart_task\nDISPLAY=unset\n");
        EXPECT_FALSE(fileExists("pwned"));
        EXPECT_FALSE(fileExists(folder.file("pwned")));
    }
}

TEST_F(StartTask, TheDisplayOfTheRegisteringSessionIsPassedOn) {
    TempFolder folder;
    const std::string program = folder.file("program");
    writeRecordingProgram(program, folder.file("record"));
    ScopedEnv withDisplay("DISPLAY", ":7 'x'");
    ScopedEnv withAuth("XAUTHORITY", "/run/user/1000/auth $x");
    ASSERT_EQ(create("07:30:00", 1, wxString::FromUTF8(program).ToStdWstring()), "");
    EXPECT_NE(crontab.table().find("XAUTHORITY='/run/user/1000/auth $x' "), std::string::npos);
    EXPECT_EQ(runCronCommand(crontab.table(), kJan9, "UTC"), 0);
    EXPECT_EQ(readFileBytes(folder.file("record")), "1\nstart_task\nDISPLAY=:7 'x'\n");
}

struct RunDay {
    const char* what;
    const char* tz;
    int regYear, regMonth, regDay;      ///< local date of registration
    int days;                           ///< interval
    int year, month, day, hour, minute; ///< local moment cron fires
    bool runs;
};
void PrintTo(const RunDay& c, std::ostream* os) {
    *os << c.what;
}

class RunDays : public testing::TestWithParam<RunDay> {};

TEST_P(RunDays, TheEntryStartsTheProgramOnlyEveryNCalendarDaysFromRegistration) {
    const RunDay& c = GetParam();
    StandInCrontab crontab;
    ScopedEnv tz("TZ", c.tz);
    ScopedEnv display("DISPLAY", nullptr);
    TempFolder folder;
    writeRecordingProgram(folder.file("program"), folder.file("record"));
    StringLogSink sink;
    {
        StdoutToLog redirect(sink);
        createStartTask(*openSchedulerSession(), "03:30:00", c.days,
                        wxString::FromUTF8(folder.file("program")).ToStdWstring(),
                        localMoment(c.regYear, c.regMonth, c.regDay, 12, 0));
    }
    ASSERT_EQ(sink.text(), "");
    runCronCommand(crontab.table(), localMoment(c.year, c.month, c.day, c.hour, c.minute), c.tz);
    EXPECT_EQ(fileExists(folder.file("record")), c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunDays,
    testing::Values(
        RunDay{"registration_day", "UTC", 2026, 1, 9, 3, 2026, 1, 9, 18, 5, true},
        RunDay{"day_before_registration", "UTC", 2026, 1, 30, 1, 2026, 1, 29, 3, 30, false},
        RunDay{"daily", "Europe/Berlin", 2026, 1, 9, 1, 2026, 7, 13, 3, 30, true},
        RunDay{"month_end_not_yet", "Europe/Berlin", 2026, 1, 30, 3, 2026, 2, 1, 3, 30, false},
        RunDay{"month_end_third_day", "Europe/Berlin", 2026, 1, 30, 3, 2026, 2, 2, 3, 30, true},
        RunDay{"month_end_sixth_day", "Europe/Berlin", 2026, 1, 30, 3, 2026, 2, 5, 3, 30, true},
        RunDay{"year_end_skip", "Europe/Berlin", 2025, 12, 31, 2, 2026, 1, 1, 3, 30, false},
        RunDay{"year_end_run", "Europe/Berlin", 2025, 12, 31, 2, 2026, 1, 2, 3, 30, true},
        RunDay{"leap_day_counts", "UTC", 2028, 2, 28, 2, 2028, 3, 1, 3, 30, true},
        RunDay{"spring_dst_skip", "Europe/Berlin", 2026, 3, 28, 2, 2026, 3, 29, 3, 30, false},
        RunDay{"spring_dst_run", "Europe/Berlin", 2026, 3, 28, 2, 2026, 3, 30, 3, 30, true},
        RunDay{"spring_dst_local_midnight", "Europe/Berlin", 2026, 3, 28, 2, 2026, 3, 30, 0, 30, true},
        RunDay{"spring_dst_next_skip", "Europe/Berlin", 2026, 3, 28, 2, 2026, 3, 31, 3, 30, false},
        RunDay{"autumn_dst_run", "America/New_York", 2026, 10, 30, 3, 2026, 11, 2, 0, 30, true},
        RunDay{"autumn_dst_skip", "America/New_York", 2026, 10, 30, 3, 2026, 11, 1, 23, 30, false},
        RunDay{"far_ahead", "Australia/Sydney", 2026, 1, 9, 7, 2027, 1, 8, 3, 30, true}),
    [](const testing::TestParamInfo<RunDay>& info) { return std::string(info.param.what); });

} // namespace
