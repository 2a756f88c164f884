// The unattended run, started by the scheduled task.
#include "schedule/scheduled_run.h"
#include "ui/main_frame.h"
#include "ui/window_progress.h"

UnattendedUnits::UnattendedUnits()
    : run_([this](LogSink& lines, ProgressSink& progress) {
          notification_ = runScheduledSynchronisation(lines, progress);
      }) {
}

void MainFrame::runUnattended() {
    // Units of the window's start, or, for a run again, units started now.
    if (!unattended_ || unattended_->run().ended())
        unattended_ = std::make_unique<UnattendedUnits>();
    // Every unit is worked on, whatever the boxes showed; only the control's
    // marks change, the node store is not touched.
    nodeTree->CheckItemRecursively(nodeTree->GetRootItem(), wxCHK_CHECKED);
    // Closing the window cancels the run, which then ends as Cancel ends it.
    const RunningCommand command(*this);
    {
        RunProgress progress(*this);
        // Cancel reaches the units at once, whatever this thread is drawing.
        RelayedRun& run = unattended_->run();
        progress.sink().onCancel([&run] { run.cancel(); });
        run.showUntilDone(log(), progress.sink());
    }
    showSyncSummary(unattended_->notification());
}
