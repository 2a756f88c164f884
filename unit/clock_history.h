#pragma once

// The clock history, data/history.csv beside the unit list: one line per
// clock event and unit (a set with its outcome, a reading with the unit's
// and the PC's time), appended after every run. CSV as spreadsheets take it
// (RFC 4180, UTF-8 with a byte-order mark, ';' between fields, CR LF after
// every record, a header line). Past kHistoryLimit the file is moved to
// history.1.csv and a new one begun.
//
// A reading's difference is PC minus unit in whole seconds ("Разница, с");
// a precise reading adds its difference in milliseconds and the bound it
// was proven within, the two last fields ("Разница, мс", "Погрешность, мс",
// empty for a reading in whole seconds and for a set). Records of earlier
// versions, which end before them, read as readings in whole seconds; a
// file begun by an earlier version keeps its header, whose titles stop
// short of these two fields, until it is moved aside.
//
// Only whole records count: a record must end with its CR LF. A record a
// killed run or a full disk cut off is skipped when read, and the next
// append first cuts it off (appendLines), so no piece of one stays between
// whole lines.
//
// Names, groups and addresses are written with their control bytes shown
// as the run log shows them ("\x1b", escapeControls), line feeds too, so
// that a record is one line; a backslash that would read as such an escape
// is written "\x5c". The reader turns them back, so every text reads back
// as it was. (Files of earlier versions hold such texts raw: they read the
// same, but for a text that itself looks like one of these escapes.)

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log_sink.h"
#include "nodes/node_params.h"
#include "unit/run_result.h"

extern const char* const kHistoryName;    // "history.csv"
extern const char* const kHistoryOldName; // "history.1.csv"
/// The most bytes history.csv holds before it is moved to history.1.csv.
constexpr long long kHistoryLimit = 32LL << 20;

/// What an event of the history is.
enum class HistoryKind {
    set,   ///< "установка": Synchronize or the unattended run set the unit's time
    check, ///< "проверка": Check read the unit's time
    readBack, ///< "проверка после установки": Synchronize read the time back after setting it
    readBeforeSet, ///< "проверка перед установкой": a run read the time just before setting it
};

/// One event of one unit. Texts are narrow (Windows-1251) as in the node records.
struct HistoryEvent {
    long long time = 0; ///< when it happened: UTC seconds since 1970
    HistoryKind kind = HistoryKind::set;
    std::string group;
    std::string name;
    std::string ip;
    UnitOutcome outcome = UnitOutcome::notReached;
    std::optional<long long> unitTime; ///< the unit's time read
    std::optional<long long> pcTime;   ///< the PC's time at that reading, or the second a set carried
    /// A precise reading's difference, PC minus unit, in milliseconds, and
    /// the bound it was proven within ("Разница, мс", "Погрешность, мс").
    std::optional<long long> differenceMs;
    std::optional<long long> boundMs;
};

/// One record as read back. Texts are UTF-8 as in the file, valid until the
/// next record is read.
struct HistoryRecord {
    long long time = 0;
    HistoryKind kind = HistoryKind::set;
    std::string_view group;
    std::string_view name;
    std::string_view ip;
    std::optional<UnitOutcome> outcome; ///< nothing for a text this version does not know
    std::optional<long long> unitTime;
    std::optional<long long> pcTime;
    /// A precise reading's milliseconds (both or neither; only beside the
    /// reading's times).
    std::optional<long long> differenceMs;
    std::optional<long long> boundMs;
};

/// The events of a run over `list`, as the run concluded them. A check has
/// one per unit it contacted; a synchronisation, for each unit it contacted,
/// the reading just before the set where there was one, the set (a set its
/// read-back disproved is not confirmed, never set), then, where the unit's
/// time went out and was read back, the read-back. Units Cancel left out
/// have none.
std::vector<HistoryEvent> historyEvents(const NodeList& list, const RunResult& run);

/// The outcome as the history writes it, UTF-8 ("установлено", "недоступен", ...).
const char* historyOutcomeText(UnitOutcome outcome);

/// The history's header line (its fields written as csvField writes them)
/// and one event's line, UTF-8, CR LF included.
std::string historyHeader();
std::string historyLine(const HistoryEvent& event);

/// UTC seconds as ISO 8601, "2025-03-15T14:02:11Z", and back; nothing for
/// a text of another form.
std::string isoUtcText(long long seconds);
std::optional<long long> isoUtcSeconds(std::string_view text);

/// A field as CSV writes it: quoted when it holds ';', '"', CR or LF. A text
/// of outside origin (`outside`: names and addresses) that starts with
/// '=', '+', '-', '@', a tab, a CR or "'" gets a "'" in front, so that a
/// spreadsheet takes it for text and never for a formula; the history's
/// reader drops it again.
std::string csvField(std::string_view utf8, bool outside = false);

/// A name, group or address as the history writes it (narrow text, escaped
/// as said at the top), and a field read back from the file (UTF-8) turned
/// back into the text written.
std::string historyText(const std::string& text);
void unescapeHistoryText(std::string& field);

/// Appends events to the history in a folder (dataFolder() in the program).
/// A write that fails is said once in `log` for the writer's life (a run),
/// and the run goes on; problem() keeps what went wrong for the caller.
class HistoryWriter {
public:
    HistoryWriter(const std::string& folder, LogSink& log) : folder_(folder), log_(log) {}

    /// Appends the events' lines in one piece; false when they are not in the file.
    bool append(const std::vector<HistoryEvent>& events);

    /// Why the last lines that did not reach the file did not, as narrow
    /// text naming the file's path and the reason; empty while everything
    /// reached the file.
    const std::string& problem() const { return problem_; }

private:
    void report(const std::string& path, const std::string& reason);

    std::string folder_;
    LogSink& log_;
    bool reported_ = false;
    std::string problem_;
};

/// Reads the history file at `path` (narrow text) from its start, handing
/// every whole, well-formed record to `take` in file order; the header and
/// anything else are skipped. Memory stays bounded whatever the file's size.
/// False when there is no file to read.
bool readHistoryFile(const std::string& path, const std::function<void(const HistoryRecord&)>& take);

/// Reads history.1.csv and then history.csv of `folder`: every record kept, oldest first.
void readHistory(const std::string& folder, const std::function<void(const HistoryRecord&)>& take);

/// Splits CSV text into records (RFC 4180, ';' between fields), for readers
/// of the history and of the program's exports. A record counts only when it
/// ends with CR LF outside quotes; one that ends otherwise, holds a CR or LF
/// alone outside quotes, or grows beyond `limit` bytes is skipped.
class CsvRecords {
public:
    explicit CsvRecords(std::FILE* file, size_t limit = 64 * 1024) : file_(file), limit_(limit) {}

    /// The next whole record's fields; false at the end.
    bool next(std::vector<std::string>& fields);

private:
    enum class Status { whole, broken, needMore };
    Status parse(std::vector<std::string>& fields, size_t& used);
    bool fill();

    std::FILE* file_;
    size_t limit_;
    std::string buffer_;
    size_t pos_ = 0;
    bool eof_ = false;
    bool started_ = false;
};
