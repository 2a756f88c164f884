// The clock history: its file (lines, header, rotation, cut-off records,
// failed writes), what it tells of each unit (drift, flags), and the events
// real runs append.
#include "unit/clock_history.h"

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "base/file_append.h"
#include "base/paths.h"
#include "tests/unit/unit_fixture.h"
#include "unit/batch.h"
#include "unit/clock_health.h"
#include "unit/reference_clock.h"
#include "unit/unattended_run.h"

namespace {

constexpr long long kDay = 86400;
// Midnight UTC, so adding whole days gives round dates in the flags' reasons: kStart + kDay reads
// as 16.03.2025 00:00.
constexpr long long kStart = 1741996800; // 2025-03-15 00:00:00 UTC

/// A history event of a unit of "Котельная" (names in UTF-8).
HistoryEvent eventOf(long long time, HistoryKind kind, const char* name, const char* ip, UnitOutcome outcome,
                     std::optional<long long> unitTime = {}, std::optional<long long> pcTime = {}) {
    // The optional times decide what the record can tell. A reading has both, a set only the PC's,
    // a silent unit neither. The milliseconds and their bound stay empty here, so such a reading
    // is one in whole seconds.
    HistoryEvent event;
    event.time = time;
    event.kind = kind;
    event.group = cp1251("Котельная");
    event.name = cp1251(name);
    event.ip = ip;
    event.outcome = outcome;
    event.unitTime = unitTime;
    // A PC time given by the caller wins. Without one, a reading is taken to have been made at the
    // event's own time, and an event with no unit time gets no PC time either, so it claims no
    // reading.
    event.pcTime = pcTime ? pcTime : unitTime ? std::optional<long long>(time) : std::nullopt;
    return event;
}

/// A history line as the program writes it.
std::string line(long long time, HistoryKind kind, const char* name, const char* ip, UnitOutcome outcome,
                 std::optional<long long> unitTime = {}, std::optional<long long> pcTime = {}) {
    // Goes through historyLine, so the made-up files have the very form HistoryWriter appends,
    // quoting and escapes included.
    return historyLine(eventOf(time, kind, name, ip, outcome, unitTime, pcTime));
}

/// A Check at `time` that found the unit `behind` seconds behind the PC.
HistoryEvent checkEvent(long long time, long long behind, const char* name = "Котёл") {
    // The unit's time is the PC's minus `behind`, so a positive value is a clock that lags: 3 at
    // kStart gives 23:59:57 and a difference of 3. A negative value puts the unit ahead.
    return eventOf(time, HistoryKind::check, name, "10.0.0.1", UnitOutcome::checked, time - behind, time);
}

std::string set(long long time, const char* name = "Котёл", const char* ip = "10.0.0.1",
                UnitOutcome outcome = UnitOutcome::timeSet) {
    // A set reads nothing back, so it has no unit time. The PC time is the second the unit was
    // given, written only for outcomes where timeWasSet holds; a failed set must not look like a
    // new baseline for the drift.
    return line(time, HistoryKind::set, name, ip, outcome, std::nullopt,
                timeWasSet(outcome) ? std::optional<long long>(time) : std::nullopt);
}

std::string check(long long time, long long behind, const char* name = "Котёл", const char* ip = "10.0.0.1") {
    // The text form of checkEvent, with the address open to choice for the cases that tell units
    // apart by it.
    return line(time, HistoryKind::check, name, ip, UnitOutcome::checked, time - behind, time);
}

std::string unreachable(long long time, HistoryKind kind = HistoryKind::set, const char* name = "Котёл",
                        const char* ip = "10.0.0.1") {
    // Neither time is given, since nothing was read or set. The kind matters to the caller: an
    // unreachable set counts as a run, an unreachable read-back after it does not.
    return line(time, kind, name, ip, UnitOutcome::unreachable);
}

NodeParams unit(const char* name, const char* ip) {
    NodeParams node;
    // The list holds names in the program's narrow text while the history file is UTF-8, so each
    // match made in these tests also crosses that conversion.
    node.name = cp1251(name);
    node.ip = ip;
    return node;
}

/// What the history tells of one unit, as "drift=5,0 flags=..." (UTF-8).
std::string told(const ClockHealth& health) {
    // A missing drift is shown as "-", which keeps it apart from a measured drift of zero. Drift
    // and flags share one string, so a case fails when either changes.
    std::string out = "drift=" + (health.driftPerDay ? narrowToUtf8(driftText(*health.driftPerDay)) : "-");
    out += " flags=" + narrowToUtf8(health.flagsText());
    return out;
}

} // namespace

// Made-up histories and what they must give. The flags' reasons name local
// times; the cases' zone is UTC.
TEST(ClockHealth, MadeUpHistoriesGiveTheirDriftAndFlags) {
    // Without a fixed zone the dates in the expected reasons would shift with the machine that
    // runs the tests.
    ScopedEnv zone("TZ", "UTC");
    // The drift is the difference gained since the set, divided by the days between: 10 s in 2
    // days is 5,0, and -20 s in 4 days is -5,0. Of two readings after one set the later counts: 8
    // s after one day would be 8,0, but the same 8 s after four days gives 2,0. A reading 3599 s
    // after the set is one second short of the hour and gives none. A set after the reading, as in
    // the healthy clock's case, leaves the measured drift standing.
    const struct Case {
        const char* what;
        std::string history;
        NodeParams unit;
        std::string expected;
        // Six days after the start, close enough for the resets of the first days to be flagged.
        // The case of the old reset moves this to day 40, when the reset of day 5 is 35 days past,
        // and its drift is 35 s over those 35 days.
        long long now = kStart + 6 * kDay;
    } cases[] = {
        {"a steady drift of 5 s a day", set(kStart) + check(kStart + 2 * kDay, 10), unit("Котёл", "10.0.0.1"),
         "drift=5,0 flags=быстро уходят: 5,0 с/сутки (порог 3,0)"},
        {"a clock running fast", set(kStart) + check(kStart + 4 * kDay, -20), unit("Котёл", "10.0.0.1"),
         "drift=-5,0 flags=быстро уходят: -5,0 с/сутки (порог 3,0)"},
        {"a healthy clock", set(kStart) + check(kStart + 10 * kDay, 10) + set(kStart + 10 * kDay),
         unit("Котёл", "10.0.0.1"), "drift=1,0 flags="},
        {"a reading within the hour gives no drift", set(kStart) + check(kStart + 3599, 100),
         unit("Котёл", "10.0.0.1"), "drift=- flags="},
        {"the latest reading counts", set(kStart) + check(kStart + kDay, 8) + check(kStart + 4 * kDay, 8),
         unit("Котёл", "10.0.0.1"), "drift=2,0 flags="},
        {"a reset to 2000",
         set(kStart) + line(kStart + kDay, HistoryKind::check, "Котёл", "10.0.0.1", UnitOutcome::checked,
                            946684800 + 3600, kStart + kDay),
         unit("Котёл", "10.0.0.1"),
         "drift=- flags=часы сбрасывались: 16.03.2025 00:00 блок показывал 01.01.2000 01:00"},
        {"two days lost after an outage", set(kStart) + check(kStart + 5 * kDay, 2 * kDay + 30),
         unit("Котёл", "10.0.0.1"),
         "drift=- flags=часы сбрасывались: 20.03.2025 00:00 часы отстали на 2,0 сут. с установки 15.03.2025 "
         "00:00"},
        {"a reset long ago is no longer flagged; the drift since is",
         set(kStart) + check(kStart + 5 * kDay, 2 * kDay) + set(kStart + 5 * kDay) +
             check(kStart + 40 * kDay, 35),
         unit("Котёл", "10.0.0.1"), "drift=1,0 flags=", kStart + 40 * kDay},
        {"three unreachable nights",
         set(kStart) + unreachable(kStart + kDay) + unreachable(kStart + 2 * kDay) +
             unreachable(kStart + 3 * kDay),
         unit("Котёл", "10.0.0.1"), "drift=- flags=не отвечает: 3 запуска подряд с 16.03.2025 00:00"},
        {"two unreachable nights", set(kStart) + unreachable(kStart + kDay) + unreachable(kStart + 2 * kDay),
         unit("Котёл", "10.0.0.1"), "drift=- flags="},
        {"a read-back after an unreachable set is the same run",
         unreachable(kStart) + unreachable(kStart + 60, HistoryKind::readBack) + unreachable(kStart + kDay) +
             unreachable(kStart + kDay + 60, HistoryKind::readBack),
         unit("Котёл", "10.0.0.1"), "drift=- flags="},
        {"an answer ends the silence",
         unreachable(kStart) + unreachable(kStart + kDay) + unreachable(kStart + 2 * kDay) +
             line(kStart + 3 * kDay, HistoryKind::set, "Котёл", "10.0.0.1", UnitOutcome::refused),
         unit("Котёл", "10.0.0.1"), "drift=- flags="},
        {"a unit renamed starts anew",
         set(kStart) + check(kStart + 2 * kDay, 10) + unreachable(kStart + 3 * kDay) +
             unreachable(kStart + 4 * kDay) + unreachable(kStart + 5 * kDay),
         unit("Котёл 2", "10.0.0.1"), "drift=- flags="},
        {"a unit moved to another address starts anew", set(kStart) + check(kStart + 2 * kDay, 10),
         unit("Котёл", "10.0.0.9"), "drift=- flags="},
        {"another group is the same unit", set(kStart) + check(kStart + 2 * kDay, 10),
         unit("Котёл", "10.0.0.1"), "drift=5,0 flags=быстро уходят: 5,0 с/сутки (порог 3,0)"},
        {"a name with control bytes and backslashes is the same unit",
         set(kStart, "F-ctl\x1b[2J \\x1b\\") + check(kStart + 2 * kDay, 10, "F-ctl\x1b[2J \\x1b\\"),
         unit("F-ctl\x1b[2J \\x1b\\", "10.0.0.1"), "drift=5,0 flags=быстро уходят: 5,0 с/сутки (порог 3,0)"},
        {"a truncated last line is skipped",
         set(kStart) + check(kStart + 2 * kDay, 2) +
             [] {
                 // Each of these records would spoil the result if misread. The two silent nights
                 // are one short of the three that raise a flag, and the last reading, two days
                 // and 600 s behind, would be flagged as a reset.
                 const std::string cut = unreachable(kStart + 3 * kDay) + unreachable(kStart + 4 * kDay) +
                                         check(kStart + 5 * kDay, 2 * kDay + 600);
                 // Six bytes are the CR LF, the two empty last fields' separators and the last two
                 // digits of 173400. What remains ends in 1734, a plausible number in a record
                 // that must not be used. The drift then comes from the reading before it: 2 s in
                 // 2 days.
                 return cut.substr(0, cut.size() - 6);
             }(),
         unit("Котёл", "10.0.0.1"), "drift=1,0 flags="},
    };
    // The silence cases count runs, not records: two sets with a read-back after each are four
    // unreachable records but two runs, so no flag. A refusal is an answer and ends the count.
    // Name and address together make the unit, so changing either one leaves it without drift and
    // without the silent nights of the old one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        // Written directly rather than through HistoryWriter, whose append would cut off the
        // truncated ending that one case is about.
        writeFileBytes(folder.file("history.csv"), historyHeader() + c.history);
        // The group here differs from the one in the records, so every case that finds its unit
        // also shows that the group is not compared. The first unit has no records at all.
        const NodeList list{{cp1251("Насосная"), {unit("Насос", "10.0.0.2"), c.unit}}};
        // The 3.0 is the alarm threshold that the expected reasons quote as "порог 3,0". The
        // results come in the order of the list's units.
        const std::vector<ClockHealth> health = clockHealth(list, folder.path(), 3.0, c.now);
        ASSERT_EQ(health.size(), 2u);
        EXPECT_EQ(told(health[1]), c.expected);
        // The neighbour must stay empty in every case, so no record is credited to the wrong unit.
        EXPECT_EQ(told(health[0]), "drift=- flags=");
    }
}

TEST(ClockHealth, TheDriftAlarmIsTheThresholdEitherWay) {
    TempFolder folder;
    // One unit falls 5 s behind in a day and the other runs 5 s ahead, so the drifts are 5 and -5
    // and the threshold has to be held against their size, not their sign.
    writeFileBytes(folder.file("history.csv"), historyHeader() + set(kStart) + check(kStart + kDay, 5) +
                                                   set(kStart, "Б", "10.0.0.2") +
                                                   check(kStart + kDay, -5, "Б", "10.0.0.2"));
    const NodeList list{{"G", {unit("Котёл", "10.0.0.1"), unit("Б", "10.0.0.2")}}};
    for (const double alarm : {3.0, 4.9})
        EXPECT_EQ(unitsNeedingAttention(clockHealth(list, folder.path(), alarm, kStart + kDay)), 2) << alarm;
    // A drift equal to the threshold is not flagged; it has to exceed it. At 4.9 both units count,
    // at 5.0 neither does.
    EXPECT_EQ(unitsNeedingAttention(clockHealth(list, folder.path(), 5.0, kStart + kDay)), 0);
}

TEST(ClockHealth, TheOlderFileIsReadFirst) {
    TempFolder folder;
    // The set stands in the file moved aside and its reading in the current one. Only with the
    // older file taken first does the reading have a set to be measured from: 8 s in 2 days is
    // 4,0.
    writeFileBytes(folder.file("history.1.csv"), historyHeader() + set(kStart));
    writeFileBytes(folder.file("history.csv"), historyHeader() + check(kStart + 2 * kDay, 8));
    const NodeList list{{"G", {unit("Котёл", "10.0.0.1")}}};
    EXPECT_EQ(told(clockHealth(list, folder.path(), 3.0, kStart + 2 * kDay)[0]),
              "drift=4,0 flags=быстро уходят: 4,0 с/сутки (порог 3,0)");
}

TEST(ClockHealth, AttentionTextCountsInRussian) {
    // The noun's form follows the last digit, with 11 as the exception: 21 takes the singular as 1
    // does, 104 the form of 4, and 11 that of 5. The verb changes with it. Zero gives an empty
    // text, so a caller has nothing to show.
    const struct {
        int units;
        const char* text;
    } cases[] = {{0, ""},
                 {1, "1 блок требует внимания"},
                 {3, "3 блока требуют внимания"},
                 {5, "5 блоков требуют внимания"},
                 {11, "11 блоков требуют внимания"},
                 {21, "21 блок требует внимания"},
                 {104, "104 блока требуют внимания"}};
    for (const auto& c : cases)
        EXPECT_EQ(attentionText(c.units), cp1251(c.text));
}

// Every outcome has a text of its own, which reads back as that outcome.
TEST(ClockHistory, EveryOutcomeIsWrittenAndReadBack) {
    // Listed by hand: an outcome added to UnitOutcome is covered only once it is added here too.
    const UnitOutcome outcomes[] = {
        UnitOutcome::timeSet,          UnitOutcome::rtcNotWritten,
        UnitOutcome::rtcInterrupted,   UnitOutcome::unreachable,
        UnitOutcome::timeNotSent,      UnitOutcome::timeNotReceived,
        UnitOutcome::wrongBoardType,   UnitOutcome::badUnitTime,
        UnitOutcome::checked,          UnitOutcome::passwordUnreadable,
        UnitOutcome::interrupted,      UnitOutcome::refused,
        UnitOutcome::timeNotConfirmed, UnitOutcome::pastLastSecond,
    };
    TempFolder folder;
    std::string text = historyHeader();
    std::set<std::string> texts;
    for (const UnitOutcome outcome : outcomes) {
        text += line(kStart, HistoryKind::set, "Котёл", "10.0.0.1", outcome);
        // The insertion fails for a text already used. Two outcomes sharing one text could not be
        // told apart when the file is read.
        EXPECT_TRUE(texts.insert(historyOutcomeText(outcome)).second) << historyOutcomeText(outcome);
    }
    writeFileBytes(folder.file("history.csv"), text);
    std::vector<UnitOutcome> read;
    readHistory(folder.path(), [&](const HistoryRecord& record) { read.push_back(*record.outcome); });
    // The comparison also fixes the order: records come back as they stand in the file.
    EXPECT_EQ(read, std::vector<UnitOutcome>(std::begin(outcomes), std::end(outcomes)));
}

// Names and addresses are written so that a spreadsheet shows them as text,
// and read back as they were.
TEST(ClockHistory, FieldsAreQuotedAndGuardedAndReadBackAsTheyWere) {
    // A separator or a quote puts the whole field in quotes, and quotes inside are doubled.
    EXPECT_EQ(csvField("a;b"), "\"a;b\"");
    EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    // The second argument turns the guard on: an apostrophe goes before text that a spreadsheet
    // would work out as a formula. Without it "-5" is left as it is, as a number must be.
    EXPECT_EQ(csvField("=1+1", true), "'=1+1");
    EXPECT_EQ(csvField("-5"), "-5");
    // A text that already begins with an apostrophe gets one more. Reading can then take exactly
    // one away: "''quoted" becomes "'quoted" again, not "quoted".
    EXPECT_EQ(csvField("'quoted", true), "''quoted");

    // These stay in UTF-8 for the comparison below, since a record's texts are handed over in the
    // file's UTF-8 and not in the narrow text the events held.
    const char* names[] = {
        "=HYPERLINK(\"x\")", "a;b", "two\r\nlines", "'apostrophe", "+7", "@here", "Обычный"};
    TempFolder folder;
    std::string text = historyHeader();
    for (const char* name : names)
        text += line(kStart, HistoryKind::check, name, "-1", UnitOutcome::checked, kStart - 3, kStart);
    writeFileBytes(folder.file("history.csv"), text);
    std::vector<std::string> read;
    readHistory(folder.path(), [&](const HistoryRecord& record) {
        read.push_back(std::string(record.name));
        EXPECT_EQ(record.ip, "-1");
        EXPECT_EQ(record.unitTime, kStart - 3);
    });
    ASSERT_EQ(read.size(), std::size(names));
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(read[i], names[i]);
    // The file's own form: UTF-8 with a byte-order mark, ';' between fields,
    // the sign of the difference in the header.
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(historyHeader().find("ПК − блок"), std::string::npos);
    // The order of the times is event, unit, PC. The 3 is the PC's 00:00:00 minus the unit's
    // 23:59:57, and the two empty fields after it are the milliseconds and their bound, which a
    // reading in whole seconds does not have.
    EXPECT_EQ(line(kStart, HistoryKind::check, "Котёл", "10.0.0.1", UnitOutcome::checked, kStart - 3, kStart),
              "2025-03-15T00:00:00Z;проверка;Котельная;Котёл;10.0.0.1;прочитано;2025-03-14T23:59:57Z;"
              "2025-03-15T00:00:00Z;3;;\r\n");
}

// Control bytes in names are written as the run log shows them, every
// record stays one line, and every text reads back as it was: a backslash
// that would read as an escape is escaped itself.
TEST(ClockHistory, ControlBytesAreWrittenEscapedAndEveryNameReadsBack) {
    // All 255 bytes that have a letter, the zero byte among them, in one name. 0x98 could not
    // survive the way to UTF-8 and back.
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        if (b != 0x98) // no letter of Windows-1251
            everyByte += static_cast<char>(b);
    const struct {
        std::string name;  // narrow text
        const char* field; // as written, UTF-8; null: not looked at
    } cases[] = {
        {"F-ctl\x1b[2J", "F-ctl\\x1b[2J"},
        {"two\r\nlines", "two\\x0d\\x0alines"},
        {"bell\x07 del\x7f tab\t", "bell\\x07 del\\x7f tab\t"},
        {"C:\\units\\x1b", "C:\\units\\x5cx1b"},
        {"\\x5c\\", "\\x5cx5c\\"},
        {"\\\x1b", "\\\\x1b"},
        {"\\x41 \\x1B \\x09 \\x", "\\x41 \\x1B \\x09 \\x"},
        {"=1;\x1b", "\"'=1;\\x1b\""},
        {everyByte, nullptr},
    };
    TempFolder folder;
    StringLogSink log;
    HistoryWriter writer(folder.path(), log);
    std::vector<HistoryEvent> events;
    for (const auto& c : cases) {
        HistoryEvent event = checkEvent(kStart, 3);
        event.name = c.name;
        // The group takes the same text as the name, so both fields are held to the same escaping.
        event.group = c.name;
        events.push_back(event);
        const std::string written = historyLine(event);
        if (c.field) {
            // The separators on both sides make the match a whole field, not a piece of a longer
            // one.
            EXPECT_NE(written.find(std::string(";") + c.field + ";"), std::string::npos) << written;
        }
        // The first CR or LF of the line has to be its own ending, two bytes from the end; a line
        // break left raw in a name would be found earlier.
        EXPECT_EQ(written.find_first_of("\r\n"), written.size() - 2) << written;
        // The cast is needed because char may be signed: the bytes of Cyrillic letters in UTF-8
        // would then be negative and count as below 0x20.
        for (const char byte : written.substr(0, written.size() - 2))
            EXPECT_FALSE(byte != '\t' && static_cast<unsigned char>(byte) < 0x20) << written;
    }
    ASSERT_TRUE(writer.append(events));
    size_t i = 0;
    readHistory(folder.path(), [&](const HistoryRecord& record) {
        // An ASSERT leaves only the callback, not the test. It keeps cases[i] within its bounds if
        // there are too many records, and the count after the reading catches too few.
        ASSERT_LT(i, std::size(cases));
        EXPECT_EQ(record.name, narrowToUtf8(cases[i].name)) << i;
        EXPECT_EQ(record.group, narrowToUtf8(cases[i].name)) << i;
        EXPECT_EQ(record.unitTime, kStart - 3);
        ++i;
    });
    EXPECT_EQ(i, std::size(cases));
}

// A file of an earlier version: its header unquoted, texts raw (a control
// byte, a line break in quotes). It reads as before, and takes new lines.
TEST(ClockHistory, AFileOfAnEarlierVersionReadsAsBefore) {
    // The old form has nine columns, without the milliseconds and their bound. Its three records
    // try a raw escape byte, a quoted name that runs over two lines of the file, and a backslash
    // that begins no escape.
    TempFolder folder;
    writeFileBytes(
        folder.file("history.csv"),
        "\xEF\xBB\xBFВремя (UTC);Событие;Группа;Блок;Адрес;Результат;Время блока (UTC);Время ПК (UTC);"
        "Разница, с (ПК − блок; больше нуля — часы блока отстают)\r\n"
        "2025-03-15T00:00:00Z;проверка;Котельная;F-ctl\x1b[2J;10.0.0.1;прочитано;2025-03-14T23:59:57Z;"
        "2025-03-15T00:00:00Z;3\r\n"
        "2025-03-15T00:00:00Z;установка;Котельная;\"two\r\nlines\";10.0.0.1;установлено;;"
        "2025-03-15T00:00:00Z;\r\n"
        "2025-03-15T00:00:00Z;установка;Котельная;C:\\units;10.0.0.1;недоступен;;;\r\n");
    StringLogSink log;
    // The whole seconds and the milliseconds have to agree as a real reading's would: 5012 ms
    // rounds to 5 s.
    HistoryEvent precise = checkEvent(kStart + kDay, 5);
    precise.differenceMs = 5012;
    precise.boundMs = 3;
    // The new record has two fields more than the header above it names, and has to read back with
    // its 5012 ms all the same.
    ASSERT_TRUE(HistoryWriter(folder.path(), log).append({precise}));
    std::vector<std::string> read;
    readHistory(folder.path(), [&](const HistoryRecord& record) {
        read.push_back(std::string(record.name) + " " + historyOutcomeText(*record.outcome) +
                       (record.differenceMs ? " " + std::to_string(*record.differenceMs) + " ms" : ""));
    });
    const std::vector<std::string> expected = {"F-ctl\x1b[2J прочитано", "two\r\nlines установлено",
                                               "C:\\units недоступен", "Котёл прочитано 5012 ms"};
    EXPECT_EQ(read, expected);
}

// A precise reading's milliseconds are the record's two last fields, and
// read back as written; a reading in whole seconds and a set have them
// empty. Fields there that the program does not write (a number that is
// none, one of the two alone, a bound below zero, beside no reading) leave
// a reading in whole seconds: the record still counts.
TEST(ClockHistory, APreciseReadingsMillisecondsReadBack) {
    // The seconds and the milliseconds are given apart, so the caller keeps them in step: 2712
    // rounds to 3 and -1003 to -1.
    const auto precise = [](long long behind, long long ms, long long bound) {
        HistoryEvent event = checkEvent(kStart, behind);
        event.differenceMs = ms;
        event.boundMs = bound;
        return event;
    };
    // The third reading is of a clock fallen back by decades: its 946684800123 ms do not fit in 32
    // bits. The last two events have no milliseconds, one a reading in whole seconds and one a
    // set.
    const std::vector<HistoryEvent> events = {
        precise(3, 2712, 4),
        precise(-1, -1003, 0),
        precise(946684800, 946684800123LL, 9),
        checkEvent(kStart, 3),
        eventOf(kStart, HistoryKind::set, "Котёл", "10.0.0.1", UnitOutcome::timeSet, std::nullopt, kStart),
    };
    TempFolder folder;
    StringLogSink log;
    ASSERT_TRUE(HistoryWriter(folder.path(), log).append(events));
    const std::string written = readFileBytes(folder.file("history.csv"));
    EXPECT_NE(written.find(";3;2712;4\r\n"), std::string::npos) << written;
    // A bound of 0 is a value and is written as 0. Left empty, it would turn the precise reading
    // into one in whole seconds.
    EXPECT_NE(written.find(";-1;-1003;0\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find(";3;;\r\n"), std::string::npos) << written;
    // The set's PC time is followed by three empty fields: with no unit time there is no
    // difference, in seconds or in milliseconds.
    EXPECT_NE(written.find(";2025-03-15T00:00:00Z;;;\r\n"), std::string::npos) << written;
    EXPECT_NE(historyHeader().find(";Разница, мс;Погрешность, мс\r\n"), std::string::npos);

    // A whole record up to its difference in seconds; each odd line adds its own two last fields.
    const std::string reading = "2025-03-15T00:00:00Z;проверка;Котельная;Котёл;10.0.0.1;прочитано;"
                                "2025-03-14T23:59:57Z;2025-03-15T00:00:00Z;3;";
    // The two fields count only as a pair, both whole numbers in range, the bound not negative,
    // and beside a reading. The twenty nines overflow 64 bits, and the last line is a set with no
    // unit time. Any breach drops both fields but keeps the record.
    const std::string odd[] = {
        reading + "x;4\r\n",
        reading + "12;\r\n",
        reading + ";4\r\n",
        reading + "12;-1\r\n",
        reading + "1.5;4\r\n",
        reading + "99999999999999999999;4\r\n",
        "2025-03-15T00:00:00Z;установка;Котельная;Котёл;10.0.0.1;установлено;;2025-03-15T00:00:00Z;;12;4\r\n",
    };
    std::string oddText;
    for (const std::string& line : odd)
        oddText += line;
    // Put in the older file, which is read first, so the seven odd records come before the five
    // written above.
    writeFileBytes(folder.file("history.1.csv"), historyHeader() + oddText);

    std::vector<std::string> read;
    readHistory(folder.path(), [&](const HistoryRecord& record) {
        // A half-kept pair would show as -99 on its missing side, such as "12 ± -99", and fail,
        // rather than pass as "-".
        read.push_back(record.differenceMs || record.boundMs
                           ? std::to_string(record.differenceMs.value_or(-99)) + " ± " +
                                 std::to_string(record.boundMs.value_or(-99))
                           : std::string("-"));
    });
    const std::vector<std::string> expected = {
        "-", "-", "-", "-", "-", "-", "-", "2712 ± 4", "-1003 ± 0", "946684800123 ± 9", "-", "-"};
    EXPECT_EQ(read, expected);
}

TEST(ClockHistory, IsoTimesGoBothWays) {
    // The values take in the epoch itself, both ends of 32-bit time, one of them before 1970, and
    // the leap day of a century year.
    for (const long long t :
         {0LL, 946684800LL, kStart, 2147483647LL, -2147483648LL, 951782400LL /* 2000-02-29 */})
        EXPECT_EQ(isoUtcSeconds(isoUtcText(t)), t) << isoUtcText(t);
    EXPECT_EQ(isoUtcText(kStart), "2025-03-15T00:00:00Z");
    // Only the exact form is a time: a space for the T, a missing Z, a thirteenth month and an
    // empty text all give none, not a guess.
    for (const char* bad : {"", "2025-03-15 00:00:00Z", "2025-13-15T00:00:00Z", "2025-03-15T00:00:00", "x"})
        EXPECT_FALSE(isoUtcSeconds(bad).has_value()) << bad;
}

// A record cut off (a killed run, a full disk) is cut off by the next
// append: no piece of a record stays between whole lines. A record that
// lacks only its line feed gets it; a line ended by a line feed alone is
// no piece of the program's and stays.
TEST(ClockHistory, ARecordCutOffIsCutOffByTheNextAppend) {
    const std::string header = historyHeader();
    const std::string whole = check(kStart, 2);
    // Its 99 s are unlike anything in the other records, so a leftover piece would show in the
    // comparison.
    const std::string cut = check(kStart + kDay, 99);
    const HistoryEvent later = checkEvent(kStart + 2 * kDay, 5);
    // The CR decides. With it the last field is known to be complete, so the record is kept and
    // gets its line feed. Without it the field may have been cut short, so the whole record goes,
    // even when only CR LF is lacking. With a piece of the header no whole line is left, and the
    // header is begun again.
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"its first byte", header + whole + cut.substr(0, 1), header + whole},
        {"half a record", header + whole + cut.substr(0, cut.size() / 2), header + whole},
        {"a record but its CR LF", header + whole + cut.substr(0, cut.size() - 2), header + whole},
        {"a record but its line feed", header + whole + cut.substr(0, cut.size() - 1), header + whole + cut},
        {"a piece of the header", header.substr(0, 20), header},
        {"a line ended by a line feed alone", header + whole + "by hand\n", header + whole + "by hand\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        writeFileBytes(folder.file("history.csv"), c.before);
        StringLogSink log;
        HistoryWriter writer(folder.path(), log);
        ASSERT_TRUE(writer.append({later}));
        // The whole file is compared, so the new record has to follow the last whole line
        // directly.
        EXPECT_EQ(readFileBytes(folder.file("history.csv")), c.after + historyLine(later));
        // Mending the end of the file is no failure: nothing is logged and no problem is left for
        // the caller.
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(writer.problem(), "");
    }
}

TEST(ClockHistory, AFullFileIsMovedAsideAndANewOneBegun) {
    TempFolder folder;
    StringLogSink log;
    HistoryWriter writer(folder.path(), log);
    HistoryEvent event;
    event.time = kStart;
    event.name = "A";
    event.ip = "10.0.0.1";
    event.outcome = UnitOutcome::timeSet;
    event.pcTime = kStart;
    ASSERT_TRUE(writer.append({event}));
    const std::string first = readFileBytes(folder.file("history.csv"));
    // The first append makes the file and puts the header before its first record.
    EXPECT_EQ(first, historyHeader() + historyLine(event));

    // Filled up to one byte short of taking the next line.
    const std::string filler =
        std::string(kHistoryLimit - first.size() - historyLine(event).size(), 'x') + "\r\n";
    // A marker: as long as it reads "older", nothing has been moved aside.
    writeFileBytes(folder.file("history.1.csv"), "older");
    // Dropping two of the x's makes up for the CR LF, so the file lacks exactly one record to the
    // limit. The filler has to end in CR LF, or the next append would take it for a cut-off record
    // and remove it.
    writeFileBytes(folder.file("history.csv"), first + filler.substr(2));
    ASSERT_TRUE(writer.append({event}));
    EXPECT_EQ(readFileBytes(folder.file("history.1.csv")), "older");
    // A file may reach the limit exactly; only a record that would take it past the limit starts a
    // new one.
    EXPECT_EQ(static_cast<long long>(readFileBytes(folder.file("history.csv")).size()), kHistoryLimit);

    // No byte is left for this record, so the full file replaces the marker as history.1.csv. Only
    // one older file is kept, and the new one begins with its own header.
    ASSERT_TRUE(writer.append({event}));
    EXPECT_EQ(readFileBytes(folder.file("history.csv")), historyHeader() + historyLine(event));
    EXPECT_EQ(static_cast<long long>(readFileBytes(folder.file("history.1.csv")).size()), kHistoryLimit);
    EXPECT_EQ(log.text(), "");
#ifndef _WIN32
    // Only this user reads it, as the run log.
    EXPECT_EQ(std::filesystem::status(folder.file("history.csv")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

TEST(ClockHistory, AWriteThatFailsIsSaidOnceAndTheRunGoesOn) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("history.csv")); // a folder where the file would be
    StringLogSink log;
    HistoryWriter writer(folder.path(), log);
    HistoryEvent event;
    event.name = "A";
    EXPECT_FALSE(writer.append({event}));
    // The second failure still returns false, but adds no line to the log.
    EXPECT_FALSE(writer.append({event}));
    const std::string start =
        cp1251("Не удалось дописать историю часов в ") + folder.path() + kPathSep + "history.csv: ";
    EXPECT_EQ(log.text().substr(0, start.size()), start) << log.text();
    // One line feed after two failed appends means the message was logged once.
    EXPECT_EQ(std::count(log.text().begin(), log.text().end(), '\n'), 1) << log.text();
    // The caller can say it too: the file and what is wrong with it.
    EXPECT_EQ(writer.problem(),
              folder.path() + kPathSep + "history.csv: " + appendFailureText(AppendFailure{true, 0}));
}

namespace {

class HistoryOfRuns : public UnitTestBase {
protected:
    // Three simulated units, numbered 0 to 2 in the tests below.
    HistoryOfRuns() : UnitTestBase(3) {}
};

std::vector<std::string> historyLines(const std::string& folder) {
    std::vector<std::string> lines;
    readHistory(folder, [&](const HistoryRecord& record) {
        // Times and outcome appear only where the record has them, so a set shows just its PC time
        // and an unreachable unit just its name and outcome.
        std::string text = isoUtcText(record.time) + " " + std::string(record.name) + " " +
                           (record.outcome ? historyOutcomeText(*record.outcome) : "?");
        if (record.unitTime)
            text += " unit=" + isoUtcText(*record.unitTime);
        if (record.pcTime)
            text += " pc=" + isoUtcText(*record.pcTime);
        lines.push_back(text);
    });
    return lines;
}

} // namespace

// The events of real runs against simulated units: the second each set
// carried, each reading's times, and a line for every unit contacted.
TEST_F(HistoryOfRuns, RealRunsAppendTheirEvents) {
    TempAppFolder app;
    // The PC clock stands still, so the events of both runs carry the same second and the expected
    // lines can be written out in full.
    FixedPcClock clock(kStart);
    units_.setRefusing(2);
    units_.setClock(0, kStart);
    // The second unit is 7 s behind, which its Check has to show as 23:59:53; the set that follows
    // carries the PC's second.
    units_.setClock(1, kStart - 7);
    NodeList list{units_.group("A", 0, 2), units_.group("B", 2, 1)};
    const std::string a = narrowToUtf8(list[0].nodes[0].name);
    const std::string b = narrowToUtf8(list[0].nodes[1].name);
    const std::string c = narrowToUtf8(list[1].nodes[0].name);

    RecordingProgress progress;
    const RunResult checked = checkNodes(log_, progress, list, 1);
    HistoryWriter writer(dataFolder(), log_);
    // The Check's events are appended before the synchronisation's, and the file keeps that order:
    // three records of each run, with a line for the unit that refuses in both.
    writer.append(historyEvents(list, checked));
    writer.append(historyEvents(list, syncNodes(list, log_, progress)));

    const std::vector<std::string> expected = {
        "2025-03-15T00:00:00Z " + a + " прочитано unit=2025-03-15T00:00:00Z pc=2025-03-15T00:00:00Z",
        "2025-03-15T00:00:00Z " + b + " прочитано unit=2025-03-14T23:59:53Z pc=2025-03-15T00:00:00Z",
        "2025-03-15T00:00:00Z " + c + " недоступен",
        "2025-03-15T00:00:00Z " + a + " установлено pc=2025-03-15T00:00:00Z",
        "2025-03-15T00:00:00Z " + b + " установлено pc=2025-03-15T00:00:00Z",
        "2025-03-15T00:00:00Z " + c + " недоступен",
    };
    EXPECT_EQ(historyLines(dataFolder()), expected);
}

// The unattended run appends its sets and ends its run log with the count
// of flagged units, after the summary line.
TEST_F(HistoryOfRuns, TheUnattendedRunCountsTheUnitsThatNeedAttention) {
    TempAppFolder app;
    units_.setRefusing(1);
    units_.setRefusing(2);
    const NodeList list{units_.group("A")};
    RecordingProgress progress;
    RunResult result;
    // Three nights are the fewest that flag a silent unit. Each night has its own UnattendedRun
    // and log, so the count can only be carried from one to the next by the history file.
    for (int night = 0; night < 3; ++night) {
        // A run checks the PC clock first: these nights are after the release day.
        FixedPcClock clock(kReleaseSecond + 30 * kDay + night * kDay);
        StringLogSink log;
        UnattendedRun run(log);
        result = run.synchronise(list, progress, RunOptions{});
    }
    // The result is that of the third night, when both refusing units reach three runs in a row.
    EXPECT_EQ(result.needingAttention, 2);
    // Three units on three nights, one record each: the units that do not answer are recorded as
    // well.
    EXPECT_EQ(historyLines(dataFolder()).size(), 9u);
    const std::string runLog = readFileBytes(dataFolder() + "/unattended.log");
    const std::string end = "Успешно синхронизированно 1 из 3 узлов\n2 блока требуют внимания\n";
    // Checked first, because the subtraction below is unsigned and would wrap round on a shorter
    // log.
    ASSERT_GE(runLog.size(), end.size());
    EXPECT_EQ(runLog.substr(runLog.size() - end.size()), end);
    // In the two runs before, no unit needed attention yet: no line.
    EXPECT_EQ(runLog.find("требу"), runLog.rfind("требу")) << runLog;
}
