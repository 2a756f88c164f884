// The clock history's file on POSIX: read by another CSV reader, private
// also once it is moved aside, and a file that cannot be written is said
// with its real reason.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file_append.h"
#include "base/file_read.h"
#include "base/narrow_text.h"
#include "tests/support/python_csv.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "unit/clock_history.h"

namespace {

constexpr long long kStart = 1741996800; // 2025-03-15 00:00:00 UTC

HistoryEvent checked(const std::string& name) {
    HistoryEvent event;
    event.time = kStart;
    event.kind = HistoryKind::check;
    event.group = cp1251("Котельная");
    event.name = name;
    event.ip = "10.0.0.1";
    event.outcome = UnitOutcome::checked;
    event.unitTime = kStart - 3;
    event.pcTime = kStart;
    return event;
}

} // namespace

// Python's csv module finds the header's fields in every record, names
// that need quoting, escaping or a guard among them, the titles of the
// difference whole, and a precise reading's milliseconds where it has them.
TEST(ClockHistory, AnotherCsvReaderFindsTheHeadersFieldsInEveryRecord) {
    TempFolder folder;
    StringLogSink log;
    HistoryWriter writer(folder.path(), log);
    const struct {
        const char* name; // UTF-8
        const char* read; // the field as the other reader gives it
    } names[] = {
        {"a;b", "a;b"},
        {"say \"hi\"", "say \"hi\""},
        {"two\r\nlines", "two\\x0d\\x0alines"},
        {"F-ctl\x1b[2J", "F-ctl\\x1b[2J"},
        {"C:\\units\\x1b", "C:\\units\\x5cx1b"},
        {"=1+1", "'=1+1"},
        {"Котёл", "Котёл"},
    };
    std::vector<HistoryEvent> events;
    for (const auto& name : names)
        events.push_back(checked(cp1251(name.name)));
    ASSERT_TRUE(writer.append(events));
    HistoryEvent precise = checked("B");
    precise.differenceMs = 2712;
    precise.boundMs = 4;
    HistoryEvent ahead = checked("C");
    ahead.unitTime = kStart + 1;
    ahead.differenceMs = -1003;
    ahead.boundMs = 0;
    HistoryEvent set = checked("D");
    set.kind = HistoryKind::set;
    set.outcome = UnitOutcome::timeSet;
    set.unitTime.reset();
    ASSERT_TRUE(writer.append({precise, ahead, set}));

    const auto records = readByPythonCsv(folder.file("history.csv"));
    ASSERT_EQ(records.size(), std::size(names) + 4);
    ASSERT_EQ(records[0].size(), 11u);
    EXPECT_EQ(records[0][0], "Время (UTC)");
    EXPECT_EQ(records[0][8], "Разница, с (ПК − блок; больше нуля — часы блока отстают)");
    EXPECT_EQ(records[0][9], "Разница, мс");
    EXPECT_EQ(records[0][10], "Погрешность, мс");
    for (size_t i = 1; i < records.size(); ++i) {
        ASSERT_EQ(records[i].size(), records[0].size()) << i;
        if (i <= std::size(names)) {
            EXPECT_EQ(records[i][3], names[i - 1].read);
            EXPECT_EQ(records[i][8], "3");
            EXPECT_EQ(records[i][9], "");
            EXPECT_EQ(records[i][10], "");
        }
    }
    const std::vector<std::string> last[] = {
        {"B", "3", "2712", "4"},
        {"C", "-1", "-1003", "0"},
        {"D", "", "", ""},
    };
    for (size_t i = 0; i < std::size(last); ++i) {
        const auto& record = records[std::size(names) + 1 + i];
        EXPECT_EQ((std::vector<std::string>{record[3], record[8], record[9], record[10]}), last[i]) << i;
    }
}

// A full history moved aside is this user's alone, as the run log, whatever
// mode it had.
TEST(ClockHistory, TheHistoryMovedAsideIsPrivate) {
    TempFolder folder;
    const std::string path = folder.file("history.csv");
    writeFileBytes(path, historyHeader() + std::string(static_cast<size_t>(kHistoryLimit), 'x') + "\r\n");
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    StringLogSink log;
    ASSERT_TRUE(HistoryWriter(folder.path(), log).append({checked("A")}));
    const auto mode = [](const std::string& file) {
        return std::filesystem::status(file).permissions() & std::filesystem::perms::all;
    };
    EXPECT_EQ(mode(folder.file("history.1.csv")), std::filesystem::perms(0600));
    EXPECT_EQ(mode(path), std::filesystem::perms(0600));
    EXPECT_EQ(readFileBytes(path), historyHeader() + historyLine(checked("A")));
}

// What stands in the history's place, or a disk that takes no more, is said
// with its real reason: in the log once, and to the caller. A named pipe
// that a reader holds open opens for writing at once, and is no file either.
TEST(ClockHistory, AHistoryThatCannotBeWrittenSaysWhy) {
    const std::string notRegular = appendFailureText(AppendFailure{true, 0});
    const std::string before = historyHeader() + historyLine(checked("A"));
    int reader = -1;
    const struct Case {
        const char* what;
        std::function<void(const std::string& path)> plant;
        std::string reason;
        rlim_t sizeLimit = RLIM_INFINITY;
    } cases[] = {
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }, notRegular},
        {"a named pipe", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, notRegular},
        {"a named pipe held open by a reader",
         [&](const std::string& path) {
             ::mkfifo(path.c_str(), 0600);
             reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
         },
         notRegular},
        {"a link", [](const std::string& path) { std::filesystem::create_symlink("/dev/null", path); },
         notRegular},
        {"a full disk", [&](const std::string& path) { writeFileBytes(path, before); },
         systemErrorText(EFBIG), before.size() + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder.file("history.csv");
        c.plant(path);
        StringLogSink log;
        HistoryWriter writer(folder.path(), log);
        EXPECT_EQ(writer.problem(), "");
        {
            // Past the limit a write fails with EFBIG instead of ending the process.
            const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
            rlimit previous{};
            ::getrlimit(RLIMIT_FSIZE, &previous);
            rlimit limited = previous;
            limited.rlim_cur = std::min(c.sizeLimit, previous.rlim_cur);
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
            errno = ENOENT; // whatever an earlier call left
            EXPECT_FALSE(writer.append({checked("B")}));
            EXPECT_FALSE(writer.append({checked("C")}));
            ::setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, previousSignal);
        }
        if (reader >= 0)
            ::close(reader);
        reader = -1;
        EXPECT_EQ(writer.problem(), path + ": " + c.reason);
        EXPECT_EQ(log.text(), cp1251("Не удалось дописать историю часов в ") + path + ": " + c.reason + "\n");
        if (c.sizeLimit != RLIM_INFINITY) {
            EXPECT_EQ(readFileBytes(path), before); // no piece of the lines stays
        }
    }
}
