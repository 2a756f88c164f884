/*
 * Runs the saving and loading of the node list against real files and checks the line layout, the
 * round trip, odd or oversized input, and failed saves. The store functions take no path, so a
 * test first makes a TempAppFolder and then finds the file through storeFile(). On Linux the
 * passwords depend on a key file in the config folder, which several tests move, spoil or replace
 * between a save and the next call. Failure tests compare the store before and after, since a
 * refused save must leave it as it was.
 */
#include "nodes/node_store.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/paths.h"
#include "nodes/password_protect.h"
#include "tests/nodes/node_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#ifndef _WIN32
#include "tests/support/pipe_in_place.h"
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Start of a password line saved on the platform the tests are built for.
const char* const kOwnPrefix = kWindowsPrefix;
#else
const char* const kOwnPrefix = kLinuxPrefix;
#endif

// Must name the place where the store functions work, as they are not told a path. strayFiles()
// relies on the same folder and file name.
std::string storeFile(const TempAppFolder& folder) {
    return folder.file("data/data.ini");
}

#ifndef _WIN32
std::string keyFolder(const TempAppFolder& folder) {
    return folder.configFolder() + "/caldrissync";
}
#endif

// Gathers the shapes that could upset the line format: CP1251 text, an empty password, time texts
// both set and empty, a group without units and a group whose name is empty.
NodeList sampleList() {
    NodeParams a = unit("10.0.0.1", cp1251("Котёл №1"), "admin", cp1251("пароль"));
    a.unitTime = "12:00:01";
    a.checkTime = "12:00:00";
    a.timeDiff = "1";
    NodeParams b = unit("10.0.0.2", "b", "root", "");
    // The trailing blank matters: a line that equals "[GroupNode]" exactly would start a new group
    // when read back, while this one is an address.
    NodeParams c = unit("[GroupNode] ", "c", "op", "x");
    return {GroupParams{cp1251("Котельная"), {a, b}}, GroupParams{"empty", {}}, GroupParams{"", {c}}};
}

// Files left in the data folder besides the store itself.
std::vector<std::string> strayFiles(const TempAppFolder& folder) {
    std::vector<std::string> names;
    // The iterator throws when the data folder does not exist, so callers make sure it is there
    // first.
    for (const auto& entry : fs::directory_iterator(folder.file("data")))
        if (entry.path().filename() != "data.ini")
            names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

TEST(NodeStore, RoundTripKeepsEveryFieldByteForByte) {
    TempAppFolder folder;
    const NodeList list = sampleList();
    ASSERT_TRUE(writeNodeStore(list));
    const NodeList back = readNodeStore();
    EXPECT_EQ(describe(back), describe(list));
    // describe() compares text converted to UTF-8; these two checks compare the CP1251 bytes
    // themselves.
    EXPECT_EQ(back.at(0).name, cp1251("Котельная"));
    EXPECT_EQ(back.at(0).nodes.at(0).name, cp1251("Котёл №1"));
}

TEST(NodeStore, WritesTheLayoutWithCrLfAndNoPlainPassword) {
    TempAppFolder folder;
    ASSERT_TRUE(writeNodeStore(sampleList()));
    const std::string bytes = readFileBytes(storeFile(folder));
    ASSERT_GE(bytes.size(), 2u);
    // Checked on the raw bytes, because fileLines() gives the same lines whether or not the last
    // one has its line break.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    const std::vector<std::string> lines = fileLines(bytes);
    // 2 + 8 + 8 lines, 2 lines for the empty group, 2 + 8 for the last one.
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines[0], "[GroupNode]");
    EXPECT_EQ(lines[1], cp1251("Котельная"));
    EXPECT_EQ(lines[2], "10.0.0.1");
    EXPECT_EQ(lines[3], cp1251("Котёл №1"));
    EXPECT_EQ(lines[4], "admin");
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // test for the prefix.
    EXPECT_EQ(lines[5].rfind(kOwnPrefix, 0), 0u) << lines[5];
    EXPECT_EQ(lines[6], "12:00:01");
    EXPECT_EQ(lines[7], "12:00:00");
    EXPECT_EQ(lines[8], "1");
    EXPECT_EQ(lines[9], "");
    // Index 13 is 2 group lines + 8 lines of the first unit + 3, the password of the second unit.
    EXPECT_EQ(lines[13], "") << "an empty password stays an empty line";
    // Two group lines and two units of eight lines make 18, so the second group starts here.
    // Having no units, it ends after its name, and the third header follows at 20.
    EXPECT_EQ(lines[18], "[GroupNode]");
    EXPECT_EQ(lines[19], "empty");
    EXPECT_EQ(lines[20], "[GroupNode]");
    EXPECT_EQ(bytes.find(cp1251("пароль")), std::string::npos);
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(storeFile(folder).c_str(), &st), 0);
    // Only the owner may read or write the store.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    // A successful save leaves no helper file beside the store.
    EXPECT_TRUE(strayFiles(folder).empty());
}

TEST(NodeStore, EmptyListGivesAnEmptyFileAndMissingFileAnEmptyList) {
    TempAppFolder folder;
    EXPECT_TRUE(readNodeStore().empty());
    ASSERT_TRUE(writeNodeStore({}));
    EXPECT_TRUE(fileExists(storeFile(folder)));
    // No groups means no bytes at all, not a lone header line.
    EXPECT_EQ(readFileBytes(storeFile(folder)), "");
    EXPECT_TRUE(readNodeStore().empty());
}

TEST(NodeStore, AFolderInTheFilesPlaceReadsAsAnEmptyList) {
    TempAppFolder folder;
    NodeList list;
    EXPECT_TRUE(readNodeStore(list)) << "a missing file is an empty list";
    std::filesystem::create_directories(storeFile(folder));
    // The form that returns the list gives an empty one both for a missing file and for an
    // unreadable one. Only the form with a bool result tells them apart, which a caller needs to
    // know before saving over the file.
    EXPECT_TRUE(readNodeStore().empty());
    EXPECT_FALSE(readNodeStore(list)) << "something is there that could not be read";
    // Even an empty list is not saved when a folder stands in the way, and the folder is not
    // removed.
    EXPECT_FALSE(writeNodeStore({}));
    EXPECT_TRUE(std::filesystem::is_directory(storeFile(folder)));
}

TEST(NodeStore, ReadsFilesAsTheyAreFound) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    // The reader skips the first line unexamined and takes the second as the group name. After
    // that a line equal to the header starts a group, and any other starts a unit. A file that
    // ends early keeps what was read: one that stops after the name "A" gives that unit with empty
    // login and password. Line ends may be LF or CR LF, but a CR without LF belongs to the text.
    const Case cases[] = {
        {"empty file", "", ""},
        {"header only", "[GroupNode]\r\n", "{}"},
        {"first line is not examined", "anything\r\nG\r\n", "G{}"},
        {"LF only", "[GroupNode]\nG\n1.1.1.1\nA\nl\np\nu\nc\nd\n\n", "G{A@1.1.1.1 l:p|u|c|d}"},
        {"ends after the password line", "[GroupNode]\r\nG\r\n1.1.1.1\r\nA\r\nl\r\np\r\n",
         "G{A@1.1.1.1 l:p}"},
        {"ends inside the unit", "[GroupNode]\r\nG\r\n1.1.1.1\r\nA", "G{A@1.1.1.1 :}"},
        {"ends inside the time texts", "[GroupNode]\r\nG\r\n1\r\nA\r\nl\r\np\r\nu\r\n", "G{A@1 l:p|u||}"},
        {"no line break at the end", "[GroupNode]\r\nG\r\n1\r\nA\r\nl\r\np\r\nu\r\nc\r\nd",
         "G{A@1 l:p|u|c|d}"},
        {"header with a trailing blank is an address",
         "[GroupNode]\r\nG\r\n[GroupNode] \r\nA\r\nl\r\np\r\n\r\n\r\n\r\n\r\n", "G{A@[GroupNode]  l:p}"},
        {"header right after a name", "[GroupNode]\r\nA\r\n[GroupNode]\r\nB\r\n", "A{} B{}"},
        {"lone CR stays in the line", "[GroupNode]\r\nG\rH\r\n", "G\rH{}"},
        {"group without a name line", "[GroupNode]", "{}"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so no file is left over from the one before.
        TempAppFolder folder;
        writeFileBytes(storeFile(folder), c.bytes);
        EXPECT_EQ(describe(readNodeStore()), c.expected) << c.what;
    }
}

TEST(NodeStore, PlainPasswordIsReadAndProtectedAtTheNextSave) {
    TempAppFolder folder;
    // The password line has no protection prefix, so its text is taken as the password itself.
    writeFileBytes(storeFile(folder),
                   "[GroupNode]\r\nG\r\n1.1.1.1\r\nA\r\nl\r\nplain secret\r\n\r\n\r\n\r\n\r\n");
    const NodeList list = readNodeStore();
    ASSERT_EQ(describe(list), "G{A@1.1.1.1 l:plain secret}");
    ASSERT_TRUE(writeNodeStore(list));
    const std::string bytes = readFileBytes(storeFile(folder));
    // Saving the list unchanged is enough to protect the password; the file then reads back to the
    // same list.
    EXPECT_EQ(bytes.find("plain secret"), std::string::npos);
    EXPECT_NE(bytes.find(kOwnPrefix), std::string::npos);
    EXPECT_EQ(describe(readNodeStore()), "G{A@1.1.1.1 l:plain secret}");
}

// The Linux key: another key, a missing key. (The Windows protection has
// its own tests.)
#ifndef _WIN32
TEST(NodeStore, UnreadablePasswordIsKeptAndWrittenBackUnchanged) {
    TempAppFolder folder;
    // A line made with another key, a damaged line and a line of the other
    // platform's protection.
    std::string foreign;
    {
        TempFolder other;
        // With XDG_CONFIG_HOME pointing elsewhere the protector makes its own key there, so the
        // key of this test cannot open the line. The inner scope keeps that folder away from the
        // saves below.
        const ScopedEnv otherKey("XDG_CONFIG_HOME", other.path().c_str());
        PasswordProtector protector;
        ASSERT_TRUE(protector.protect("theirs", foreign));
    }
    // The prefix is right and the rest is valid Base64, but it holds only three bytes, so the
    // fault lies in the content alone.
    const std::string damaged = std::string(kLinuxPrefix) + "AAAA";
    const std::string windows = std::string(kWindowsPrefix) + "c29tZSBibG9i";
    const NodeList start{GroupParams{"G",
                                     {unit("1", "mine", "l", "ours"), unit("2", "a", "l", "x"),
                                      unit("3", "b", "l", "x"), unit("4", "c", "l", "x")}}};
    ASSERT_TRUE(writeNodeStore(start));
    // Put the foreign lines in place of the last three passwords.
    std::vector<std::string> lines = fileLines(readFileBytes(storeFile(folder)));
    // The password is the fourth line of a unit, hence 2 group lines + 8 for each unit before it +
    // 3. That gives 13, 21 and 29 for the second, third and fourth unit.
    lines[2 + 8 + 3] = foreign;
    lines[2 + 16 + 3] = damaged;
    lines[2 + 24 + 3] = windows;
    std::string bytes;
    // fileLines() has cut off the line ends, so each line gets its CR LF back.
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    writeFileBytes(storeFile(folder), bytes);

    const NodeList list = readNodeStore();
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0].nodes.size(), 4u);
    EXPECT_EQ(list[0].nodes[0].password, "ours");
    EXPECT_FALSE(list[0].nodes[0].passwordUnreadable());
    // Entry i belongs to unit i + 1, because the first unit keeps its readable password.
    const std::string stored[] = {foreign, damaged, windows};
    for (int i = 0; i < 3; ++i) {
        const NodeParams& node = list[0].nodes[i + 1];
        // The password stays empty and the stored line is carried along untouched, which is what
        // lets the next save write it back.
        EXPECT_TRUE(node.password.empty()) << i;
        EXPECT_EQ(node.unreadablePassword, stored[i]) << i;
    }
    ASSERT_TRUE(writeNodeStore(list));
    const std::vector<std::string> after = fileLines(readFileBytes(storeFile(folder)));
    EXPECT_EQ(after[2 + 8 + 3], foreign);
    EXPECT_EQ(after[2 + 16 + 3], damaged);
    EXPECT_EQ(after[2 + 24 + 3], windows);
    // describe() includes the stored text of unreadable passwords, so this also shows that nothing
    // was lost in the second round.
    EXPECT_EQ(describe(readNodeStore()), describe(list));
}

TEST(NodeStore, MissingKeyMakesProtectedPasswordsUnreadableUntilItReturns) {
    TempAppFolder folder;
    ASSERT_TRUE(writeNodeStore({GroupParams{"G", {unit("1", "a", "l", "secret")}}}));
    const std::string key = folder.configFolder() + "/caldrissync/password.key";
    const std::string saved = key + ".saved";
    // The key is moved aside, not deleted, because the same key has to come back later in the
    // test.
    ASSERT_EQ(::rename(key.c_str(), saved.c_str()), 0);
    NodeList list = readNodeStore();
    ASSERT_EQ(list.at(0).nodes.size(), 1u);
    EXPECT_TRUE(list[0].nodes[0].passwordUnreadable());
    EXPECT_FALSE(fileExists(key)) << "reading makes no new key";
    // A save while the key is away keeps the line; the password returns with the key.
    ASSERT_TRUE(writeNodeStore(list));
    ASSERT_EQ(::rename(saved.c_str(), key.c_str()), 0);
    list = readNodeStore();
    EXPECT_EQ(list.at(0).nodes.at(0).password, "secret");
}

#endif

TEST(NodeStore, FailedSaveLeavesTheOldFileIntact) {
    // Some 20 KB, each field within its limit.
    const NodeList bigger{
        GroupParams{"G", std::vector<NodeParams>(200, unit("1.1.1.1", std::string(80, 'n'), "l", "p"))}};
    // Content that a save of the bigger list would certainly change, so equal bytes afterwards
    // prove the file was left alone.
    const std::string oldBytes = "[GroupNode]\r\nold\r\n";

    {
        SCOPED_TRACE("store path is a folder");
        TempAppFolder folder;
        // A folder at the store path cannot be replaced by a file, so the save must fail at the
        // end and clear away whatever it made.
        fs::create_directories(storeFile(folder));
        EXPECT_FALSE(writeNodeStore(bigger));
        EXPECT_TRUE(fs::is_directory(storeFile(folder)));
        std::vector<std::string> stray = strayFiles(folder);
        // The message is evaluated only when the check fails, and then there is at least one name,
        // so front() has an element to return.
        EXPECT_TRUE(stray.empty()) << stray.front();
    }
    {
        SCOPED_TRACE("data folder cannot be made");
        TempAppFolder folder;
        // A plain file takes the name of the data folder, which therefore cannot be created.
        writeFileBytes(folder.file("data"), "a file");
        EXPECT_FALSE(writeNodeStore(bigger));
        EXPECT_EQ(readFileBytes(folder.file("data")), "a file");
    }
#ifndef _WIN32
    {
        SCOPED_TRACE("file system full (file size limit)");
        TempAppFolder folder;
        writeFileBytes(storeFile(folder), oldBytes);
        // Writing past the size limit raises SIGXFSZ, which by default ends the process. Ignored,
        // it lets the write fail with an error instead, so this has to come before the limit is
        // lowered.
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        // Only the soft limit goes down, so the process may raise it again without special rights.
        // The list needs over 16,000 bytes for its 200 names of 80 bytes, far more than 4096.
        small.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept and checked only after limit and signal handling are restored, so
        // that the limit does not hit the output of the checks.
        const bool saved = writeNodeStore(bigger);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_FALSE(saved);
        EXPECT_EQ(readFileBytes(storeFile(folder)), oldBytes);
        EXPECT_TRUE(strayFiles(folder).empty());
    }
    {
        SCOPED_TRACE("key refused: nothing is written, no password in the clear");
        TempAppFolder folder;
        writeFileBytes(storeFile(folder), oldBytes);
        const std::string keyFolder = folder.configFolder() + "/caldrissync";
        fs::create_directories(keyFolder);
        // Five bytes cannot be a key, which takes 32. File and folder then get the modes a good
        // key has, so that the size is the only ground for refusal.
        writeFileBytes(keyFolder + "/password.key", "short");
        ::chmod((keyFolder + "/password.key").c_str(), 0600);
        ::chmod(keyFolder.c_str(), 0700);
        // The units have passwords, so the save needs the key and must give up without it.
        EXPECT_FALSE(writeNodeStore(bigger));
        EXPECT_EQ(readFileBytes(storeFile(folder)), oldBytes);
        EXPECT_EQ(readFileBytes(keyFolder + "/password.key"), "short");
    }
#endif
}

#ifndef _WIN32
// A read-only data folder. Permissions do not stop root, so as root the
// folder is bound read-only onto itself instead (skipped where mounting is
// not allowed).
TEST(NodeStore, SaveIntoReadOnlyFolderFailsAndKeepsTheOldFile) {
    TempAppFolder folder;
    const std::string oldBytes = "[GroupNode]\r\nold\r\n";
    writeFileBytes(storeFile(folder), oldBytes);
    const std::string data = folder.file("data");
    bool mounted = false;
    if (::geteuid() == 0) {
        if (::mount(data.c_str(), data.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "cannot mount here";
        // Linux ignores the read-only flag while making a bind mount, so a second call has to
        // remount it read-only.
        mounted = ::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        // The first mount did succeed and would outlast the test, so it is undone before skipping.
        if (!mounted) {
            ::umount(data.c_str());
            GTEST_SKIP() << "cannot remount read-only here";
        }
    } else {
        ::chmod(data.c_str(), 0500);
    }
    const bool saved = writeNodeStore({GroupParams{"new", {}}});
    // The folder is made writable again before the checks, so that it can be cleaned up whatever
    // they find.
    if (mounted)
        ::umount(data.c_str());
    else
        ::chmod(data.c_str(), 0700);
    EXPECT_FALSE(saved);
    EXPECT_EQ(readFileBytes(storeFile(folder)), oldBytes);
    EXPECT_TRUE(strayFiles(folder).empty());
}
#endif

#ifndef _WIN32
// What is in the store's place is read only when it is a regular file within
// the limits; anything else is refused at once, named in the log and left
// as it is.
TEST(NodeStore, OnlyARegularFileWithinTheLimitsIsRead) {
    struct Case {
        const char* what;
        // Puts the object at the store path. The pipe case does nothing here, as the loop makes
        // the pipe itself.
        std::function<void(const std::string& store)> make;
        const char* reason; // null: read
    };
    const Case cases[] = {
        {"a named pipe", [](const std::string&) {}, "это не обычный файл"},
        {"a link to /dev/zero", [](const std::string& s) { fs::create_symlink("/dev/zero", s); },
         "это не обычный файл"},
        {"a folder", [](const std::string& s) { fs::create_directories(s); }, "это не обычный файл"},
        {"larger than 32 MiB",
         [](const std::string& s) {
             writeFileBytes(s, "[GroupNode]\r\nG\r\n");
             // Growing the file this way brings it to one byte over the limit without building 32
             // MiB in memory.
             fs::resize_file(s, kMaxNodeFileBytes + 1);
         },
         "файл больше 32 МиБ"},
        {"a line longer than 16 KiB",
         [](const std::string& s) {
             // Header and group name come first, so the long line is the third, the number the
             // message gives.
             writeFileBytes(s, "[GroupNode]\r\nG\r\n" + std::string(kMaxStoreLineBytes + 1, 'a') + "\r\n");
         },
         "строка 3 длиннее 16 КиБ"},
        {"exactly 32 MiB, lines of 16 KiB",
         [](const std::string& s) {
             std::string bytes = "[GroupNode]\r\n" + std::string(kMaxStoreLineBytes, 'g') + "\r\n";
             // Each round takes a full line or what is left, minus one byte for the line feed, so
             // the size ends exactly at the limit. With 1000 bytes left it adds 999 letters and
             // the line feed; with one byte left only the line feed, so the subtraction never
             // drops below zero.
             while (bytes.size() < kMaxNodeFileBytes)
                 bytes +=
                     std::string(std::min(kMaxStoreLineBytes, kMaxNodeFileBytes - bytes.size() - 1), 'u') +
                     "\n";
             writeFileBytes(s, bytes);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempAppFolder folder;
        // Made up front because creating a link or a file does not create the folder above it.
        fs::create_directories(folder.file("data"));
        std::unique_ptr<PipeInPlace> pipe;
        // Held outside the case so that it lives through the read and can be asked afterwards
        // whether the reader got stuck.
        if (std::string(c.what) == "a named pipe")
            pipe = std::make_unique<PipeInPlace>(storeFile(folder));
        c.make(storeFile(folder));
        // The old entry shows that a refused read empties the list it was given instead of leaving
        // former content.
        NodeList list{GroupParams{"stale", {}}};
        StringLogSink log;
        const bool read = readNodeStore(list, log);
        if (pipe) {
            // Opening a pipe for reading normally blocks until someone opens it for writing, which
            // would hang the program.
            EXPECT_FALSE(pipe->readerWaited()) << "the reader waited for a writer";
        }
        if (!c.reason) {
            EXPECT_TRUE(read);
            EXPECT_EQ(log.text(), "");
            ASSERT_EQ(list.size(), 1u);
            // The name line is exactly at the limit and arrives whole. The filler lines after it
            // become units of this one group.
            EXPECT_EQ(list[0].name.size(), kMaxStoreLineBytes);
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(narrowToUtf8(log.text()), "Список узлов не прочитан из файла " + storeFile(folder) + ": " +
                                                c.reason +
                                                ". Файл не перезаписывается, пока его нельзя прочитать\n");
    }
}

// A save that cannot be made says why, naming the file and what is wrong;
// the old file stays and no password is written in the clear.
TEST(NodeStore, ARefusedSaveIsToldWithItsReason) {
    struct Case {
        const char* what;
        // Runs after a first good save, so key, key folder and store are there to be spoiled.
        std::function<void(const TempAppFolder&)> spoil;
        NodeList list;
        std::string reason; // with KEY and FOLDER for the key file and its folder
    };
    const NodeList one{GroupParams{"G", {unit("1.1.1.1", "A", "l", "p")}}};
    // Key cases save a list with a password, since that is what makes the save need the key. The
    // size cases leave the key alone: a field or group name is limited to 4 KiB and quoted by its
    // first 64 characters. For the total, 8300 names of 4096 bytes make 33,996,800 bytes, over the
    // 33,554,432 of 32 MiB, although no single field is too long.
    const Case cases[] = {
        {"key open to others", [](const TempAppFolder& f) { ::chmod((keyFolder(f) + "/password.key").c_str(), 0644); },
         one, "ключ паролей KEY доступен не только владельцу (права 0644, нужны 0600)"},
        {"key of another user",
         [](const TempAppFolder& f) { (void)!::chown((keyFolder(f) + "/password.key").c_str(), 65534, 65534); }, one,
         "ключ паролей KEY принадлежит другому пользователю"},
        {"key of the wrong size",
         [](const TempAppFolder& f) { writeFileBytes(keyFolder(f) + "/password.key", "short"); }, one,
         "ключ паролей KEY повреждён (размер 5 байт)"},
        {"key folder writable by others", [](const TempAppFolder& f) { ::chmod(keyFolder(f).c_str(), 0777); }, one,
         "папка ключа паролей FOLDER открыта для записи другим пользователям (права 0777)"},
        {"key is a link",
         [](const TempAppFolder& f) {
             // The real key stays intact behind the link, so it is the link itself that is
             // refused.
             fs::rename(keyFolder(f) + "/password.key", keyFolder(f) + "/real.key");
             fs::create_symlink(keyFolder(f) + "/real.key", keyFolder(f) + "/password.key");
         },
         one, "ключ паролей KEY — не обычный файл"},
        {"a field too long", [](const TempAppFolder&) {},
         {GroupParams{"G", {unit("1.1.1.1", std::string(kMaxFieldBytes + 1, 'n'), "l", "")}}},
         "поле узла " + std::string(64, 'n') + "... (1.1.1.1) длиннее 4 КиБ"},
        {"a group name too long", [](const TempAppFolder&) {}, {GroupParams{std::string(5000, 'g'), {}}},
         "название группы " + std::string(64, 'g') + "... длиннее 4 КиБ"},
        {"a list larger than 32 MiB", [](const TempAppFolder&) {},
         {GroupParams{"G", std::vector<NodeParams>(8300, unit("1.1.1.1", std::string(kMaxFieldBytes, 'n'), "l", ""))}},
         "список узлов больше 32 МиБ"},
        {"data folder cannot be made",
         [](const TempAppFolder& f) {
             // The first save has already made the data folder, so it must go before a file can
             // take its name.
             fs::remove_all(f.file("data"));
             writeFileBytes(f.file("data"), "a file");
         },
         one, "не удалось создать папку DATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "key of another user" && ::geteuid() != 0)
            continue; // only root can give a file away
        TempAppFolder folder;
        ASSERT_TRUE(writeNodeStore({GroupParams{"old", {unit("9.9.9.9", "Old", "l", "secret")}}}));
        c.spoil(folder);
        // Taken after the spoiling, so a difference later can only come from the refused save.
        const std::string before = pathState(storeFile(folder));
        StringLogSink log;
        EXPECT_FALSE(writeNodeStore(c.list, log));
        std::string reason = c.reason;
        // The expected texts are written before the temporary folder exists, so marks stand in for
        // its paths and are replaced here, in a copy of the reason.
        for (const auto& [mark, text] :
             {std::pair<std::string, std::string>{"KEY", keyFolder(folder) + "/password.key"},
              {"FOLDER", keyFolder(folder)},
              {"DATA", folder.file("data")}})
            if (const size_t at = reason.find(mark); at != std::string::npos)
                reason.replace(at, mark.size(), text);
        EXPECT_EQ(narrowToUtf8(log.text()),
                  "Список узлов не сохранён в файл " + storeFile(folder) + ": " + reason + "\n");
        EXPECT_EQ(pathState(storeFile(folder)), before);
    }
}

// A save that has to make a new key while units keep passwords protected
// with the old one says so (once: the next save finds the key).
TEST(NodeStore, ANewKeyBesideOldProtectedPasswordsIsTold) {
    TempAppFolder folder;
    ASSERT_TRUE(
        writeNodeStore({GroupParams{"G", {unit("1", "a", "l", "secret"), unit("2", "b", "l", "x")}}}));
    const std::string key = keyFolder(folder) + "/password.key";
    // Without its key, the file still holds two protected passwords, and the read below marks both
    // units as unreadable.
    fs::rename(key, key + ".away");
    NodeList list = readNodeStore();
    ASSERT_EQ(list.at(0).nodes.size(), 2u);
    EXPECT_TRUE(list[0].nodes[0].passwordUnreadable());
    // A new password has to be protected, which forces the save to make a key. The two old lines
    // are written back as they are, and they are the 2 in the message.
    list[0].nodes.push_back(unit("3", "c", "l", "new"));
    StringLogSink log;
    EXPECT_TRUE(writeNodeStore(list, log));
    EXPECT_EQ(narrowToUtf8(log.text()), "Создан новый ключ паролей " + key +
                                            ". Сохранённые пароли узлов (2) защищены прежним ключом и не "
                                            "читаются, пока он не возвращён\n");
    StringLogSink again;
    // The key now exists, so the save has nothing to tell, even though the two old passwords still
    // cannot be read.
    EXPECT_TRUE(writeNodeStore(readNodeStore(), again));
    EXPECT_EQ(again.text(), "");
}
#endif

#ifndef _WIN32
// Links planted at the temporary names older versions used (the process id)
// are never written through; the store is replaced by a file of its own.
TEST(NodeStore, ASaveNeverWritesThroughALinkAtATemporaryName) {
    TempAppFolder folder;
    TempFolder elsewhere;
    const std::string victim = elsewhere.file("victim.txt");
    writeFileBytes(victim, "precious");
    fs::create_directories(folder.file("data"));
    // If the save opened this name and wrote to it, the store's content would land in the victim
    // file.
    fs::create_symlink(victim, storeFile(folder) + "." + std::to_string(::getpid()) + ".tmp");
    ASSERT_TRUE(writeNodeStore(sampleList()));
    EXPECT_EQ(readFileBytes(victim), "precious");
    // symlink_status() does not follow links, so a link at the store path would show up as one.
    EXPECT_EQ(fs::symlink_status(storeFile(folder)).type(), fs::file_type::regular);
    EXPECT_EQ(describe(readNodeStore()), describe(sampleList()));
}
#endif
