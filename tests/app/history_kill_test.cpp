// The real program killed (SIGKILL) again and again while it appends to the
// clock history, as a power cut or an impatient administrator does.
#include <csignal>
#include <fstream>
#include <iostream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "base/narrow_text.h"
#include "nodes/node_store.h"
#include "tests/app/program_run.h"
#include "tests/support/python_csv.h"
#include "tests/support/text.h"
#include "tests/unit/support/sim_unit.h"

namespace {

long long sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

/// Whether the file ends in the middle of a line.
bool endsWithinALine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char last = '\n';
    in.seekg(-1, std::ios::end);
    return in.get(last) && last != '\n';
}

} // namespace

// Runs of the real program against many simulated units, each killed as
// soon as the history grows (within its lines, unless the write was done
// first), then one run to its end: every record of the history is whole and has the header's
// fields, as another CSV reader finds, and the last run's lines are all
// there.
TEST(SlowHeadlessRun, RunsKilledWhileTheHistoryIsWrittenLeaveOnlyWholeRecords) {
    constexpr int kUnits = 1000;
    constexpr int kKills = 15;
    ProgramFolder folder;
    sim::SimUnits units(kUnits, false);
    for (int unit = 8; unit < kUnits; ++unit)
        units.setRefusing(unit); // answered at once: the runs stay short
    GroupParams group = units.group(cp1251("Котельные северного района"));
    // Long names make long lines, which take longer to write.
    for (NodeParams& node : group.nodes)
        node.name = cp1251("Котёл отопительный водогрейный с автоматикой, щит управления ") + node.name;
    writeNodeStore({group});
    writeFileBytes(folder.dataFile("config.ini"), "Parallel=64\r\n");
    const ProgramEnvironment noDesktop{{"DISPLAY", "WAYLAND_DISPLAY"}, {}};
    const std::string history = folder.dataFile("history.csv");

    int killed = 0;
    int cut = 0; // of them, runs that left a piece of a line at the history's end
    for (int run = 0; run < kKills; ++run) {
        const long long before = sizeOf(history);
        const pid_t pid = startProgram({folder.executable(), "start_task"}, folder.path(), noDesktop);
        int status = 0;
        pid_t ended = 0;
        // Looked at without a pause: the lines go in with one write.
        while (sizeOf(history) == before && (ended = ::waitpid(pid, &status, WNOHANG)) == 0)
            std::this_thread::yield();
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ++killed;
            cut += endsWithinALine(history);
        }
    }
    std::cout << killed << " runs killed, " << cut << " of them within the history's lines\n";

    const ProgramResult last = runProgram({folder.executable(), "start_task"}, folder.path(), noDesktop);
    EXPECT_EQ(last.exitStatus, 255) << last.err;
    const auto records = readByPythonCsv(history);
    ASSERT_GT(records.size(), static_cast<size_t>(kUnits));
    EXPECT_EQ(records[0].size(), 11u);
    for (size_t i = 1; i < records.size(); ++i)
        ASSERT_EQ(records[i].size(), records[0].size()) << "record " << i;
    // The last run's lines end the file, one for each unit in list order.
    for (int unit = 0; unit < kUnits; ++unit)
        EXPECT_EQ(records[records.size() - kUnits + unit][3], narrowToUtf8(group.nodes[unit].name)) << unit;
}
