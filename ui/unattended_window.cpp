// The unattended run, started by the scheduled task.
#include "schedule/settings.h"
#include "ui/main_frame.h"
#include "ui/window_progress.h"
#include "unit/unattended_run.h"

void MainFrame::runUnattended() {
    // Every unit, whatever the boxes showed; only the control's marks change,
    // the node store is not touched.
    nodeTree->CheckItemRecursively(nodeTree->GetRootItem(), wxCHK_CHECKED);
    const NodeList list = nodeTree->collectChecked();
    const Settings settings = readSettings();
    WindowProgress progress(this);
    const SyncCounters counters =
        synchroniseUnattended(list, log(), progress, settings.parallel,
                              settings.parallelNotice + settings.driftAlarmNotice, settings.driftAlarm);
    showSyncSummary(counters.total, counters.succeeded, counters.needingAttention);
}
