/*
 * Flattens the grouped node list into one run of units in list order and keeps log, display and
 * results by that position. A driver calls open(), then start(), write() and unitFinished() for
 * each unit, and close() last. Two counts advance separately: write() moves the unit named on the
 * display, unitFinished() moves the bar and brings back Cancel.
 */
#include "unit/batch_run.h"

#include <algorithm>

#include "unit/unit_texts.h"

namespace {

// The longest unit name and address the progress display shows, in
// characters; a longer one is cut with "...".
constexpr size_t kShownNameLength = 48;
constexpr size_t kShownAddressLength = 24;

std::string shortened(const std::string& text, size_t most) {
    // With a limit of 48, a longer text keeps 45 characters plus the dots; a limit below 3 would
    // wrap around.
    return text.size() <= most ? text : text.substr(0, most - 3) + "...";
}

} // namespace

BatchRun::BatchRun(UnitJob job, NodeList& list, LogSink& log, ProgressSink& progress,
                   const ReadingOptions& options)
    : job_(job), options_(options), list_(list), log_(log), progress_(progress) {
    // The pointers lead into the caller's list, so its groups and nodes must not be added or
    // removed during the run. Groups of 2, 0 and 1 nodes give groupOf_ 0, 0, 2.
    for (size_t group = 0; group < list.size(); ++group)
        for (NodeParams& node : list[group].nodes) {
            units_.push_back(&node);
            groupOf_.push_back(group);
        }
    results_ = unitsNotReached(list);
}

RunResult BatchRun::notStarted() const {
    RunResult result;
    result.kind = job_ == UnitJob::check ? RunKind::check : RunKind::synchronisation;
    result.units = unitsNotReached(list_);
    return result;
}

void BatchRun::open() {
    log_.hold();
    progress_.open(unitText(UnitText::ProgressTitle), unitText(UnitText::ProgressMessage),
                   static_cast<int>(units_.size()));
    describeUnderWay();
}

void BatchRun::describeUnderWay() {
    // Also stops an empty run, or one whose last unit is written, from indexing past the end.
    if (written_ >= units_.size() || described_ == written_ + 1)
        return;
    described_ = written_ + 1;
    const NodeParams& node = *units_[written_];
    // "Проводится опрос", then "3 из 13: Котёл 1 (10.0.0.3)".
    progress_.describe(unitText(UnitText::ProgressMessage) + "\n" + std::to_string(written_ + 1) +
                       unitText(UnitText::ProgressOf) + std::to_string(units_.size()) + ": " +
                       shortened(node.name, kShownNameLength) + " (" +
                       shortened(node.ip, kShownAddressLength) + ")");
}

void BatchRun::writeHeadingsUpTo(size_t unit) {
    writeHeadings(groupOf_[unit] + 1);
}

void BatchRun::writeHeadings(size_t groups) {
    for (; headings_ < groups; ++headings_)
        log_.append(unitText(UnitText::GroupHeading) + list_[headings_].name + "\n");
}

void BatchRun::write(size_t unit, const UnitConversation& conversation) {
    writeHeadingsUpTo(unit);
    conversation.writeLog(log_);
    UnitResult result = conversation.result();
    // The conversation was given no list position, so it is taken from the placeholder before that
    // is overwritten.
    result.group = results_[unit].group;
    result.index = results_[unit].index;
    results_[unit] = std::move(result);
    written_ = unit + 1;
    describeUnderWay();
}

bool BatchRun::unitFinished() {
    ++finished_;
    return progress_.update(finished_);
}

bool BatchRun::poll() {
    if (finished_ == finishedAtPoll_) {
        // flush() ends holding, so hold() must follow or later text would be shown piece by piece.
        log_.flush();
        log_.hold();
    }
    finishedAtPoll_ = finished_;
    return progress_.poll();
}

RunResult BatchRun::close(bool cancelled) {
    // Cancel ended the run only when it left a unit out or cut one short: a
    // click after the last unit had begun changes nothing.
    const auto notReached = static_cast<size_t>(std::count_if(
        results_.begin(), results_.end(), [](const UnitResult& unit) { return !wasStarted(unit.outcome); }));
    // An empty run never counts as cancelled, since all_of is true for no units.
    cancelled = cancelled && !std::all_of(results_.begin(), results_.end(),
                                          [](const UnitResult& unit) { return ranToItsEnd(unit.outcome); });
    if (cancelled)
        log_.append(unitText(UnitText::RunCancelled) + std::to_string(notReached) +
                    unitText(UnitText::RunCancelledOf) + std::to_string(units_.size()) +
                    unitText(UnitText::RunCancelledEnd));
    else
        writeHeadings(list_.size());
    log_.flush();
    progress_.close();
    RunResult result = notStarted();
    result.cancelled = cancelled;
    result.units = results_;
    return result;
}
