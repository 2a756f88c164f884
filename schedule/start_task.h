#pragma once

// The start task "Set Time": the scheduler entry that starts the program
// unattended ("start_task") at a time of day every N days. Failures are
// reported only as short step codes written to std::cout.

#include <ctime>
#include <string>

#include "schedule/scheduler.h"

/// Registers the start task (replacing an existing one) for `time`
/// ("HH:MM:SS", local) every `days` days from today.
void createStartTask(std::string time, int days);
/// Removes the start task, if there is one.
void deleteStartTask();
/// True when the scheduler holds a start task; false also when it cannot be reached.
bool startTaskExists();

/// What removing the start task of one copy of the program found.
enum class TaskRemoval {
    removed,        ///< the task started this copy and is gone
    none,           ///< there is no start task
    otherProgram,   ///< the task starts another program (another copy): kept
    unknownProgram, ///< what the task starts cannot be read: kept
    failed,         ///< the scheduler could not be reached or refused the deletion
};

/// Removes the start task if it starts the running executable (so that
/// removing this copy never takes the schedule of another). Writes nothing to
/// std::cout; `otherProgram` receives the program the task starts instead.
TaskRemoval removeOwnStartTask(std::wstring* otherProgram = nullptr);

// The same operations against a given scheduler session, program path and
// moment of registration; the functions above use this platform's scheduler,
// the running executable and the current time.
void createStartTask(SchedulerSession& scheduler, const std::string& time, int days,
                     const std::wstring& programPath, std::time_t now);
void deleteStartTask(SchedulerSession& scheduler);
bool startTaskExists(SchedulerSession& scheduler);
TaskRemoval removeStartTaskOf(SchedulerSession& scheduler, const std::wstring& programPath,
                              std::wstring* otherProgram = nullptr);

/// The trigger's start boundary: the local date of `now`, "T", and `time`,
/// for example "2026-01-09T18:05:00".
std::string startBoundary(std::time_t now, const std::string& time);
