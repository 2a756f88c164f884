#include "unit/unattended_run.h"

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "base/narrow_text.h"
#include "base/paths.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/unit/unit_fixture.h"

namespace {

// The summary's title line starts with ==== too, so the words and the time stamp are what mark a
// run's heading. The final newline belongs to the match, so its suffix starts at the first logged
// line.
const std::regex kHeading("==== Автоматический запуск \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ====\n");

} // namespace

TEST(UnattendedRun, SummaryTextCountsSucceededOutOfTotal) {
    const struct {
        int total, succeeded;
        const char* text;
    } cases[] = {
        {0, 0, "Успешно синхронизированно 0 из 0 узлов"},
        {3, 2, "Успешно синхронизированно 2 из 3 узлов"},
        {150, 150, "Успешно синхронизированно 150 из 150 узлов"},
    };
    // The total is passed first but printed last: 3 and 2 give "2 из 3". Only that row would show
    // the two arguments swapped, as the other rows hold equal numbers.
    for (const auto& c : cases)
        EXPECT_EQ(syncSummaryText(c.total, c.succeeded), cp1251(c.text));
}

TEST(UnattendedRun, RunLogAddsAHeadedUtf8SectionPerRunInANewFolderIfNeeded) {
    TempFolder root;
    const std::string folder = root.file("data");
    {
        RunLogFile log(folder);
        log.append(cp1251("Группа Север\n"));
    }
    {
        RunLogFile log(folder);
        log.append(cp1251("Блок недоступен\n\n"));
    }
    const std::string text = readFileBytes(folder + "/unattended.log");
    std::smatch first;
    ASSERT_TRUE(std::regex_search(text, first, kHeading)) << text;
    EXPECT_EQ(first.position(0), 0);
    // Kept in a named string because the second match holds iterators into it. Up to the next ====
    // it must be exactly the first run's line, now in UTF-8.
    const std::string afterFirst = first.suffix();
    EXPECT_EQ(afterFirst.substr(0, afterFirst.find("====")), "Группа Север\n");
    std::smatch second;
    ASSERT_TRUE(std::regex_search(afterFirst, second, kHeading)) << text;
    EXPECT_EQ(second.suffix().str(), "Блок недоступен\n\n");
}

TEST(UnattendedRun, RunLogMovesAFullFileAsideBeforeANewRun) {
    const struct {
        long long size;
        bool moved;
    } cases[] = {{kRunLogLimit - 1, false}, {kRunLogLimit, true}, {kRunLogLimit + 100, true}};
    // The limit itself already counts as full: one byte less stays, the exact size moves. The old
    // unattended.log.1 is there each time, to show that a move replaces it and that no move leaves
    // it alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TempFolder folder;
        const std::string old(static_cast<size_t>(c.size), 'x');
        writeFileBytes(folder.file("unattended.log"), old);
        writeFileBytes(folder.file("unattended.log.1"), "older\n");
        {
            RunLogFile log(folder.path());
            log.append("run\n");
        }
        const std::string text = readFileBytes(folder.file("unattended.log"));
        if (c.moved) {
            EXPECT_EQ(readFileBytes(folder.file("unattended.log.1")), old);
            EXPECT_TRUE(std::regex_search(text, kHeading));
            EXPECT_EQ(text.substr(text.size() - 4), "run\n");
            EXPECT_LT(text.size(), 100u);
        } else {
            EXPECT_EQ(readFileBytes(folder.file("unattended.log.1")), "older\n");
            // The size matters only when the log is opened: one byte below the limit, the file
            // still takes the whole new section and ends up above it.
            EXPECT_EQ(text.substr(0, old.size()), old);
            EXPECT_EQ(text.substr(text.size() - 4), "run\n");
        }
    }
}

TEST(UnattendedRun, AnEmptyNodeListContactsNobodyAndLogsTheClockAndTheSummary) {
    TempAppFolder folder;
    const StandInReferenceClock clock({ClockSync::synchronised, 500});
    StringLogSink log;
    NullProgress progress;
    const std::string expected =
        "Часы компьютера синхронизированы с сервером времени (оценка погрешности ±500 "
        "мкс)\n==== Итог синхронизации ====\nВремя установлено: 0 из 0 узлов\n"
        "Успешно синхронизированно 0 из 0 узлов\n";
    {
        UnattendedRun run(log);
        const RunResult result = run.synchronise({}, progress, {});
        EXPECT_EQ(result.started(), 0);
        EXPECT_EQ(result.done(), 0);
        EXPECT_EQ(run.notification(), cp1251("Успешно синхронизированно 0 из 0 узлов"));
    }
    EXPECT_EQ(narrowToUtf8(log.text()), expected);
    const std::string text = readFileBytes(folder.file("data/unattended.log"));
    std::smatch heading;
    ASSERT_TRUE(std::regex_search(text, heading, kHeading)) << text;
    EXPECT_EQ(heading.suffix().str(), expected);
}

// Lines the caller writes before the run (the unit list's and the key's
// problems) reach the run log, the window's earlier lines the file alone.
TEST(UnattendedRun, EveryLineOfTheRunReachesTheRunLog) {
    TempAppFolder folder;
    const StandInReferenceClock clock({ClockSync::unknown, -1});
    StringLogSink log;
    NullProgress progress;
    {
        UnattendedRun run(log);
        run.recordEarlier(cp1251("окно: прежняя строка\n"));
        run.log().append(cp1251("Сохранённые пароли не расшифрованы: ключ\n"));
        RunOptions options;
        options.notices = cp1251("настройки\n");
        run.synchronise({GroupParams{cp1251("Север"), {}}}, progress, options);
    }
    const std::string file = readFileBytes(folder.file("data/unattended.log"));
    // The order is fixed: what the caller logged, then the options' notices, the clock's state,
    // the groups and the summary.
    const std::string run = "Сохранённые пароли не расшифрованы: ключ\nнастройки\n"
                            "Синхронизированы ли часы компьютера с сервером времени, узнать не удалось\n"
                            "Группа Север\n==== Итог синхронизации ====\n";
    // Found at position 0, so the window's earlier line did not reach this log. Only the start is
    // compared; the summary's counts are left to other tests.
    EXPECT_EQ(narrowToUtf8(log.text()).rfind(run, 0), 0u) << narrowToUtf8(log.text());
    // The ==== before the earlier line is the end of the heading, so that line comes first in the
    // section and the run's own text follows it directly.
    EXPECT_NE(file.find("====\nокно: прежняя строка\n" + run), std::string::npos) << file;
}

TEST(UnattendedRun, ARunLogThatCannotBeWrittenIsSaidAndDoesNotDisturbTheRun) {
    TempAppFolder folder;
    const StandInReferenceClock clock({ClockSync::synchronised, -1});
    std::filesystem::create_directories(folder.file("data/unattended.log")); // a folder in its place
    StringLogSink log;
    NullProgress progress;
    UnattendedRun run(log);
    // The group has no units, so nothing is contacted, yet its name is still logged: the lost file
    // does not stop the run from going through its groups.
    const RunResult result = run.synchronise({GroupParams{cp1251("Север"), {}}}, progress, {});
    EXPECT_EQ(result.started(), 0);
    const std::string problem = "Журнал запуска не записан: " + narrowToUtf8(dataFolder() + kPathSep) +
                                "unattended.log: это не обычный файл (ссылка, папка или устройство)";
    EXPECT_EQ(narrowToUtf8(run.notification()), "Успешно синхронизированно 0 из 0 узлов. " + problem);
    EXPECT_NE(narrowToUtf8(log.text()).find("Группа Север\n"), std::string::npos);
    // The newlines on both sides require the problem to stand on a line of its own, in the same
    // words as in the notification.
    EXPECT_NE(narrowToUtf8(log.text()).find("\n" + problem + "\n"), std::string::npos)
        << narrowToUtf8(log.text());
}
