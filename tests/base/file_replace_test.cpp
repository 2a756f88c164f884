// Temporary files of saves: which ones start-up removes.
#include "base/file_replace.h"

#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

TEST(FileReplace, TemporaryNamesAreTheProgramsOwn) {
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {"data.ini.aZ09xQ.tmp", true}, {"data.ini.4242.tmp", true},     {"config.ini.AAAAAA.tmp", true},
        {"data.ini.aZ09x.tmp", false}, {"data.ini.aZ09xQ7.tmp", false}, {"data.ini.aZ-9xQ.tmp", false},
        {"data.ini..tmp", false},      {"data.ini.aZ09xQ", false},      {"xdata.ini.aZ09xQ.tmp", false},
        {"data.ini", false},           {"other.ini.aZ09xQ.tmp", false},
    };
    for (const auto& c : cases) {
        const bool ours = isTempFileName(c.name, "data.ini") || isTempFileName(c.name, "config.ini");
        EXPECT_EQ(ours, c.ours) << c.name;
    }
}

TEST(FileReplace, StartUpRemovesOnlyStaleTemporaryFilesOfItsOwn) {
    TempFolder folder;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    struct Case {
        const char* name;
        bool removed;
    };
    const Case files[] = {
        {"data.ini.aZ09xQ.tmp", true},   // left by a killed save
        {"data.ini.4242.tmp", true},     // an older version's naming
        {"config.ini.Qq1wW2.tmp", true}, //
        {"temp.ini", true},              // an older version's settings temporary file
        {"data.ini", false},             // the files themselves
        {"config.ini", false},           //
        {"other.ini.aZ09xQ.tmp", false}, // not of a file the program saves
        {"data.ini.my-copy.tmp", false}, // not of its naming
        {"notes.txt", false},            //
    };
    for (const Case& c : files) {
        writeFileBytes(folder.file(c.name), "x");
        fs::last_write_time(folder.file(c.name), old);
    }
    // Written just now: a save may still be under way in another copy.
    writeFileBytes(folder.file("data.ini.fresh1.tmp"), "x");
    // Locked: a save is writing it.
    writeFileBytes(folder.file("data.ini.locked.tmp"), "x");
    fs::last_write_time(folder.file("data.ini.locked.tmp"), old);
    const int locked = ::open(folder.file("data.ini.locked.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(locked, LOCK_EX | LOCK_NB), 0);
    // A link and a folder of that name are not the program's files.
    TempFolder elsewhere;
    writeFileBytes(elsewhere.file("victim"), "keep");
    fs::last_write_time(elsewhere.file("victim"), old);
    fs::create_symlink(elsewhere.file("victim"), folder.file("data.ini.link01.tmp"));
    fs::create_directory(folder.file("data.ini.dir001.tmp"));
    fs::last_write_time(folder.file("data.ini.dir001.tmp"), old);

    removeStaleTempFiles(folder.path(), {"data.ini", "config.ini"}, {"temp.ini"});
    ::close(locked);

    for (const Case& c : files)
        EXPECT_EQ(fs::exists(folder.file(c.name)), !c.removed) << c.name;
    for (const char* kept : {"data.ini.fresh1.tmp", "data.ini.locked.tmp", "data.ini.dir001.tmp"})
        EXPECT_TRUE(fs::exists(folder.file(kept))) << kept;
    EXPECT_TRUE(fs::is_symlink(folder.file("data.ini.link01.tmp")));
    EXPECT_EQ(readFileBytes(elsewhere.file("victim")), "keep");
}
