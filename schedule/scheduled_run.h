#pragma once

// The unattended run that the scheduled task starts, written once for the
// console and for the window that shows it.

#include <string>

#include "base/log_sink.h"
#include "base/progress.h"

/// Synchronises every unit of the node store as the settings file says,
/// writing to `out` and to the run log in the data folder: the run log is
/// opened first, so it holds every line of the run, from the unit list's,
/// the password key's and the settings' problems to the summary block.
/// Returns the summary notification's text (narrow).
std::string runScheduledSynchronisation(LogSink& out, ProgressSink& progress);
