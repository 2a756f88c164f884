/*
 * Writes the clock events of a run to a CSV file and reads that file back, record by record, for
 * ClockStates. On the way out, historyEvents turns a run's results into events, historyLine makes
 * a row of each, and HistoryWriter::append adds the rows, moving a full file aside first. On the
 * way in, CsvRecords cuts the bytes into fields, and readHistoryFile undoes the quoting and
 * escaping and hands each usable row to a callback. The two directions share the same text tables
 * and escape rules, so a change to one side must be matched on the other. Rows that cannot be
 * understood are passed over and reading goes on.
 */
#include "unit/clock_history.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/file_append.h"
#include "base/file_read.h"
#include "base/narrow_text.h"
#include "base/paths.h"
#include "unit/pc_clock.h"

const char* const kHistoryName = "history.csv";
const char* const kHistoryOldName = "history.1.csv";

namespace {

// The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of the Cyrillic
// text. historyHeader writes it and CsvRecords::next steps over it.
constexpr char kBom[] = "\xEF\xBB\xBF";
/// Fields of a record: those of files written before the milliseconds,
/// and those of a record that has them.
constexpr size_t kOldFields = 9;
// Tied to the number of titles in historyHeader, the columns of historyLine and the indices used
// in readHistoryFile: change them together.
constexpr size_t kFields = 11;
constexpr size_t kReadChunk = 1 << 20;

// These texts are the file format, not only display: kindOfText compares against them, so
// rewording one makes the rows already written unreadable.
const char* kindText(HistoryKind kind) {
    switch (kind) {
    case HistoryKind::set:
        return "установка";
    case HistoryKind::check:
        return "проверка";
    case HistoryKind::readBack:
        return "проверка после установки";
    case HistoryKind::readBeforeSet:
        return "проверка перед установкой";
    }
    return "";
}

std::optional<HistoryKind> kindOfText(std::string_view text) {
    for (const HistoryKind kind :
         {HistoryKind::set, HistoryKind::check, HistoryKind::readBack, HistoryKind::readBeforeSet})
        if (text == kindText(kind))
            return kind;
    return std::nullopt;
}

// The outcomes outcomeOfText can recognise. Nothing ties this list to the enum at compile time: an
// outcome left out is still written, but is read back as no outcome, and ClockStates ignores such
// a record.
constexpr UnitOutcome kOutcomes[] = {
    UnitOutcome::notReached,
    UnitOutcome::timeSet,
    UnitOutcome::rtcNotWritten,
    UnitOutcome::rtcInterrupted,
    UnitOutcome::unreachable,
    UnitOutcome::timeNotSent,
    UnitOutcome::timeNotReceived,
    UnitOutcome::wrongBoardType,
    UnitOutcome::badUnitTime,
    UnitOutcome::checked,
    UnitOutcome::passwordUnreadable,
    UnitOutcome::interrupted,
    UnitOutcome::refused,
    UnitOutcome::timeNotConfirmed,
    UnitOutcome::pastLastSecond,
};

std::optional<UnitOutcome> outcomeOfText(std::string_view text) {
    for (const UnitOutcome outcome : kOutcomes)
        if (text == historyOutcomeText(outcome))
            return outcome;
    return std::nullopt;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // The year is taken to start in March, so that the leap day comes last and the month lengths
    // follow one formula. For 2020-01-01 the year becomes 2019: era 5, year of era 19, day of year
    // 306, day of era 7245; 5 * 146097 + 7245 - 719468 = 18262 days.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted first to round down; otherwise
    // the year of the era would come out negative.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day count before dividing by 365. Day 18262 gives day of era
    // 7245, less 4 leap days is 7241, so year 19 of era 5; day of year 306 is then month index 10,
    // which is January, and the year goes up by one to 2020.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

// Division rounded down, so that instants before 1970 fall on the right day: for -1 second the day
// is -1 and the rest 86399, which is 23:59:59 of 1969-12-31. `b` must not be zero.
long long floorDiv(long long a, long long b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Reads exactly `count` digits, with no sign or space allowed. It does not check the length: the
// caller makes sure that `at + count` lies within `text`, as isoUtcSeconds does by its size test.
bool digits(std::string_view text, size_t at, size_t count, unsigned& value) {
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

// Gives nothing both for an empty field and for a malformed one; readHistoryFile tells them apart
// by looking at the field itself.
std::optional<long long> optionalTime(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    return isoUtcSeconds(text);
}

/// A whole number as the history writes it ("-12", "3"); nothing for any
/// other text, or one beyond what a long long holds.
std::optional<long long> wholeNumber(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    const size_t first = negative ? 1 : 0;
    // Eighteen digits always fit a long long, so the loop below needs no overflow test and the
    // negation is safe too; a 19-digit number is refused even where it would fit. A lone "-" and
    // an empty text stop here as well.
    if (text.size() == first || text.size() - first > 18)
        return std::nullopt;
    long long value = 0;
    for (size_t i = first; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

/// Whether the history writes `byte` as "\xHH": the control bytes that
/// escapeControls shows so, the line feed, and the backslash.
bool escapedInHistory(unsigned char byte) {
    // The byte is unsigned so that those from 0x80 up, negative in a signed char, are not mistaken
    // for control bytes. A tab stays as it is.
    return (byte < 0x20 && byte != '\t') || byte == 0x7f || byte == '\\';
}

int lowerHexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

/// The byte that the escape at `at` in `text` stands for: "\x" and two
/// lowercase hex digits (as escapeControls writes them) of a byte the history
/// escapes; nothing for any other text.
std::optional<char> escapeAt(std::string_view text, size_t at) {
    if (at + 4 > text.size() || text[at] != '\\' || text[at + 1] != 'x')
        return std::nullopt;
    const int high = lowerHexDigit(text[at + 2]);
    const int low = lowerHexDigit(text[at + 3]);
    // An escape of a byte the history would not have escaped, such as "\x41", is ordinary text and
    // must stay so, or a name containing it would change on reading.
    if (high < 0 || low < 0 || !escapedInHistory(static_cast<unsigned char>(high * 16 + low)))
        return std::nullopt;
    return static_cast<char>(high * 16 + low);
}

/// The size of the regular file at `path`, or -1.
long long sizeOf(const std::string& path) {
    // The error code overloads keep a missing or unreadable file from throwing. The -1 makes
    // append skip the move aside.
    std::error_code error;
    const std::filesystem::path file(osPath(path));
    if (!std::filesystem::is_regular_file(file, error))
        return -1;
    const auto size = std::filesystem::file_size(file, error);
    return error ? -1 : static_cast<long long>(size);
}

} // namespace

// The texts must all differ, as outcomeOfText takes the first that matches, and must keep their
// wording for the sake of the files already written.
const char* historyOutcomeText(UnitOutcome outcome) {
    switch (outcome) {
    case UnitOutcome::notReached:
        return "не опрошен";
    case UnitOutcome::timeSet:
        return "установлено";
    case UnitOutcome::rtcNotWritten:
        return "установлено, RTC не записан";
    case UnitOutcome::rtcInterrupted:
        return "установлено, запись в RTC прервана";
    case UnitOutcome::unreachable:
        return "недоступен";
    case UnitOutcome::timeNotSent:
        return "время не отправлено";
    case UnitOutcome::timeNotReceived:
        return "время не получено";
    case UnitOutcome::wrongBoardType:
        return "неверный тип платы";
    case UnitOutcome::badUnitTime:
        return "неверный ответ";
    case UnitOutcome::checked:
        return "прочитано";
    case UnitOutcome::passwordUnreadable:
        return "пароль не читается";
    case UnitOutcome::interrupted:
        return "прервано";
    case UnitOutcome::refused:
        return "отказ блока";
    case UnitOutcome::timeNotConfirmed:
        return "время не подтверждено";
    case UnitOutcome::pastLastSecond:
        return "время не отправлено: позже 2038-01-19 03:14:07 UTC";
    }
    return "";
}

std::string isoUtcText(long long seconds) {
    // Rounding down keeps the rest between 0 and 86399 for negative times too. 1577836800 is day
    // 18262 with rest 0: "2020-01-01T00:00:00Z".
    const long long days = floorDiv(seconds, 86400);
    const long long rest = seconds - days * 86400;
    long long y = 0;
    unsigned m = 0;
    unsigned d = 0;
    civilFromDays(days, y, m, d);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", y, m, d, rest / 3600,
                  rest / 60 % 60, rest % 60);
    return text;
}

std::optional<long long> isoUtcSeconds(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) ||
        !digits(text, 11, 2, h) || !digits(text, 14, 2, mi) || !digits(text, 17, 2, s))
        return std::nullopt;
    // A second of 60, a leap second, is let through and counts as the first second of the next
    // minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    return daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// With `outside`, for text that comes from the node list, a leading character that a spreadsheet
// could take for a formula is shielded by an apostrophe. A leading apostrophe gets one too, so
// that the reader can always remove exactly one. The name "=A;1" becomes "'=A;1" and, because of
// the semicolon, is then put in double quotes.
std::string csvField(std::string_view utf8, bool outside) {
    std::string field;
    if (outside && !utf8.empty() && std::strchr("=+-@\t\r'", utf8[0]) != nullptr)
        field = "'";
    field += utf8;
    if (field.find_first_of(";\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string historyText(const std::string& text) {
    // A line feed and a backslash that starts an escape go in as escapes of
    // their own; escapeControls does the rest as for the run log.
    std::string guarded;
    // A backslash is escaped only where it would otherwise be read as an escape, so "C:\temp"
    // stays readable. A name that literally holds "\x0a" is written "\x5cx0a", and
    // unescapeHistoryText turns that back into the same four characters instead of a line feed.
    guarded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            guarded += "\\x0a";
        else if (text[i] == '\\' && escapeAt(text, i).has_value())
            guarded += "\\x5c";
        else
            guarded += text[i];
    }
    return escapeControls(guarded);
}

// Works in place: an escape shrinks four bytes to one, so the write position never passes the read
// position. Decoded bytes are not looked at again, which keeps a restored backslash from starting
// a new escape.
void unescapeHistoryText(std::string& field) {
    size_t to = 0;
    for (size_t from = 0; from < field.size(); ++to) {
        const std::optional<char> byte = escapeAt(field, from);
        field[to] = byte ? *byte : field[from];
        from += byte ? 4 : 1;
    }
    field.resize(to);
}

std::string historyHeader() {
    static const char* const kTitles[] = {
        "Время (UTC)",
        "Событие",
        "Группа",
        "Блок",
        "Адрес",
        "Результат",
        "Время блока (UTC)",
        "Время ПК (UTC)",
        "Разница, с (ПК − блок; больше нуля — часы блока отстают)",
        "Разница, мс",
        "Погрешность, мс",
    };
    std::string header = kBom;
    for (const char* title : kTitles)
        header += csvField(title) + ";";
    // Replaces the separator after the last title, so the row ends in CR LF without an empty
    // twelfth field. The reader drops this row because its first field is not a time.
    header.back() = '\r';
    return header + "\n";
}

std::string historyLine(const HistoryEvent& event) {
    std::string line = isoUtcText(event.time);
    line += ';';
    line += kindText(event.kind);
    line += ';';
    line += csvField(narrowToUtf8(historyText(event.group)), true);
    line += ';';
    line += csvField(narrowToUtf8(historyText(event.name)), true);
    line += ';';
    line += csvField(narrowToUtf8(historyText(event.ip)), true);
    line += ';';
    line += historyOutcomeText(event.outcome);
    line += ';';
    if (event.unitTime)
        line += isoUtcText(*event.unitTime);
    line += ';';
    if (event.pcTime)
        line += isoUtcText(*event.pcTime);
    line += ';';
    // This column is for people who open the file: readHistoryFile does not read it, and
    // ClockStates works the difference out from the two times.
    if (event.unitTime && event.pcTime)
        line += std::to_string(*event.pcTime - *event.unitTime);
    // A precise reading's milliseconds: both or neither.
    line += ';';
    if (event.differenceMs && event.boundMs)
        line += std::to_string(*event.differenceMs);
    line += ';';
    if (event.differenceMs && event.boundMs)
        line += std::to_string(*event.boundMs);
    line += "\r\n";
    return line;
}

// Gives up to three events for a unit of a synchronisation, in the order reading before, set,
// read-back. ClockStates depends on this order: the reading before a set decides whether the set
// counts as unanswered, and the set clears that note. `list` must be the one the run was made
// with, as the results refer to it by index.
std::vector<HistoryEvent> historyEvents(const NodeList& list, const RunResult& run) {
    // A set or a reading happened at the PC time it carried; an event
    // without one, now (within the run's length).
    const long long now = pcClockSeconds();
    const bool sync = run.kind == RunKind::synchronisation;
    std::vector<HistoryEvent> events;
    const auto add = [&](const UnitResult& unit, HistoryKind kind, UnitOutcome outcome,
                         const std::optional<TimeReading>& reading, std::optional<long long> sent) {
        const NodeParams& node = nodeOf(list, unit);
        HistoryEvent event;
        event.kind = kind;
        event.group = list[unit.group].name;
        event.name = node.name;
        event.ip = node.ip;
        event.outcome = outcome;
        // A reading brings both times. A set has only the second sent, so its row has a PC time
        // but no unit time; with neither, the event has no PC time and is dated `now`.
        if (reading) {
            event.unitTime = reading->unitSeconds;
            event.pcTime = reading->pcSeconds;
            if (reading->precise) {
                event.differenceMs = reading->precise->differenceMs();
                event.boundMs = reading->precise->boundMs();
            }
        } else {
            event.pcTime = sent;
        }
        event.time = event.pcTime ? *event.pcTime : now;
        events.push_back(std::move(event));
    };
    for (const UnitResult& unit : run.units) {
        // A unit the run never got to leaves no event, so it does not count as silent.
        if (!wasStarted(unit.outcome))
            continue;
        if (!sync) {
            add(unit, HistoryKind::check, unit.outcome, unit.reading, std::nullopt);
            continue;
        }
        if (unit.beforeOutcome && wasStarted(*unit.beforeOutcome))
            add(unit, HistoryKind::readBeforeSet, *unit.beforeOutcome, unit.before, std::nullopt);
        add(unit, HistoryKind::set, unit.outcome, std::nullopt, unit.sentSecond);
        // Without a second sent there was no set to read back.
        if (unit.sentSecond && unit.readOutcome && wasStarted(*unit.readOutcome))
            add(unit, HistoryKind::readBack, *unit.readOutcome, unit.reading, std::nullopt);
    }
    return events;
}

bool HistoryWriter::append(const std::vector<HistoryEvent>& events) {
    // Nothing to write counts as success, and neither the folder nor the file is created.
    if (events.empty())
        return true;
    std::error_code ignored;
    // The error is not looked at here: if the folder is still missing, the append below is what
    // fails and gets reported.
    std::filesystem::create_directories(osPath(folder_), ignored);
    const std::string path = folder_ + kPathSep + kHistoryName;
    std::string text;
    for (const HistoryEvent& event : events)
        text += historyLine(event);

    // A file that would pass the limit is moved aside first (replacing the
    // older one, and this user's alone as the run log's), and a new one begun.
    AppendFailure failure;
    // The rows of one call are measured together, so they all land in the same file. A missing or
    // empty file is not moved, so a batch larger than the limit is still written. If the move
    // fails nothing is appended, which keeps the file from growing past the limit.
    const long long size = sizeOf(path);
    if (size > 0 && size + static_cast<long long>(text.size()) > kHistoryLimit &&
        !rotatePrivateFile(path, folder_ + kPathSep + kHistoryOldName, &failure)) {
        report(path, appendFailureText(failure));
        return false;
    }
    if (!appendLines(path, historyHeader(), text, &failure)) {
        report(path, appendFailureText(failure));
        return false;
    }
    return true;
}

// `problem_` always holds the latest failure, while the log gets only the first, so a lasting
// fault does not repeat itself there.
void HistoryWriter::report(const std::string& path, const std::string& reason) {
    problem_ = path + ": " + reason;
    if (reported_)
        return;
    reported_ = true;
    log_.append(narrowFromUtf8("Не удалось дописать историю часов в ") + problem_ + "\n");
}

bool CsvRecords::fill() {
    if (eof_)
        return false;
    // Drops the bytes already consumed and restarts at 0, so any position taken before this call
    // no longer holds. An unfinished record stays at the front and the new bytes follow it.
    buffer_.erase(0, pos_);
    pos_ = 0;
    const size_t had = buffer_.size();
    buffer_.resize(had + kReadChunk);
    const size_t n = std::fread(&buffer_[had], 1, kReadChunk, file_);
    buffer_.resize(had + n);
    // A read error ends the file just as its real end does.
    if (n == 0)
        eof_ = true;
    return n > 0;
}

// Tries to read one record from `pos_` without moving it; next() does that from `used`, which is
// set only for a whole or a broken record. On needMore the same record is parsed again from its
// start once more bytes are in. The strings in `fields` are reused to save allocations, and their
// content means something only after `whole`.
CsvRecords::Status CsvRecords::parse(std::vector<std::string>& fields, size_t& used) {
    const char* data = buffer_.data();
    const size_t end = buffer_.size();
    size_t count = 0;
    size_t i = pos_;
    for (;;) {
        if (count == fields.size())
            fields.emplace_back();
        std::string& field = fields[count++];
        field.clear();
        if (i < end && data[i] == '"') {
            ++i;
            for (;;) {
                const void* quote = std::memchr(data + i, '"', end - i);
                if (!quote)
                    return Status::needMore;
                const size_t q = static_cast<size_t>(static_cast<const char*>(quote) - data);
                field.append(data + i, q - i);
                // A quote on the last byte may close the field or be the first of a doubled pair;
                // only the next byte tells. For example, "a""b" in quotes stands for a"b.
                if (q + 1 >= end)
                    return Status::needMore;
                if (data[q + 1] == '"') {
                    field += '"';
                    i = q + 2;
                    continue;
                }
                i = q + 1;
                break;
            }
            if (i >= end)
                return Status::needMore;
            if (data[i] != ';' && data[i] != '\r') {
                used = i;
                return Status::broken;
            }
        } else {
            const size_t start = i;
            while (i < end && data[i] != ';' && data[i] != '\r' && data[i] != '\n' && data[i] != '"')
                ++i;
            if (i == end)
                return Status::needMore;
            field.assign(data + start, i - start);
            // Stopping on the line feed itself, not after it, lets next() end its skip at this
            // very line, so the following record is not lost.
            if (data[i] == '\n' || data[i] == '"') {
                used = i;
                return Status::broken;
            }
        }
        if (data[i] == ';') {
            ++i;
            continue;
        }
        // A CR: the record ends when a LF follows.
        if (i + 1 >= end)
            return Status::needMore;
        if (data[i + 1] != '\n') {
            used = i;
            return Status::broken;
        }
        used = i + 2;
        fields.resize(count);
        return Status::whole;
    }
}

bool CsvRecords::next(std::vector<std::string>& fields) {
    // The first call loads the first chunk, as the mark can be looked for only once there are
    // bytes.
    if (!started_) {
        started_ = true;
        fill();
        if (buffer_.compare(0, 3, kBom) == 0)
            pos_ = 3;
    }
    bool skipping = false; // to the end of a line that cannot be a record
    for (;;) {
        if (skipping) {
            const size_t lf = buffer_.find('\n', pos_);
            if (lf == std::string::npos) {
                // No line feed in what is held: all of it is given up, so a very long bad line
                // takes no more memory than one chunk at a time.
                pos_ = buffer_.size();
                if (!fill())
                    return false;
                continue;
            }
            pos_ = lf + 1;
            skipping = false;
        }
        if (pos_ >= buffer_.size() && !fill())
            return false;
        size_t used = pos_;
        switch (parse(fields, used)) {
        case Status::whole:
            pos_ = used;
            return true;
        case Status::broken:
            pos_ = used;
            skipping = true;
            break;
        case Status::needMore:
            // An opening quote that is never closed would otherwise draw in the rest of the file.
            // Past the limit the record is given up from its start to the next line feed, and the
            // records after it can still be read. This keeps the buffer within `limit_` plus one
            // chunk.
            if (buffer_.size() - pos_ > limit_) {
                skipping = true;
                break;
            }
            if (!fill()) {
                // The end of the file in the middle of a record: a record cut off.
                pos_ = buffer_.size();
                return false;
            }
            break;
        }
    }
}

// Returns false only when the file cannot be opened; bad rows do not change the result. `take`
// gets the same record object for every row, so each of its fields has to be set or cleared on
// each pass, or a value of an earlier row would remain.
bool readHistoryFile(const std::string& path, const std::function<void(const HistoryRecord&)>& take) {
    std::FILE* file = openRegularForReading(path);
    if (!file)
        return false;
    CsvRecords records(file);
    std::vector<std::string> fields;
    HistoryRecord record;
    while (records.next(fields)) {
        if (fields.size() != kFields && fields.size() != kOldFields)
            continue;
        const std::optional<long long> time = isoUtcSeconds(fields[0]);
        const std::optional<HistoryKind> kind = kindOfText(fields[1]);
        if (!time || !kind)
            continue;
        record.time = *time;
        record.kind = *kind;
        for (size_t text = 2; text <= 4; ++text) {
            // Undoes what historyLine did to these three columns, the only ones written with the
            // apostrophe: "'=A" becomes "=A" again.
            if (!fields[text].empty() && fields[text][0] == '\'')
                fields[text].erase(0, 1);
            unescapeHistoryText(fields[text]);
        }
        record.group = fields[2];
        record.name = fields[3];
        record.ip = fields[4];
        // An unknown outcome does not drop the row: it is passed on without one, and the receiver
        // decides.
        record.outcome = outcomeOfText(fields[5]);
        record.unitTime = optionalTime(fields[6]);
        record.pcTime = optionalTime(fields[7]);
        // An empty time is normal, as for a unit that did not answer, but one that is present and
        // unreadable makes the whole row doubtful, so it is skipped.
        if ((!fields[6].empty() && !record.unitTime) || (!fields[7].empty() && !record.pcTime))
            continue;
        // The milliseconds count only as a pair of whole numbers with a
        // bound of zero or more, beside the reading's times; a record with
        // anything else there still counts as a reading in whole seconds.
        record.differenceMs.reset();
        record.boundMs.reset();
        if (fields.size() == kFields && record.unitTime && record.pcTime) {
            const std::optional<long long> difference = wholeNumber(fields[9]);
            const std::optional<long long> bound = wholeNumber(fields[10]);
            if (difference && bound && *bound >= 0) {
                record.differenceMs = difference;
                record.boundMs = bound;
            }
        }
        take(record);
    }
    std::fclose(file);
    return true;
}

void readHistory(const std::string& folder, const std::function<void(const HistoryRecord&)>& take) {
    // The older file comes first, because ClockStates builds its silent runs and drift baselines
    // from records in order of time. The results are ignored: a missing file simply adds no
    // records.
    readHistoryFile(folder + kPathSep + kHistoryOldName, take);
    readHistoryFile(folder + kPathSep + kHistoryName, take);
}
