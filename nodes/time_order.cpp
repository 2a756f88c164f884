/*
 * Turns the time texts of a check into numbers that can be sorted. Both parsers move one position
 * through the text with small readers that step past what they accept, and both give nothing
 * unless the whole text is used up.
 */
#include "nodes/time_order.h"

#include "base/narrow_text.h"

namespace {

// Reads decimal digits at `pos` (at least one, at most `most`) into `value`.
bool readDigits(const std::string& text, size_t& pos, size_t most, long long& value) {
    const size_t start = pos;
    value = 0;
    // The callers' limit of at most 9 digits keeps the value far from overflow.
    while (pos < text.size() && pos - start < most && text[pos] >= '0' && text[pos] <= '9')
        value = value * 10 + (text[pos++] - '0');
    return pos > start;
}

bool expect(const std::string& text, size_t& pos, const std::string& what) {
    // At the end of the text the comparison simply fails, and pos moves only on a match.
    if (text.compare(pos, what.size(), what) != 0)
        return false;
    pos += what.size();
    return true;
}

// "HH:MM:SS" at `pos` into seconds, with minutes and seconds below 60.
bool readClock(const std::string& text, size_t& pos, long long& seconds) {
    long long hours = 0, minutes = 0, secs = 0;
    if (!readDigits(text, pos, 9, hours) || !expect(text, pos, ":") || !readDigits(text, pos, 2, minutes) ||
        !expect(text, pos, ":") || !readDigits(text, pos, 2, secs) || minutes > 59 || secs > 59)
        return false;
    seconds = hours * 3600 + minutes * 60 + secs;
    return true;
}

} // namespace

std::optional<long long> timeDiffSeconds(const std::string& text) {
    static const std::string days = narrowFromUtf8(" дней ");
    size_t pos = 0;
    const bool negative = expect(text, pos, "-");
    long long seconds = 0;
    // Days come first when there are any: digits, then the word.
    const size_t start = pos;
    long long dayCount = 0;
    // In "00:00:05" the digits read first are the hours, so the position goes back to them. "2
    // дней 03:00:00" gives 172800 + 10800 = 183600.
    if (readDigits(text, pos, 9, dayCount) && expect(text, pos, days))
        seconds = dayCount * 86400;
    else
        pos = start;
    long long clock = 0;
    if (!readClock(text, pos, clock) || pos != text.size())
        return std::nullopt;
    seconds += clock;
    return negative ? -seconds : seconds;
}

std::optional<long long> timeTextOrder(const std::string& text) {
    size_t pos = 0;
    long long day = 0, month = 0, year = 0, clock = 0;
    if (!readDigits(text, pos, 2, day) || !expect(text, pos, "/") || !readDigits(text, pos, 2, month) ||
        !expect(text, pos, "/") || !readDigits(text, pos, 2, year) || !expect(text, pos, " ") ||
        !readClock(text, pos, clock) || pos != text.size() || day < 1 || day > 31 || month < 1 || month > 12)
        return std::nullopt;
    year += year >= 70 ? 1900 : 2000;
    // Every month gets 31 slots, so the number serves for order, not for differences: 28/02 and
    // 01/03 of one year come out 4 days apart.
    return ((year * 12 + month - 1) * 31 + day - 1) * 86400 + clock;
}
