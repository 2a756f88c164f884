#pragma once

// What a batch run keeps whichever loop drives it (one unit after the other
// in batch.cpp, many at once in fleet.cpp): its units in list order, its log
// written in list order under the group headings, the progress rule, and each
// unit's result. Only the drivers use it.

#include <cstddef>
#include <vector>

#include "base/log_sink.h"
#include "base/progress.h"
#include "nodes/node_params.h"
#include "unit/conversation.h"
#include "unit/run_result.h"

class BatchRun {
public:
    BatchRun(UnitJob job, NodeList& list, LogSink& log, ProgressSink& progress,
             const ReadingOptions& options = {});
    /// The log shows all it holds, however the run ended.
    ~BatchRun() { log_.flush(); }
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    const NodeList& list() const { return list_; }
    /// The number of units, every group's together.
    size_t size() const { return units_.size(); }

    /// Starts the conversation with unit `unit` (0 .. size() - 1). It reads
    /// only what the run was made with, so fleet mode's network thread may
    /// call it while the calling thread writes and shows progress.
    UnitConversation start(size_t unit) { return UnitConversation(job_, *units_[unit], options_); }

    /// Shows the progress display, its maximum the number of units; the log
    /// may hold text for display from here to close().
    void open();
    /// Writes the headings of the groups up to the one of `unit`, those not yet written.
    void writeHeadingsUpTo(size_t unit);
    /// Writes the log text of a conversation that is over, whole, after the
    /// headings of the groups before it, and keeps its result. Units are
    /// written in list order.
    void write(size_t unit, const UnitConversation& conversation);
    /// A conversation ran to its end: the bar shows the number of finished
    /// units. False when Cancel was pressed.
    bool unitFinished();
    /// Lets the progress display take pending input; false when Cancel was
    /// pressed. When no unit finished since the last poll the run is waiting
    /// on units, and the log shows the text it holds.
    bool poll();
    /// Ends the run: when Cancel ended it (`cancelled`, and a unit was left
    /// out or cut short), writes the line that says so with the number of
    /// units not reached, else the headings of the groups left (empty groups
    /// at the end); shows the log's text and closes the progress display. Units never written count
    /// as not reached.
    RunResult close(bool cancelled);
    /// The result of a run that could not start: no unit reached.
    RunResult notStarted() const;

private:
    void writeHeadings(size_t groups);
    // The display names the first unit of the list not yet written: the one
    // under way one at a time, the one the run waits for in fleet mode.
    void describeUnderWay();

    UnitJob job_;
    ReadingOptions options_;
    NodeList& list_;
    LogSink& log_;
    ProgressSink& progress_;
    std::vector<NodeParams*> units_;
    std::vector<size_t> groupOf_;
    std::vector<UnitResult> results_; // each unit's, in list order
    size_t headings_ = 0;             // group headings written
    size_t written_ = 0;              // units written, in list order
    size_t described_ = 0;            // 1 + the unit the display names; 0: none yet
    int finished_ = 0;
    int finishedAtPoll_ = 0;
};
