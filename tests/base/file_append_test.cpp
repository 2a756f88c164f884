// Appending lines to a file that more than one writer appends to.
#include "base/file_append.h"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

// Two writers of one file (the window and an unattended run) take turns:
// lines the other is still writing are never taken for a line cut off.
TEST(AppendLines, WritersOfOneFileTakeTurns) {
    TempFolder folder;
    const std::string path = folder.file("lines.csv");
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "2025-03-15T00:00:00Z;a line of forty-odd bytes;3\r\n";
    constexpr int kAppends = 20;
    const auto write = [&] {
        for (int i = 0; i < kAppends; ++i)
            EXPECT_TRUE(appendLines(path, "header\r\n", text));
    };
    std::thread other(write);
    write();
    other.join();
    EXPECT_EQ(std::filesystem::file_size(path), 8 + 2 * kAppends * text.size());
}
