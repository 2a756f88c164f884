// The run log's file on POSIX: never written through a link, and private
// also once it is moved aside.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/narrow_text.h"
#include "tests/support/temp_folder.h"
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
