// A folder's lock: one holder at a time, whatever path names the folder;
// anything but a regular file in the lock file's place makes no lock, and
// says why.
#include "base/folder_lock.h"

#include <cerrno>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/file_read.h"
#include "base/narrow_text.h"
#include "base/paths.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

// Another holder is answered with heldElsewhere and an empty problem(), while a lock that can't be
// made is answered with failed and a reason.
TEST(FolderLock, OneHolderAtATimeWhicheverPathNamesTheFolder) {
    TempFolder temp;
    const std::string folder = temp.file("data");
    FolderLock first;
    ASSERT_EQ(first.take(folder), LockStatus::held) << first.problem();
    EXPECT_TRUE(fs::is_regular_file(folder + "/window.lock")); // the missing folder was made

    // The last spelling goes through data itself before coming back with "..", so it needs the
    // folder that the first take made.
    std::vector<std::string> names = {folder, folder + "/.", temp.file("./data/../data")};
#ifndef _WIN32
    fs::create_directory_symlink(folder, temp.file("link"));
    names.push_back(temp.file("link"));
#endif
    // Both locks belong to this one process, so the lock has to exclude a second FolderLock object
    // here too, not just another program.
    for (const std::string& name : names) {
        FolderLock second;
        EXPECT_EQ(second.take(name), LockStatus::heldElsewhere) << name;
        EXPECT_EQ(second.problem(), "") << name;
    }

    // The first object is still alive, so release alone must free the folder. Once next holds it,
    // the same first object can try again and is refused like anyone else.
    first.release();
    FolderLock next;
    EXPECT_EQ(next.take(folder), LockStatus::held) << next.problem();
    EXPECT_EQ(first.take(folder), LockStatus::heldElsewhere);
}

TEST(FolderLock, OnlyARegularFileInTheLockFilesPlaceIsLocked) {
    const char* notRegular = "это не обычный файл (ссылка, папка или устройство)";
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> make;
        // The system's own text can differ between machines and languages, so it is asked for at
        // run time instead of being written here.
        const char* reason; // UTF-8; null: the system's text for ENOTDIR
    };
    const Case cases[] = {
        {"a folder", [](const std::string& f) { fs::create_directories(f + "/window.lock"); }, notRegular},
#ifndef _WIN32
        {"a link to a file",
         [](const std::string& f) {
             writeFileBytes(f + "/elsewhere", "");
             fs::create_symlink(f + "/elsewhere", f + "/window.lock");
         },
         notRegular},
        {"a link to a device",
         [](const std::string& f) { fs::create_symlink("/dev/null", f + "/window.lock"); }, notRegular},
        {"a named pipe", [](const std::string& f) { ::mkfifo((f + "/window.lock").c_str(), 0600); },
         notRegular},
        {"a file in the folder's place",
         [](const std::string& f) {
             // The folder gives way to a plain file of the same name, so a path below it fails
             // with ENOTDIR before any lock file is reached.
             fs::remove(f);
             writeFileBytes(f, "");
         },
         nullptr},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const std::string folder = temp.file("data");
        fs::create_directories(folder);
        c.make(folder);
        FolderLock lock;
        EXPECT_EQ(lock.take(folder), LockStatus::failed);
        const std::string reason = c.reason ? std::string(c.reason) : narrowToUtf8(systemErrorText(ENOTDIR));
        // problem() gives narrow text and the expected reasons are UTF-8, hence the conversion
        // before comparing.
        EXPECT_EQ(narrowToUtf8(lock.problem()), folder + kPathSep + "window.lock: " + reason);
        EXPECT_EQ(lock.take(folder), LockStatus::failed); // nothing was held, nothing changed
    }
}
