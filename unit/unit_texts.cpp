/*
 * Keeps the log and dialog texts as UTF-8 literals and hands them out in the program's narrow
 * encoding. The first unitText call converts the whole table; later calls only index the result.
 */
#include "unit/unit_texts.h"

#include <array>

#include "base/narrow_text.h"

namespace {

constexpr const char* kUtf8[] = {
    "Группа ",
    "Авторизация прошла успешно\n",
    "Блок недоступен\n\n",
    "Время отправлено успешно\n",
    "Не удалось отправить время\n",
    "Запись в RTC прошла успешно!",
    "Время не было записано в RTC!\n",
    "Не удалось получить время\n",
    "Неверный тип платы\n",
    "Не удалось прочитать время блока\n",
    "Пароль блока не удалось расшифровать, блок пропущен\n\n",
    " дней ",
    "Подождите",
    "Проводится опрос",
    "Прервано кнопкой «Отмена»\n",
    "Значение \"Parallel=",
    "\" в файле настроек не число: блоки опрашиваются по одному\n",
    "Значение \"Parallel=",
    "\" больше 64: одновременно опрашиваются 64 блока\n",
    "Прервано кнопкой «Отмена»: до ",
    " из ",
    " узлов очередь не дошла\n",
};

// Taken from the table, so the converted array grows with it.
constexpr size_t kCount = sizeof kUtf8 / sizeof kUtf8[0];

} // namespace

const std::string& unitText(UnitText which) {
    // Converted once, on first use.
    static const std::array<std::string, kCount> texts = [] {
        std::array<std::string, kCount> out;
        // FromUTF8 yields an empty string for invalid UTF-8, so the literals must be compiled as
        // UTF-8.
        for (size_t i = 0; i < kCount; ++i)
            out[i] = toNarrow(wxString::FromUTF8(kUtf8[i]));
        return out;
    }();
    // The enumerator's numeric value is the index, and at() throws std::out_of_range beyond the
    // array. The returned reference points into the static array.
    return texts.at(static_cast<size_t>(which));
}
