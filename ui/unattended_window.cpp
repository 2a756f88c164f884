// The unattended run, started by the scheduled task.
#include "base/narrow_text.h"
#include "schedule/settings.h"
#include "ui/main_frame.h"
#include "ui/window_progress.h"
#include "unit/unattended_run.h"

void MainFrame::runUnattended() {
    // The run log first: what the window said while it started (the unit
    // list's, the password key's and the settings' problems) goes there too.
    UnattendedRun run(log());
    run.recordEarlier(toNarrow(logText->GetValue()));
    // Every unit, whatever the boxes showed; only the control's marks change,
    // the node store is not touched.
    nodeTree->CheckItemRecursively(nodeTree->GetRootItem(), wxCHK_CHECKED);
    const NodeList list = nodeTree->collectChecked();
    const Settings settings = readSettings();
    const UnattendedOptions options = unattendedOptions(settings);
    // Closing the window cancels the run, which then ends as Cancel ends it.
    const RunningCommand command(*this);
    {
        RunProgress progress(*this);
        run.synchronise(list, progress.sink(), options);
    }
    showSyncSummary(run.notification());
}
