/*
 * Registers, finds and removes one named task through a SchedulerSession, whichever scheduler
 * stands behind it. Each operation begins the session, goes through reachRootFolder, does its own
 * work, then releases the objects and ends the session, in that order. The overloads that take a
 * session hold the logic; those without one open this platform's session and pass in the running
 * executable and the current time. The registering and deleting calls return nothing and write
 * codes to std::cout, while the two that return an answer stay silent.
 */
#include "schedule/start_task.h"

#include <iostream>
#include <vector>

#include <wx/datetime.h>
#include <wx/filename.h>

#include "base/narrow_text.h"
#include "base/paths.h"

namespace {

// The task is found, replaced and deleted by this exact text, so a changed name would leave tasks
// registered under the old one unfound.
const wchar_t kTaskName[] = L"Set Time";
const wchar_t kAuthor[] = L"HALDEN";
const wchar_t kTriggerId[] = L"Trigger1";
const wchar_t kArguments[] = L"start_task";

// Negative is failure; zero and positive are success. taskProgram relies on this: its 1 means that
// there is no task and must not count as an error.
bool failed(long result) {
    return result < 0;
}

/// Opens the service, connects and gets the root folder, writing the step
/// code of a failure. The caller releases and ends in every case.
bool reachRootFolder(SchedulerSession& scheduler, bool report) {
    // Stays null while the steps succeed. The chain stops at the first failure, so at most one
    // code is written.
    const char* code = nullptr;
    if (failed(scheduler.openService()))
        code = "3";
    else if (failed(scheduler.connect()))
        code = "4";
    else if (failed(scheduler.getRootFolder()))
        code = "5";
    if (code && report)
        std::cout << code;
    return code == nullptr;
}

/// Registration steps after the root folder was reached.
void registerTask(SchedulerSession& scheduler, const std::string& time, int days,
                  const std::wstring& programPath, std::time_t now) {
    // The result is ignored: having no earlier task to delete must not stop the registration.
    scheduler.deleteTask(kTaskName);
    if (failed(scheduler.newDefinition())) {
        std::cout << "6";
        return;
    }
    if (failed(scheduler.getRegistrationInfo())) {
        std::cout << "7";
        return;
    }
    if (failed(scheduler.setAuthor(kAuthor))) {
        std::cout << "8";
        return;
    }
    if (failed(scheduler.getTriggers())) {
        std::cout << "9";
        return;
    }
    if (failed(scheduler.createDailyTrigger()))
        return;
    scheduler.setTriggerId(kTriggerId);
    scheduler.setStartBoundary(fromNarrow(startBoundary(now, time)).ToStdWstring());
    // The dialog's range of 0 to 100 days fits in a short.
    if (failed(scheduler.setDaysInterval(static_cast<short>(days))))
        return;
    if (failed(scheduler.createExecAction()))
        return;
    if (failed(scheduler.setActionPath(programPath)) || failed(scheduler.setActionArguments(kArguments)))
        return;
    if (failed(scheduler.registerDefinition(kTaskName)))
        std::cout << "Task creation failed!\n";
}

// On Linux read as UTF-8 whatever the locale of the registering session.
std::wstring executablePath() {
    return executableFullPath();
}

/// Whether two paths name the same program file, as this platform compares
/// paths (on Windows without regard to letter case). A path set by hand in
/// the scheduler may stand in double quotes.
bool sameProgram(std::wstring taskProgram, const std::wstring& programPath) {
    // The length check keeps front() and back() off an empty string and a lone quote from being
    // taken for a pair.
    if (taskProgram.size() >= 2 && taskProgram.front() == L'"' && taskProgram.back() == L'"')
        taskProgram = taskProgram.substr(1, taskProgram.size() - 2);
    return wxFileName(taskProgram).SameAs(wxFileName(programPath));
}

} // namespace

std::string startBoundary(std::time_t now, const std::string& time) {
    // The time is joined on as given, without a check; one that has already passed today still
    // gets today's date.
    const wxDateTime local(now); // local time zone
    return toNarrow(local.Format(wxS("%Y-%m-%d"))) + "T" + time;
}

void createStartTask(SchedulerSession& scheduler, const std::string& time, int days,
                     const std::wstring& programPath, std::time_t now) {
    const long begun = scheduler.begin();
    if (failed(begun)) {
        // Writes the session's own result number, not a step code. A session that did not begin is
        // neither released nor ended.
        std::cout << begun;
        return;
    }
    if (reachRootFolder(scheduler, true))
        registerTask(scheduler, time, days, programPath, now);
    scheduler.releaseAll();
    scheduler.end();
}

void deleteStartTask(SchedulerSession& scheduler) {
    const long begun = scheduler.begin();
    if (failed(begun)) {
        std::cout << begun;
        return;
    }
    if (reachRootFolder(scheduler, true))
        scheduler.deleteTask(kTaskName);
    scheduler.releaseAll();
    scheduler.end();
}

bool startTaskExists(SchedulerSession& scheduler) {
    if (failed(scheduler.begin()))
        return false;
    bool found = false;
    std::vector<std::wstring> names;
    // Passes false so that a mere question, asked while the dialog is being built, writes no step
    // code.
    if (reachRootFolder(scheduler, false) && !failed(scheduler.listTaskNames(names))) {
        for (const std::wstring& name : names)
            found = found || name == kTaskName;
    }
    scheduler.releaseAll();
    scheduler.end();
    return found;
}

TaskRemoval removeStartTaskOf(SchedulerSession& scheduler, const std::wstring& programPath,
                              std::wstring* otherProgram) {
    if (failed(scheduler.begin()))
        return TaskRemoval::failed;
    // Stands unless a branch below replaces it, so an unreachable root folder and a refused
    // deletion both end as failed.
    TaskRemoval outcome = TaskRemoval::failed;
    std::wstring program;
    if (reachRootFolder(scheduler, false)) {
        // The order of the checks matters: the deletion is tried last, once the program was read,
        // the task exists and its path matches.
        const long found = scheduler.taskProgram(kTaskName, program);
        if (failed(found))
            outcome = TaskRemoval::unknownProgram;
        else if (found == 1)
            outcome = TaskRemoval::none;
        else if (!sameProgram(program, programPath))
            outcome = TaskRemoval::otherProgram;
        else if (!failed(scheduler.deleteTask(kTaskName)))
            outcome = TaskRemoval::removed;
    }
    scheduler.releaseAll();
    scheduler.end();
    // The caller's string is touched for this outcome alone. It gets the path as the scheduler
    // gave it, quotes included, since sameProgram strips its own copy.
    if (outcome == TaskRemoval::otherProgram && otherProgram)
        *otherProgram = program;
    return outcome;
}

void createStartTask(std::string time, int days) {
    // What openSchedulerSession returns lives to the end of the full expression, and so through
    // the whole call.
    createStartTask(*openSchedulerSession(), time, days, executablePath(), std::time(nullptr));
}

void deleteStartTask() {
    deleteStartTask(*openSchedulerSession());
}

bool startTaskExists() {
    return startTaskExists(*openSchedulerSession());
}

TaskRemoval removeOwnStartTask(std::wstring* otherProgram) {
    return removeStartTaskOf(*openSchedulerSession(), executablePath(), otherProgram);
}
