#pragma once

// The operating system's job scheduler as the start task's operations see it.
// Each platform has one implementation (scheduler_<os>.cpp, chosen by the
// build); the operations themselves (start_task.cpp) are written once against
// this interface. This header uses the C++ library only.

#include <memory>
#include <string>
#include <vector>

/// One conversation with the scheduler, from begin() to end(). Every call
/// answers a result code: negative means failure (on Windows a COM HRESULT).
/// The session keeps whatever it obtained (service, folder, definition,
/// trigger, action) until releaseAll() or its destruction.
class SchedulerSession {
public:
    virtual ~SchedulerSession() = default;

    /// Prepares the calling thread for the scheduler.
    virtual long begin() = 0;
    /// Balances a successful begin(); called on every path after one.
    virtual void end() = 0;
    /// Releases everything obtained so far.
    virtual void releaseAll() = 0;

    virtual long openService() = 0;
    virtual long connect() = 0;
    virtual long getRootFolder() = 0;
    /// Removes the task of that name from the root folder, if there is one.
    virtual long deleteTask(const std::wstring& name) = 0;

    /// A new, empty task definition; the service is not needed afterwards.
    virtual long newDefinition() = 0;
    virtual long getRegistrationInfo() = 0;
    /// Sets the author; the registration info is released whatever the answer.
    virtual long setAuthor(const std::wstring& author) = 0;
    virtual long getTriggers() = 0;
    /// Adds a daily trigger; the trigger collection is released afterwards.
    virtual long createDailyTrigger() = 0;
    virtual long setTriggerId(const std::wstring& id) = 0;
    /// Local date and time of the first run, "YYYY-MM-DDTHH:MM:SS".
    virtual long setStartBoundary(const std::wstring& boundary) = 0;
    virtual long setDaysInterval(short days) = 0;
    /// Adds an action that starts a program; the action collection is released afterwards.
    virtual long createExecAction() = 0;
    virtual long setActionPath(const std::wstring& path) = 0;
    virtual long setActionArguments(const std::wstring& arguments) = 0;
    /// Registers the definition under `name` in the root folder, replacing a
    /// task of the same name.
    virtual long registerDefinition(const std::wstring& name) = 0;

    /// Names of the root folder's visible tasks. The folder is released.
    virtual long listTaskNames(std::vector<std::wstring>& names) = 0;

    /// The program that the root folder's task of that name starts (its first
    /// action that starts a program): 0 with `program` set; 1 when the folder
    /// holds no task of that name; negative when the task's program cannot
    /// be read (a task that starts no program included).
    virtual long taskProgram(const std::wstring& name, std::wstring& program) = 0;
};

/// A session with this platform's scheduler.
std::unique_ptr<SchedulerSession> openSchedulerSession();
