// The shipped help page explains every line the program writes to its log.
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/file_read.h"
#include "base/narrow_text.h"
#include "base/paths.h"
#include "base/progress.h"
#include "nodes/map_import.h"
#include "nodes/node_list.h"
#include "nodes/node_store.h"
#include "schedule/settings.h"
#include "tests/support/temp_folder.h"
#include "unit/reference_clock.h"
#include "unit/run_summary.h"
#include "unit/unattended_run.h"
#include "unit/unit_texts.h"

namespace {

/// Stands for a name, an address or a file in a line the program writes.
const char kPlaceholder = '\x01';

/// The PC's clock as a stand-in says, synchronised, while it lives.
class StandInClock {
public:
    StandInClock()
        : previous_(overrideReferenceClock([] {
              return ReferenceClock{ClockSync::synchronised, 1};
          })) {}
    ~StandInClock() { overrideReferenceClock(previous_); }

private:
    std::function<ReferenceClock()> previous_;
};

std::string withoutLineEnds(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string collapsedBlanks(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!blank)
            out += c;
        else if (out.empty() || out.back() != ' ')
            out += ' ';
    }
    return out;
}

std::string replacedAll(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); !what.empty() && at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

size_t characters(const std::string& utf8) {
    size_t count = 0;
    for (const char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

/// The fixed parts of log lines as the program wrote them (UTF-8): the page
/// shows a name, an address, a file, a count, a line number or a date in
/// their place, and lists the reasons after ": " and the sentences after
/// ". " apart. Limits ("4 КиБ", "32 МиБ") are fixed parts. Parts of fewer
/// than three characters say nothing and are left out.
std::vector<std::string> fixedParts(const std::string& utf8) {
    std::vector<std::string> parts;
    std::string part;
    const auto cut = [&] {
        part = trimmed(part);
        if (characters(part) >= 3)
            parts.push_back(part);
        part.clear();
    };
    for (size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == kPlaceholder || c == '\n') {
            cut();
        } else if ((c == ':' || c == '.') && i + 1 < utf8.size() && utf8[i + 1] == ' ') {
            cut();
            ++i;
        } else if (isDigit(c)) {
            size_t end = i;
            while (end < utf8.size() && isDigit(utf8[end]))
                ++end;
            const std::string after = utf8.substr(end, 8);
            const bool limit = after.rfind(" КиБ", 0) == 0 || after.rfind(" МиБ", 0) == 0;
            if (limit)
                part += utf8.substr(i, end - i);
            else
                cut();
            i = end - 1;
        } else {
            part += c;
        }
    }
    cut();
    return parts;
}

/// Every line the program writes in the given situations, as UTF-8, taken
/// from the program's own code with placeholders for what varies.
std::vector<std::string> writtenLines() {
    std::vector<std::string> lines;
    const auto take = [&lines](const StringLogSink& log) { lines.push_back(narrowToUtf8(log.text())); };
    const std::string placeholder(1, kPlaceholder);

    // The unit protocol's lines.
    for (const UnitText which : {UnitText::GroupHeading,       UnitText::LoggedIn,
                                 UnitText::Unreachable,        UnitText::TimeSent,
                                 UnitText::TimeNotSent,        UnitText::RtcWritten,
                                 UnitText::RtcNotWritten,      UnitText::TimeNotReceived,
                                 UnitText::WrongBoardType,     UnitText::BadUnitTime,
                                 UnitText::PasswordUnreadable, UnitText::Interrupted,
                                 UnitText::ParallelNotNumber,  UnitText::ParallelNotNumberEnd,
                                 UnitText::ParallelCapped,     UnitText::ParallelCappedEnd,
                                 UnitText::LoginRefused,       UnitText::CommandRefused,
                                 UnitText::TimeConfirmed,      UnitText::TimeNotConfirmed,
                                 UnitText::TimeNotReadBack,    UnitText::SetButOff,
                                 UnitText::SetButOffMiddle,    UnitText::PastLastSecond,
                                 UnitText::PreciseOffset,      UnitText::PreciseSilent,
                                 UnitText::PreciseBound,       UnitText::PreciseReadings,
                                 UnitText::PreciseFailed,      UnitText::SetAgain,
                                 UnitText::SetAgainEnd})
        lines.push_back(narrowToUtf8(withoutLineEnds(unitText(which))));

    // Units whose stored password cannot be read, more than are named one by one.
    {
        NodeList groups{GroupParams{"G", {}}};
        for (int i = 0; i < 11; ++i)
            groups[0].nodes.push_back(NodeParams{placeholder, placeholder, "l", {}, {}, {}, {}, "x"});
        StringLogSink log;
        reportUnreadablePasswords(groups, log);
        take(log);
    }

    // Map files the import refuses, whole or in part.
    const std::string longValue(kMaxFieldBytes + 1, 'x');
    const std::string maps[] = {
        "[AreaNodes]\r\n[GroupNodes]\r\nName[0]=G\r\n[DevNodes]\r\nIP[0]=[GroupNode]\r\nName[0]=" +
            placeholder + "\r\nLogin[0]=l\r\nPassword[0]=p\r\nE[0]=1\r\nParent[0]=G\r\n",
        "[AreaNodes]\r\n[GroupNodes]\r\nName[0]=" + longValue + "\r\n[DevNodes]\r\n",
        "[Other]\r\n",
    };
    for (const std::string& map : maps) {
        NodeList result;
        StringLogSink log;
        parseMapFile(map, result, log, placeholder);
        take(log);
    }
    for (const ReadStatus status : {ReadStatus::notRegular, ReadStatus::tooLarge})
        lines.push_back(narrowToUtf8(readFailureText(FileRead{status, 0}, kMaxNodeFileBytes)));

    // The unit list and the settings file in the program's folder.
    {
        TempAppFolder folder;
        const std::string storePath = nodeStorePath();
        NodeList longGroup{GroupParams{longValue, {}}};
        NodeList longField{
            GroupParams{"G", {NodeParams{placeholder, placeholder, longValue, {}, {}, {}, {}, {}}}}};
        for (const NodeList* list : {&longGroup, &longField}) {
            StringLogSink log;
            writeNodeStore(*list, log);
            lines.push_back(
                replacedAll(replacedAll(narrowToUtf8(log.text()), narrowToUtf8(storePath), placeholder),
                            std::string(64, 'x') + "...", placeholder));
        }
        writeFileBytes(folder.file("data/data.ini"),
                       "[GroupNode]\r\n" + std::string(kMaxStoreLineBytes + 1, 'x') + "\r\n");
        NodeList list;
        StringLogSink readLog;
        readNodeStore(list, readLog);
        lines.push_back(replacedAll(narrowToUtf8(readLog.text()), narrowToUtf8(storePath), placeholder));

        writeFileBytes(folder.file("data/config.ini"),
                       "Time=" + std::string(kMaxSettingsBytes, '0') + "\r\n");
        lines.push_back(replacedAll(narrowToUtf8(readSettings().fileNotice), narrowToUtf8(settingsFilePath()),
                                    placeholder));

        // Other things in the settings file's place.
        const std::function<void(const std::string&)> inPlace[] = {
            [](const std::string& f) { std::filesystem::create_directory(f); },
#ifndef _WIN32
            [](const std::string& f) { ::mkfifo(f.c_str(), 0600); },
            [](const std::string& f) { std::filesystem::create_symlink("/dev/null", f); },
            [](const std::string& f) { std::filesystem::create_symlink(f + ".gone", f); },
#endif
        };
        for (const auto& make : inPlace) {
            std::filesystem::remove(settingsFilePath());
            make(settingsFilePath());
            lines.push_back(replacedAll(narrowToUtf8(readSettings().fileNotice),
                                        narrowToUtf8(settingsFilePath()), placeholder));
        }
    }

    // Before an unattended run: settings that could not be read, a unit list
    // that is missing or holds no unit.
    {
        Settings unread;
        unread.fileNotice = "x";
        lines.push_back(narrowToUtf8(unattendedOptions(unread).notices));
        TempAppFolder folder;
        for (const bool made : {false, true}) {
            if (made)
                writeFileBytes(folder.file("data/data.ini"), "");
            StringLogSink log;
            readUnattendedInputs(log);
            lines.push_back(
                replacedAll(narrowToUtf8(log.text()), narrowToUtf8(nodeStorePath()), placeholder));
        }
    }

    // The unattended run: its log file's heading and its summary.
    {
        TempFolder folder;
        { RunLogFile file(folder.path()); }
        lines.push_back(readFileBytes(folder.file(kRunLogName)));
        lines.push_back(narrowToUtf8(syncSummaryText(8, 7)));
    }

    // The PC clock's state in every case, as the log and the window say it.
    for (const ReferenceClock clock :
         {ReferenceClock{ClockSync::synchronised, 12000}, ReferenceClock{ClockSync::synchronised, -1},
          ReferenceClock{ClockSync::notSynchronised, -1}, ReferenceClock{ClockSync::unknown, -1}}) {
        for (const long long second : {kReleaseSecond, kReleaseSecond - 1, kLastReadableSecond + 1}) {
            const ClockCheck check = checkClock(clock, second);
            for (const std::string& text : {clockStateText(check), clockLogLine(check),
                                            clockRefusal(check, true), clockRefusalNotice(check, true)})
                if (!text.empty())
                    lines.push_back(narrowToUtf8(text));
        }
    }
    lines.push_back(narrowToUtf8(clockDeclinedLine()));

    // The summary block with every reason, a note and the notification.
    {
        NodeList list{GroupParams{placeholder, {}}};
        for (int value = 0; value <= static_cast<int>(UnitOutcome::pastLastSecond); ++value)
            list[0].nodes.push_back(NodeParams{placeholder, placeholder, "l", {}, {}, {}, {}, {}});
        RunResult sync;
        sync.units = unitsNotReached(list);
        for (size_t value = 0; value < sync.units.size(); ++value)
            sync.units[value].outcome = static_cast<UnitOutcome>(value);
        sync.notification = syncSummaryText(1, 1);
        lines.push_back(narrowToUtf8(summaryBlock(list, sync)));
        RunResult check = sync;
        check.kind = RunKind::check;
        check.notification.clear();
        lines.push_back(narrowToUtf8(summaryBlock(list, check)));
    }

    // A run log that cannot be written, as the run says it.
    {
        TempAppFolder folder;
        const StandInClock clock;
        writeFileBytes(folder.file("data/unattended.log/x"), "");
        StringLogSink log;
        NullProgress progress;
        UnattendedRun run(log);
        run.synchronise({}, progress, {});
        // The file's path as this platform writes it.
        lines.push_back(replacedAll(narrowToUtf8(run.notification()),
                                    narrowToUtf8(dataFolder() + kPathSep + kRunLogName), placeholder));
    }

    // The settings' switches with values they do not take.
    {
        TempAppFolder folder;
        writeFileBytes(folder.file("data/config.ini"), "VerifyAfterSet=x\r\nRequireSyncedClock=x\r\n");
        lines.push_back(replacedAll(narrowToUtf8(readSettings().switchNotice), "=x", "=" + placeholder));
        writeFileBytes(folder.file("data/config.ini"),
                       "ReadBeforeSet=x\r\nPreciseReadings=x\r\nSetTolerance=x\r\n");
        lines.push_back(replacedAll(narrowToUtf8(readSettings().readingNotice), "=x", "=" + placeholder));
    }

    // A setting the window's menu cannot save: a settings file that cannot
    // be read, or one the setting would make too large.
    {
        TempAppFolder folder;
        const std::string path = settingsFilePath();
        const std::function<void()> inPlace[] = {
            [&] { std::filesystem::create_directories(path); },
            [&] { writeFileBytes(path, std::string(kMaxSettingsBytes + 1, '#')); },
            [&] { writeFileBytes(path, std::string(kMaxSettingsBytes - 4, '#')); },
        };
        for (const auto& make : inPlace) {
            std::filesystem::remove_all(path);
            make();
            StringLogSink log;
            saveSetting(kReadBeforeSetKey, "1", log);
            lines.push_back(replacedAll(narrowToUtf8(log.text()), narrowToUtf8(path), placeholder));
        }
    }
    return lines;
}

} // namespace

TEST(HelpPage, ExplainsEveryLogLine) {
    const std::string page = readFileBytes(CALDRIS_HELP_PAGE_SOURCE);
    ASSERT_FALSE(page.empty());
    // Lines of the page are wrapped: any run of blanks counts as one.
    const std::string flowing = collapsedBlanks(page);

    // Each fixed part once, with the first line it was found in.
    std::map<std::string, std::string> parts;
    for (const std::string& line : writtenLines()) {
        ASSERT_FALSE(line.empty()) << "a situation above wrote nothing";
        for (const std::string& part : fixedParts(line))
            parts.emplace(part, line);
    }
    for (const auto& [part, line] : parts)
        EXPECT_NE(flowing.find(part), std::string::npos) << part << "\n  of: " << line;

    // Lines written where no text source can be reached from here (the
    // window, the scheduler, the password key on Linux), and fixed parts of
    // reasons the situations above do not produce.
    const char* const otherLines[] = {
        "Не удалось открыть файл справки!",
        "Настройки сброшены",
        "Не удалось удалить файл настроек",
        "Task creation failed!",
        "список узлов не сохранён, прежний список оставлен",
        "Список узлов не сохранён в файл",
        "доступен не только владельцу (права 0644, нужны 0600)",
        "принадлежит другому пользователю",
        "повреждён (размер",
        "не обычный файл",
        "не читается",
        "открыта для записи другим пользователям",
        "— не папка",
        "не удалось создать ключ паролей",
        "не найдена домашняя папка для ключа паролей (переменная HOME)",
        "защита паролей недоступна",
        "список узлов больше 32 МиБ",
        "не удалось создать папку",
        "ошибка записи (",
        "не удалось прочитать (",
        "Список узлов не сохранён: файл",
        "не удалось прочитать, и перезапись потеряла бы узлы в нём",
        "Сохранённые пароли не расшифрованы:",
        "не найден»",
        "Создан новый ключ паролей",
        "защищены прежним ключом и не читаются, пока он не возвращён",
        "Значение поля длиннее 4096 байт!",
        "Не удалось дописать историю часов в",
        "Значение \"DriftAlarm=",
        "\" в файле настроек не число больше нуля: порог ухода часов 3,0 с/сутки",
        "блока требуют внимания",
        "Состояние часов сохранено в",
        "Список узлов пуст. Чтобы начать, импортируйте карту: Файл → Импорт карты Dravina, или добавьте узлы "
        "кнопкой «Добавить узлы».",
        "для окна программы нужен рабочий стол (дисплей не найден); без него работает «caldrissync "
        "start_task»",
        "они защищены не ключом паролей",
        ", а другим ключом или на другом компьютере",
        "они защищены для другой учётной записи или на другом компьютере",
        "caldrissync: журнал автоматического запуска не записан:",
        "caldrissync: ответ не выведен: стандартный вывод не принимает текст",
        "Часы этого компьютера не синхронизированы с сервером времени. Если они идут неверно, все узлы "
        "получат неверное время.",
        "Установить время узлов по часам этого компьютера?",
        "Папку данных не удалось закрепить за этим окном:",
        "Второе окно CaldrisSync с этой папкой не будет остановлено — не открывайте его: оно сохраняло бы "
        "свой список узлов поверх изменений этого окна.",
        "часы блока сместились между чтениями",
        "не меньше чем на",
        "блок показал невозможное время",
        "часы компьютера показали невозможное время",
        "часы компьютера переведены назад во время чтения",
        "Точно в пределах",
        "установленных узлов",
        "разница ПК – блок",
        "точная разница не доказана",
        "Установлено ещё раз в начале секунды",
    };
    for (const char* line : otherLines)
        EXPECT_NE(flowing.find(line), std::string::npos) << line;
}

namespace {

/// The values of attribute `name` in the page's tags `tag`, in page order.
std::vector<std::string> attributes(const std::string& page, const std::string& tag,
                                    const std::string& name) {
    std::vector<std::string> values;
    const std::regex pattern("<" + tag + "\\b[^>]*\\b" + name + "=\"([^\"]*)\"");
    for (std::sregex_iterator it(page.begin(), page.end(), pattern), end; it != end; ++it)
        values.push_back((*it)[1]);
    return values;
}

} // namespace

// Sections are added over time: each <h2> has an id and an entry in the
// contents, in the same order, and every link inside the page finds its
// target. The first section is the one by symptom.
TEST(HelpPage, TheContentsListEverySectionInOrderAndEveryLinkFindsItsTarget) {
    const std::string page = readFileBytes(CALDRIS_HELP_PAGE_SOURCE);
    const size_t tocStart = page.find("<div class=\"toc\">");
    ASSERT_NE(tocStart, std::string::npos);
    const size_t tocEnd = page.find("</div>", tocStart);
    const std::string toc = page.substr(tocStart, tocEnd - tocStart);

    std::vector<std::string> contents;
    for (const std::string& link : attributes(toc, "a", "href")) {
        ASSERT_EQ(link.rfind('#', 0), 0u) << link;
        contents.push_back(link.substr(1));
    }
    const std::vector<std::string> sections = attributes(page, "h2", "id");
    EXPECT_EQ(contents, sections);
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(sections.front(), "trouble");
    EXPECT_NE(page.find("<h2 id=\"trouble\">Если что-то не работает</h2>"), std::string::npos);
    EXPECT_LT(tocEnd, page.find("<h2 id=\"trouble\">")) << "the symptoms come right after the contents";

    std::set<std::string> ids;
    for (const std::string& id : attributes(page, "[a-z0-9]+", "id"))
        EXPECT_TRUE(ids.insert(id).second) << "id " << id << " twice";
    for (const std::string& link : attributes(page, "a", "href"))
        if (link.rfind('#', 0) == 0) {
            EXPECT_EQ(ids.count(link.substr(1)), 1u) << "no target for " << link;
        }
}

// The Windows program shows the page in the web view of Internet Explorer's
// engine, which without this line renders in an old compatibility mode. It
// must come first in <head>.
TEST(HelpPage, AsksInternetExplorersEngineForItsCurrentMode) {
    const std::string page = readFileBytes(CALDRIS_HELP_PAGE_SOURCE);
    const size_t head = page.find("<head>");
    ASSERT_NE(head, std::string::npos);
    const size_t meta = page.find("<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">");
    ASSERT_NE(meta, std::string::npos);
    EXPECT_EQ(page.find_first_not_of(" \r\n", head + 6), meta) << "not the first element of <head>";
}

// The table of troubles names each line of a unit's faults the log shows
// (tests/unit/trouble_table_test.cpp holds units to what it says of them),
// the cap on a unit's reply, and both causes of a summary "0 из 0". Of a set
// or an RTC write whose answer did not come it says that the unit may have
// done it: a unit answering late has.
TEST(HelpPage, TheTroubleSectionNamesEachFaultOfAUnitAndSaysWhatIsKnown) {
    const std::string page = collapsedBlanks(readFileBytes(CALDRIS_HELP_PAGE_SOURCE));
    const size_t start = page.find("<h2 id=\"trouble\">");
    ASSERT_NE(start, std::string::npos);
    const std::string trouble = page.substr(start, page.find("<h2 ", start + 1) - start);
    for (const char* shown :
         {"«Блок недоступен»", "«Не удалось отправить время»", "«Не удалось получить время»",
          "«Неверный тип платы»", "«Блок отклонил вход (HTTP 401)»", "«Время не было записано в RTC!»",
          "1 МиБ", "«Не было выбрано узлов!»"})
        EXPECT_NE(trouble.find(shown), std::string::npos) << shown;

    const std::pair<const std::string*, const char*> rows[] = {
        {&trouble, "затем «Не удалось отправить время»"},
        {&page, "<span class=\"t\">Не удалось отправить время</span>"},
        {&trouble, "<td>«Время не было записано в RTC!»</td>"},
        {&page, "<span class=\"t\">Время не было записано в RTC!</span>"}};
    for (const auto& [text, line] : rows) {
        const size_t at = text->find(line);
        ASSERT_NE(at, std::string::npos) << line;
        const std::string row = text->substr(at, text->find("</tr>", at) - at);
        EXPECT_NE(row.find("неизвестно"), std::string::npos) << row;
        EXPECT_EQ(row.find("не изменилось"), std::string::npos) << row;
    }
}
