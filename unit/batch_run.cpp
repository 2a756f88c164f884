#include "unit/batch_run.h"

#include <algorithm>

#include "unit/unit_texts.h"

namespace {

constexpr int kProgressMaximum = 100;

} // namespace

BatchRun::BatchRun(UnitJob job, NodeList& list, LogSink& log, ProgressSink& progress)
    : job_(job), list_(list), log_(log), progress_(progress) {
    for (size_t group = 0; group < list.size(); ++group)
        for (NodeParams& node : list[group].nodes) {
            units_.push_back(&node);
            groupOf_.push_back(group);
        }
    outcomes_.assign(units_.size(), UnitOutcome::notReached);
}

void BatchRun::open() {
    log_.hold();
    progress_.open(unitText(UnitText::ProgressTitle), unitText(UnitText::ProgressMessage), kProgressMaximum);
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
    outcomes_[unit] = conversation.outcome();
}

bool BatchRun::unitFinished() {
    ++finished_;
    return progress_.update(std::min(finished_ - 1, kProgressMaximum - 1));
}

bool BatchRun::poll() {
    if (finished_ == finishedAtPoll_) {
        log_.flush();
        log_.hold();
    }
    finishedAtPoll_ = finished_;
    return progress_.poll();
}

RunOutcomes BatchRun::close(bool cancelled) {
    // Cancel ended the run only when it left a unit out or cut one short: a
    // click after the last unit had begun changes nothing.
    const auto notReached =
        static_cast<size_t>(std::count(outcomes_.begin(), outcomes_.end(), UnitOutcome::notReached));
    cancelled = cancelled && !std::all_of(outcomes_.begin(), outcomes_.end(), ranToItsEnd);
    if (cancelled)
        log_.append(unitText(UnitText::RunCancelled) + std::to_string(notReached) +
                    unitText(UnitText::RunCancelledOf) + std::to_string(units_.size()) +
                    unitText(UnitText::RunCancelledEnd));
    else
        writeHeadings(list_.size());
    log_.flush();
    progress_.close();
    return {cancelled, outcomes_};
}
