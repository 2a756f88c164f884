/*
 * Constructs the run before reading its inputs, because that reading reports through the run's
 * log, then synchronises them.
 */
#include "schedule/scheduled_run.h"

#include "schedule/settings.h"
#include "unit/unattended_run.h"

std::string runScheduledSynchronisation(LogSink& out, ProgressSink& progress) {
    UnattendedRun run(out);
    UnattendedInputs inputs = readUnattendedInputs(run.log());
    run.synchronise(std::move(inputs.list), progress, inputs.options);
    return run.notification();
}
