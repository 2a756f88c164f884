// The unattended run on the console with each kind of Parallel= setting,
// compared byte for byte with the record of the same runs made by an earlier
// version: standard output, the run log file and the requests each unit
// received.
#include <gtest/gtest.h>

#include "tests/app/fleet_store.h"
#include "tests/app/program_run.h"
#include "tests/unit/support/wire_record.h"

namespace {

const ProgramEnvironment kNoDesktop{{"DISPLAY", "WAYLAND_DISPLAY"}, {}};

// The run log's heading line carries the date and time of the run.
std::string withoutStartTime(std::string log) {
    const std::string heading = "==== Автоматический запуск ";
    for (size_t at = 0; (at = log.find(heading, at)) != std::string::npos;) {
        at += heading.size();
        const size_t end = log.find(" ====", at);
        log.replace(at, end - at, "<date time>");
    }
    return log;
}

} // namespace

TEST(RecordedHeadlessRun, EachParallelSettingGivesTheRecordedRun) {
    struct Case {
        const char* name;
        const char* settings; // nullptr: no settings file
    } cases[] = {
        {"headless_no_settings.txt", nullptr},
        {"headless_parallel_3.txt", "Time=07:30:00\r\nParallel=3\r\n"},
        {"headless_parallel_not_a_number.txt", "Parallel=eight\r\n"},
        {"headless_parallel_above_limit.txt", "Parallel=99\r\nTime=\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        sim::SimUnits units(3);
        storeFleet(units, folder.dataFile("data.ini"));
        if (c.settings)
            writeFileBytes(folder.dataFile("config.ini"), c.settings);
        // A PC clock a stand-in calls synchronised: this machine's state is not the record's.
        const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path(),
                                                withClock(kNoDesktop, {"synchronised:1000", 0}));
        EXPECT_FALSE(result.timedOut);
        record::Normaliser normalise(units);
        normalise.hideSetTime();
        const std::string wire = record::wire(units, normalise);
        const std::string text =
            "-- exit status " + std::to_string(result.exitStatus) + "\n-- standard output\n" +
            record::shown(normalise(result.out)) + "-- standard error\n" + record::shown(result.err) +
            "-- run log\n" +
            record::shown(normalise(withoutStartTime(readFileBytes(folder.dataFile("unattended.log"))))) +
            wire;
        record::expectSameAsRecorded(CALDRIS_APP_RECORDS, c.name, text);
    }
}
