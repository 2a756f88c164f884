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

} // namespace

TEST(HelpPage, ExplainsEveryLogLine) {
    const std::string page = readFileBytes(CALDRIS_HELP_PAGE_SOURCE);
    ASSERT_FALSE(page.empty());
    const UnitText unitLines[] = {
        UnitText::LoggedIn,
        UnitText::Unreachable,
        UnitText::TimeSent,
        UnitText::TimeNotSent,
        UnitText::RtcWritten,
        UnitText::RtcNotWritten,
        UnitText::TimeNotReceived,
        UnitText::WrongBoardType,
        UnitText::BadUnitTime,
        UnitText::PasswordUnreadable,
        UnitText::Interrupted,
        UnitText::ParallelNotNumber,
        UnitText::ParallelNotNumberEnd,
        UnitText::ParallelCapped,
        UnitText::ParallelCappedEnd,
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
    };
    for (const char* line : otherLines)
        EXPECT_NE(page.find(line), std::string::npos) << line;
}
