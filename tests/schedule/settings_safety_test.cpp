// The settings file under hostile conditions: something else in its place
// (told, and left alone), a link planted at a temporary name, two copies of
// the program saving at once.
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/file_read.h"
#include "base/narrow_text.h"
#include "schedule/settings.h"
#include "tests/support/pipe_in_place.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

TEST(SettingsSafety, OnlyARegularFileWithinItsLimitIsReadOrRewrittenAndWhatIsNotReadIsTold) {
    struct Case {
        const char* what;
        bool pipe;
        std::function<void(const std::string& file)> make;
        const char* told;      // the log line's reason; null: the system's for ELOOP
        bool leftAlone = true; // by a save too
    };
    const Case cases[] = {
        {"a named pipe", true, [](const std::string&) {}, "это именованный канал, а не файл"},
        {"a link to /dev/zero", false, [](const std::string& f) { fs::create_symlink("/dev/zero", f); },
         "это устройство, а не файл"},
        {"a folder", false, [](const std::string& f) { fs::create_directory(f); }, "это папка, а не файл"},
        {"a link to a folder", false,
         [](const std::string& f) { fs::create_directory_symlink(fs::path(f).parent_path(), f); },
         "это папка, а не файл"},
        // A save puts a file in its place: there is no file it could lose.
        {"a link that leads nowhere", false, [](const std::string& f) { fs::create_symlink(f + ".gone", f); },
         "это ссылка на несуществующий файл", false},
        {"a link to itself (a read error)", false, [](const std::string& f) { fs::create_symlink(f, f); },
         nullptr},
        {"larger than 8 KiB", false,
         [](const std::string& f) {
             writeFileBytes(f, "Time=07:00:00\r\n" + std::string(kMaxSettingsBytes, 'x'));
         },
         "файл больше 8 КиБ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempAppFolder app;
        const std::string file = app.file("data/config.ini");
        fs::create_directories(app.file("data"));
        std::unique_ptr<PipeInPlace> pipe;
        if (c.pipe)
            pipe = std::make_unique<PipeInPlace>(file);
        c.make(file);
        const fs::file_type type = fs::symlink_status(file).type();
        std::error_code loop; // a link to itself has no type to follow
        const std::string before = fs::is_regular_file(file, loop) ? readFileBytes(file) : std::string();
        const Settings settings = readSettings();
        EXPECT_EQ(settings.startTime, "");
        const std::string reason =
            c.told ? c.told : "не удалось прочитать (" + narrowToUtf8(systemErrorText(ELOOP)) + ")";
        EXPECT_EQ(narrowToUtf8(settings.fileNotice),
                  "Файл настроек " + file + " не прочитан: " + reason + "\n");
        if (!c.leftAlone)
            continue;
        saveSetting("Time=", "08:00:00");
        if (pipe) {
            EXPECT_FALSE(pipe->readerWaited()) << "a reader waited for a writer";
        }
        EXPECT_EQ(fs::symlink_status(file).type(), type);
        if (!before.empty()) {
            EXPECT_EQ(readFileBytes(file), before);
        }
    }
}

// Сбросить настройки → OK → Cancel writes the settings file anew: a link
// planted at the temporary name of older versions is not written through.
TEST(SettingsSafety, ASaveNeverWritesThroughALinkAtATemporaryName) {
    TempAppFolder app;
    TempFolder elsewhere;
    const std::string victim = elsewhere.file("victim.txt");
    writeFileBytes(victim, "precious");
    fs::create_directories(app.file("data"));
    fs::create_symlink(victim, app.file("data/temp.ini"));
    // Older versions wrote through "config.ini.<their process id>.tmp".
    fs::create_symlink(victim, app.file("data/config.ini." + std::to_string(::getpid()) + ".tmp"));

    ASSERT_TRUE(deleteSettingsFile());
    saveSetting("Time=", "07:30:00");
    saveSetting("Time=", "07:45:00"); // and a save over an existing file

    EXPECT_EQ(readFileBytes(victim), "precious");
    EXPECT_EQ(fs::symlink_status(app.file("data/config.ini")).type(), fs::file_type::regular);
    EXPECT_EQ(readFileBytes(app.file("data/config.ini")), "Time=07:45:00\r\n");
}

// Two copies saving at once: each save replaces the file whole, so a reader
// only ever finds one save's content, never a mix of two.
TEST(SettingsSafety, SavesAtOnceNeverMixTheirContent) {
    TempAppFolder app;
    const std::string file = app.file("data/config.ini");
    // Lines added by hand make every write long enough to overlap.
    std::string notes;
    for (int i = 0; i < 200; ++i)
        notes += "# note " + std::to_string(i) + " kept by every save\r\n";
    writeFileBytes(file, notes + "Time=00:00:00\r\n");
    const std::set<std::string> whole = {notes + "Time=11:11:11\r\n", notes + "Time=22:22:22\r\n",
                                         notes + "Time=00:00:00\r\n"};
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::string seen;
    std::thread reader([&] {
        while (!done) {
            const std::string content = readFileBytes(file);
            if (whole.count(content) == 0 && mixed++ == 0)
                seen = content;
        }
    });
    std::thread first([] {
        for (int i = 0; i < 300; ++i)
            saveSetting("Time=", "11:11:11");
    });
    std::thread second([] {
        for (int i = 0; i < 300; ++i)
            saveSetting("Time=", "22:22:22");
    });
    first.join();
    second.join();
    done = true;
    reader.join();
    EXPECT_EQ(mixed, 0) << seen;
    EXPECT_EQ(whole.count(readFileBytes(file)), 1u) << readFileBytes(file);
}
