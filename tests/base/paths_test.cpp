/*
 * Checks that the program's folder follows the executable, not the working folder, and that an
 * empty override brings the real one back.
 */
#include "base/paths.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

TEST(AppFolder, IsTheExecutablesFolderWhateverTheWorkingFolder) {
    char exe[PATH_MAX] = {};
    // readlink adds no terminating zero; the zeroed buffer, with one byte held back, supplies it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string expected = std::string(exe).substr(0, std::string(exe).rfind('/'));

    char cwd[PATH_MAX] = {};
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir("/"), 0);
    const std::string folder = appFolder();
    ASSERT_EQ(chdir(cwd), 0);

    EXPECT_EQ(folder, expected);
    EXPECT_EQ(dataFolder(), expected + "/data");
}

TEST(AppFolder, CanBeOverriddenAndRestored) {
    const std::string real = appFolder();
    overrideAppFolder("/tmp/elsewhere");
    EXPECT_EQ(appFolder(), "/tmp/elsewhere");
    overrideAppFolder("");
    EXPECT_EQ(appFolder(), real);
}
