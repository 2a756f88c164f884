// The unattended run, started by the scheduled task.
#include "nodes/node_list.h"
#include "schedule/settings.h"
#include "ui/main_frame.h"
#include "ui/window_progress.h"
#include "unit/unattended_run.h"

UnattendedUnits::UnattendedUnits()
    : run_([this](LogSink& lines, ProgressSink& progress) {
          // The run log first, so that every line of the run reaches it: the
          // unit list's and the password key's problems, the settings', the PC
          // clock's state, the units and the summary.
          UnattendedRun unattended(lines);
          const UnattendedInputs inputs = readUnattendedInputs(unattended.log());
          reportUnreadablePasswords(inputs.list, unattended.log());
          unattended.synchronise(inputs.list, progress, inputs.options);
          notification_ = unattended.notification();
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
