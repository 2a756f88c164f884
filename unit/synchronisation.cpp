#include "unit/synchronisation.h"

#include <thread>
#include <vector>

#include "base/narrow_text.h"
#include "base/stdout_redirect.h"
#include "unit/batch.h"
#include "unit/clock_history.h"
#include "unit/pc_clock.h"
#include "unit/run_summary.h"
#include "unit/unit_ops.h"
#include "unit/unit_texts.h"

namespace {

/// The clock history around one run over `list`: the history so far is read
/// on a thread of its own while the units are worked on, so that a long
/// history costs the run nothing. `record`, once the run is over, appends
/// its events to the history and tells how many units of `list` the history
/// flags then. Without a folder it keeps nothing. The list must outlive it.
class RunHistory {
public:
    RunHistory(const NodeList& list, std::string folder) : folder_(std::move(folder)), states_(list) {
        if (!folder_.empty())
            reading_ = std::thread([this] { states_.read(folder_); });
    }
    ~RunHistory() { finishReading(); }
    RunHistory(const RunHistory&) = delete;
    RunHistory& operator=(const RunHistory&) = delete;

    /// Appends the events (a failed write said in `log`); why they are not
    /// in the file, or nothing when they are.
    std::string record(const std::vector<HistoryEvent>& events, LogSink& log) {
        if (folder_.empty())
            return {};
        // The history as it was before the run is read in full before the
        // run's own lines go in, which are then taken from memory.
        finishReading();
        states_.take(events);
        HistoryWriter writer(folder_, log);
        writer.append(events);
        return writer.problem();
    }

    /// The units of the list the history flags, after record().
    int needingAttention(double driftAlarm) const {
        return folder_.empty() ? 0 : unitsNeedingAttention(states_.health(driftAlarm, pcClockSeconds()));
    }

private:
    void finishReading() {
        if (reading_.joinable())
            reading_.join();
    }

    std::string folder_;
    ClockStates states_;
    std::thread reading_;
};

/// Appends a run's events to the clock history of `folder` (none without
/// one); why they are not in it, or nothing.
std::string recordHistory(const std::string& folder, const std::vector<HistoryEvent>& events, LogSink& log) {
    if (folder.empty())
        return {};
    HistoryWriter writer(folder, log);
    writer.append(events);
    return writer.problem();
}

/// How the run's conversations read the units' clocks.
ReadingOptions readingOptions(const RunOptions& options) {
    ReadingOptions reading;
    reading.readBeforeSet = options.readBeforeSet;
    reading.precise = options.precise;
    reading.setToleranceUs = options.setToleranceMs * 1000;
    return reading;
}

/// The read-back of ReadBack::afterAll: a check of the units the setting run
/// finished, whose findings judge each set (judgedSet). A unit its reading
/// found off is named in the log. The times read land in `list`.
void readBackAfterAll(NodeList& list, RunResult& run, const RunOptions& options, LogSink& log,
                      ProgressSink& progress) {
    // After Cancel only the units the synchronisation finished are read back:
    // no other unit is contacted (and with none finished, none at all).
    NodeList read = finishedUnits(list, run);
    if (run.cancelled && read.empty())
        return;
    std::vector<UnitResult*> readUnits; // the run's result of each unit read, in order
    for (UnitResult& unit : run.units)
        if (!run.cancelled || ranToItsEnd(unit.outcome))
            readUnits.push_back(&unit);
    ReadingOptions reading = readingOptions(options);
    reading.readBeforeSet = false;
    const RunResult back = checkNodes(log, progress, read, options.parallel, reading);
    size_t at = 0;
    for (const UnitResult& found : back.units) {
        UnitResult& unit = *readUnits[at++];
        NodeParams& node = list[unit.group].nodes[unit.index];
        node = read[found.group].nodes[found.index];
        unit.readOutcome = found.outcome;
        unit.reading = found.reading;
        const UnitOutcome judged = judgedSet(unit.outcome, unit.readOutcome, unit.reading);
        // A unit that took its time without setting it shows the truth now.
        if (judged != unit.outcome && unit.reading)
            log.append(unitText(UnitText::SetButOff) + node.name + " (" + node.ip +
                       unitText(UnitText::SetButOffMiddle) +
                       formatTimeDiff(unit.reading->pcSeconds - unit.reading->unitSeconds) +
                       unitText(UnitText::SetButOffEnd));
        unit.outcome = judged;
    }
}

/// The problem the caller's own record of the run has now; empty for none.
std::string recordProblem(const RunOptions& options) {
    return options.recordProblem ? options.recordProblem() : std::string();
}

/// With precise read-backs: how many units set were proven within the
/// tolerance, the others named with what their readings proved, and how
/// many were set once more at a second's start.
std::vector<std::string> toleranceNotes(const NodeList& list, const RunResult& run,
                                        const RunOptions& options) {
    constexpr size_t kNamed = 20;
    std::vector<std::string> notes;
    if (!options.precise || options.readBack == ReadBack::none || !run.notRun.empty())
        return notes;
    const long long tolerance = options.setToleranceMs * 1000;
    std::vector<std::string> others;
    int set = 0, proven = 0, again = 0;
    for (const UnitResult& unit : run.units) {
        again += unit.setAgain;
        if (!timeWasSet(unit.outcome))
            continue;
        ++set;
        const std::optional<ProvenOffset> offset = unit.reading ? unit.reading->precise : std::nullopt;
        if (offset && offset->within(tolerance)) {
            ++proven;
            continue;
        }
        const NodeParams& node = nodeOf(list, unit);
        others.push_back("  " + node.name + " (" + node.ip + narrowFromUtf8("), группа «") +
                         list[unit.group].name + narrowFromUtf8("»: ") +
                         (offset ? narrowFromUtf8("разница ПК – блок ") +
                                       std::to_string(offset->differenceMs()) + narrowFromUtf8(" мс ± ") +
                                       std::to_string(offset->boundMs()) + narrowFromUtf8(" мс")
                                 : narrowFromUtf8("точная разница не доказана")));
    }
    notes.push_back(narrowFromUtf8("Точно в пределах ") + std::to_string(options.setToleranceMs) +
                    narrowFromUtf8(" мс: ") + std::to_string(proven) + narrowFromUtf8(" из ") +
                    std::to_string(set) + narrowFromUtf8(" установленных узлов"));
    for (size_t n = 0; n < others.size() && n < kNamed; ++n)
        notes.push_back(others[n]);
    if (others.size() > kNamed)
        notes.push_back(narrowFromUtf8("  и ещё ") + std::to_string(others.size() - kNamed));
    if (again > 0)
        notes.push_back(narrowFromUtf8("Установлено ещё раз в начале секунды: ") + std::to_string(again));
    return notes;
}

/// The notes of the summary block: what could not be recorded of the run.
std::vector<std::string> recordNotes(const RunOptions& options, const RunResult& run) {
    std::vector<std::string> notes;
    const std::string problem = recordProblem(options);
    if (!problem.empty())
        notes.push_back(problem);
    if (!run.historyProblem.empty())
        notes.push_back(narrowFromUtf8("История часов не записана: ") + run.historyProblem);
    return notes;
}

/// Ends a synchronisation: the summary block, whose notification text says
/// what could not be recorded too.
void writeSummary(const NodeList& list, RunResult& run, const RunOptions& options, LogSink& log) {
    const bool recordFailed = !recordProblem(options).empty();
    const std::vector<std::string> notes = recordNotes(options, run);
    for (const std::string& note : notes)
        run.notification += ". " + note;
    std::vector<std::string> lines = toleranceNotes(list, run, options);
    lines.insert(lines.end(), notes.begin(), notes.end());
    log.append(summaryBlock(list, run, lines));
    // The block itself could not be recorded: the notification says so.
    const std::string problem = recordProblem(options);
    if (!recordFailed && !problem.empty())
        run.notification += ". " + problem;
}

} // namespace

std::string syncSummaryText(int total, int succeeded) {
    return narrowFromUtf8("Успешно синхронизированно ") + std::to_string(succeeded) + narrowFromUtf8(" из ") +
           std::to_string(total) + narrowFromUtf8(" узлов");
}

RunResult synchroniseUnits(NodeList& list, const RunOptions& options, LogSink& log, ProgressSink& progress) {
    RunResult run;
    run.kind = RunKind::synchronisation;
    run.units = unitsNotReached(list);
    const StdoutToLog redirect(log);
    if (!options.notices.empty())
        log.append(options.notices);

    // Every unit is set from the PC's clock: it is looked at first.
    const ClockCheck clock = checkClockNow();
    run.notRun = clockRefusal(clock, options.requireSyncedClock);
    if (!run.notRun.empty()) {
        log.append(run.notRun + "\n");
        run.notification = clockRefusalNotice(clock, options.requireSyncedClock);
        writeSummary(list, run, options, log);
        return run;
    }
    if (clock.verdict == ClockVerdict::notSynchronised && options.confirmClock &&
        !options.confirmClock(clock)) {
        log.append(clockDeclinedLine());
        run.declined = true;
        return run;
    }
    log.append(clockLogLine(clock));

    RunHistory history(list, options.historyFolder);
    const RunResult set = syncNodes(list, log, progress, options.parallel,
                                    options.readBack == ReadBack::afterEach, readingOptions(options));
    run.units = set.units;
    run.cancelled = set.cancelled;
    if (options.readBack == ReadBack::afterAll && (!options.goOn || options.goOn()))
        readBackAfterAll(list, run, options, log, progress);

    run.historyProblem = history.record(historyEvents(list, run), log);
    run.needingAttention = history.needingAttention(options.driftAlarm);
    run.notification = syncSummaryText(run.started(), run.done());
    const std::string attention = attentionText(run.needingAttention);
    if (!attention.empty())
        run.notification += "\n" + attention;
    writeSummary(list, run, options, log);
    return run;
}

RunResult checkUnits(NodeList& list, const RunOptions& options, LogSink& log, ProgressSink& progress) {
    if (!options.notices.empty())
        log.append(options.notices);
    RunResult run = checkNodes(log, progress, list, options.parallel, readingOptions(options));
    run.historyProblem = recordHistory(options.historyFolder, historyEvents(list, run), log);
    log.append(summaryBlock(list, run, recordNotes(options, run)));
    return run;
}
