// The built program started with an argument where no display can be opened,
// as cron starts it.
#include <gtest/gtest.h>

#include "tests/app/program_run.h"

namespace {

const ProgramEnvironment kNoDesktop{{"DISPLAY", "WAYLAND_DISPLAY"}, {}};

} // namespace

TEST(HeadlessRun, AnyArgumentWithoutADisplayRunsOnTheConsoleAndExitsWith255) {
    const std::vector<std::vector<std::string>> argumentSets = {{"start_task"}, {"other"}, {"a", "b"}};
    for (const auto& arguments : argumentSets) {
        SCOPED_TRACE(arguments.front());
        ProgramFolder folder;
        std::vector<std::string> args = {folder.executable()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        const ProgramResult result = runProgram(args, folder.path(), kNoDesktop);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitStatus, 255) << result.err;
        // No node store: nobody is contacted, the summary counts 0 of 0.
        EXPECT_EQ(result.out, "Успешно синхронизированно 0 из 0 узлов\n");
        EXPECT_EQ(result.err, ""); // the window toolkit never tried to start
        EXPECT_FALSE(fileExists(folder.dataFile("data.ini")));
        const std::string log = readFileBytes(folder.dataFile("unattended.log"));
        EXPECT_NE(log.find("Автоматический запуск"), std::string::npos) << log;
        EXPECT_NE(log.find("Успешно синхронизированно 0 из 0 узлов\n"), std::string::npos) << log;
    }
}
