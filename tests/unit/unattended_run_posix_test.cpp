// The run log's file on POSIX: never written through a link, private also
// once it is moved aside, and a file that stops taking lines is said.
#include <csignal>
#include <filesystem>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "base/narrow_text.h"
#include "base/paths.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/unit/unit_fixture.h"
#include "unit/unattended_run.h"

// A link planted at the run log's name is not followed: its target keeps its
// bytes and its mode, and the run says the log was not written.
TEST(UnattendedRun, ALinkInTheRunLogsPlaceIsNotFollowed) {
    TempAppFolder folder;
    const std::string target = folder.file("elsewhere");
    writeFileBytes(target, "someone else's\n");
    std::filesystem::permissions(target, std::filesystem::perms(0644));
    std::filesystem::create_directories(folder.file("data"));
    std::filesystem::create_symlink(target, folder.file("data/unattended.log"));
    RunLogFile log(folder.file("data"));
    log.append("a line\n");
    EXPECT_EQ(readFileBytes(target), "someone else's\n");
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0644));
    EXPECT_NE(narrowToUtf8(log.problem()).find("это не обычный файл"), std::string::npos);
}

// The old run log holds unit names, addresses and replies: moved aside, it is
// this user's alone, whatever mode it had.
TEST(UnattendedRun, TheRotatedRunLogIsPrivate) {
    TempFolder folder;
    writeFileBytes(folder.file("unattended.log"), std::string(static_cast<size_t>(kRunLogLimit), 'x'));
    std::filesystem::permissions(folder.file("unattended.log"), std::filesystem::perms(0644));
    { RunLogFile log(folder.path()); }
    const auto mode = [](const std::string& path) {
        return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
    };
    EXPECT_EQ(mode(folder.file("unattended.log.1")), std::filesystem::perms(0600));
    EXPECT_EQ(mode(folder.file("unattended.log")), std::filesystem::perms(0600));
    EXPECT_EQ(std::filesystem::file_size(folder.file("unattended.log.1")),
              static_cast<uintmax_t>(kRunLogLimit));
}

// A run log that takes its heading and then no more (a disk that fills up
// during the night; here the file size limit): the run goes on, and says on
// standard error, in its summary and in the notification that its log was
// not written, with the path.
TEST(UnattendedRun, ARunLogThatStopsTakingLinesIsSaid) {
    TempAppFolder folder;
    const StandInReferenceClock clock({ClockSync::synchronised, -1});
    const std::string path = folder.file("data/unattended.log");
    writeFileBytes(path, std::string(1000, 'x'));
    StringLogSink log;
    NullProgress progress;
    std::string notification;
    testing::internal::CaptureStderr();
    {
        // Past the limit a write fails with EFBIG instead of ending the process.
        const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = 1100;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        {
            UnattendedRun run(log);
            run.synchronise({GroupParams{cp1251("Север"), {}}}, progress, {});
            notification = narrowToUtf8(run.notification());
        }
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousSignal);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string problem =
        "Журнал запуска не записан: " + narrowToUtf8(dataFolder() + kPathSep) + "unattended.log: ";
    EXPECT_EQ(notification.rfind("Успешно синхронизированно 0 из 0 узлов. " + problem, 0), 0u)
        << notification;
    EXPECT_NE(narrowToUtf8(log.text()).find("\n" + problem), std::string::npos) << narrowToUtf8(log.text());
    EXPECT_EQ(err.rfind("caldrissync: журнал автоматического запуска не записан: " +
                            narrowToUtf8(dataFolder() + kPathSep) + "unattended.log: ",
                        0),
              0u)
        << err;
    EXPECT_LE(std::filesystem::file_size(path), 1100u);
}
