// The shipped help page explains every line the program writes to its log.
#include <string>

#include <gtest/gtest.h>

#include "base/narrow_text.h"
#include "tests/support/temp_folder.h"
#include "unit/unit_texts.h"

namespace {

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

} // namespace

TEST(HelpPage, ExplainsEveryLogLine) {
    const std::string page = readFileBytes(CALDRIS_HELP_PAGE_SOURCE);
    ASSERT_FALSE(page.empty());
    const UnitText unitLines[] = {
        UnitText::LoggedIn,           UnitText::Unreachable,    UnitText::TimeSent,
        UnitText::TimeNotSent,        UnitText::RtcWritten,     UnitText::RtcNotWritten,
        UnitText::TimeNotReceived,    UnitText::WrongBoardType, UnitText::BadUnitTime,
        UnitText::PasswordUnreadable,
    };
    for (const UnitText which : unitLines) {
        const std::string line = narrowToUtf8(withoutLineEnds(unitText(which)));
        EXPECT_NE(page.find(line), std::string::npos) << line;
    }
    const char* const otherLines[] = {
        "Не удалось открыть файл справки!",
        "Настройки сброшены",
        "Не удалось удалить файл настроек",
        "Task creation failed!",
        // The fixed parts of lines about the unit list's and settings files.
        "не импортирована:",
        "значение в строке",
        "файл больше 32 МиБ",
        "это не обычный файл",
        "список узлов не сохранён, прежний список оставлен",
        "Список узлов не сохранён в файл",
        "доступен не только владельцу (права 0644, нужны 0600)",
        "принадлежит другому пользователю",
        "открыта для записи другим пользователям",
        "Список узлов не сохранён: файл",
        "не удалось прочитать, и перезапись потеряла бы узлы в нём",
        "Список узлов не прочитан из файла",
        "Файл не перезаписывается, пока его нельзя прочитать",
        "Сохранённые пароли не расшифрованы:",
        "Создан новый ключ паролей",
        "защищены прежним ключом и не читаются, пока он не возвращён",
        "Файл настроек",
        "Значение поля длиннее 4096 байт!",
    };
    // Lines of the page are wrapped: any run of blanks counts as one.
    const std::string flowing = collapsedBlanks(page);
    for (const char* line : otherLines)
        EXPECT_NE(flowing.find(line), std::string::npos) << line;
}
