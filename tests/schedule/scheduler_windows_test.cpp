// The start task on the machine's own Task Scheduler (under test: wine's),
// read back through the scheduler's COM interfaces.
#include "schedule/start_task.h"

#include <ctime>
#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>
#include <gtest/gtest.h>

#include "base/log_sink.h"
#include "base/stdout_redirect.h"

namespace {

// Runs the start-task functions against the real scheduler and checks them from two sides.
// NotingSession sits between createStartTask and a real session and records each step with its
// answer, while Scheduler opens its own COM connection to read back what was stored or to plant
// tasks for a test to meet. Com and Bstr own the references and strings these calls hand out. The
// fixture clears the tasks and the sub-folder used here before and after each test, so a real task
// named Set Time on the machine is removed too. Checks that need stored triggers, actions or
// listings branch on underWine().
template <class T> struct Com {
    T* p = nullptr;
    Com() = default;
    // A copy would release the same reference twice.
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p)
            p->Release();
    }
    // Gives a COM call the place to store its pointer. An earlier pointer is not released first,
    // so a holder is filled once, or again only after a call that failed.
    T** out() { return &p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Owns one BSTR. Built from text it serves as an argument; built empty, its `s` is passed by
// address to a getter, which allocates the string and leaves freeing it to the caller.
// SysFreeString accepts null, so a getter that stored nothing needs no special case.
struct Bstr {
    BSTR s;
    explicit Bstr(const wchar_t* text) : s(::SysAllocString(text)) {}
    Bstr() : s(nullptr) {}
    ~Bstr() { ::SysFreeString(s); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    // Takes the length from the BSTR itself rather than looking for a terminator. A null BSTR is
    // the usual form of an empty string and reads as one.
    std::wstring text() const { return s ? std::wstring(s, ::SysStringLen(s)) : std::wstring(); }
};

// The caller owns the result and must pass it to VariantClear, because a VARIANT has no destructor
// to free its string.
VARIANT textVariant(const wchar_t* text) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocString(text);
    return v;
}

/// What a registered task holds, as read back from the scheduler.
struct TaskFacts {
    std::wstring author;
    long triggerCount = 0;
    // Starts as a type other than daily, so a trigger that was never read cannot pass for the
    // daily one a test expects.
    TASK_TRIGGER_TYPE2 triggerType = TASK_TRIGGER_EVENT;
    std::wstring triggerId;
    std::wstring startBoundary;
    short daysInterval = 0;
    long actionCount = 0;
    std::wstring path;
    std::wstring arguments;
};

/// A connection to the scheduler for the test's own reading and arranging.
class Scheduler {
public:
    // Creates the service, connects and fetches the root folder, in that order. A constructor has
    // no result to return, so a failed step just leaves root_ null for connected() to report.
    Scheduler() {
        if (FAILED(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                      reinterpret_cast<void**>(service_.out()))))
            return;
        // Four empty variants mean the local computer and the current user.
        VARIANT empty;
        ::VariantInit(&empty);
        if (FAILED(service_->Connect(empty, empty, empty, empty)))
            return;
        Bstr rootPath(L"\\");
        service_->GetFolder(rootPath.s, root_.out());
    }
    // root_ is filled last, so it is set only when creating, connecting and fetching the folder
    // all worked.
    bool connected() const { return static_cast<bool>(root_); }

    /// Names of the root folder's tasks, hidden ones included.
    std::vector<std::wstring> allNames() {
        std::vector<std::wstring> names;
        Com<IRegisteredTaskCollection> tasks;
        if (FAILED(root_->GetTasks(TASK_ENUM_HIDDEN, tasks.out())))
            return names;
        // Stays 0 if the count cannot be read, which makes the list empty.
        LONG count = 0;
        tasks->get_Count(&count);
        // The scheduler's collections count from 1, so the last index is `count` itself.
        for (LONG i = 1; i <= count; ++i) {
            VARIANT position;
            ::VariantInit(&position);
            position.vt = VT_I4;
            position.lVal = i;
            Com<IRegisteredTask> task;
            // A task that cannot be fetched is left out of the list, which can then be shorter
            // than `count`.
            if (FAILED(tasks->get_Item(position, task.out())))
                continue;
            Bstr name;
            task->get_Name(&name.s);
            names.push_back(name.text());
        }
        return names;
    }

    int countNamed(const std::wstring& name) {
        int n = 0;
        // Adds 1 for each exact match. The comparison heeds letter case, so "set time" does not
        // count as "Set Time".
        for (const std::wstring& each : allNames())
            n += each == name;
        return n;
    }

    // False means that the task or its definition could not be fetched. A missing trigger or
    // action still gives true and leaves the defaults in `facts`, so callers have to check the
    // values and not just the result.
    bool read(const wchar_t* name, TaskFacts& facts) {
        Com<IRegisteredTask> task;
        Bstr taskName(name);
        if (FAILED(root_->GetTask(taskName.s, task.out())))
            return false;
        Com<ITaskDefinition> definition;
        if (FAILED(task->get_Definition(definition.out())))
            return false;
        Com<IRegistrationInfo> info;
        if (SUCCEEDED(definition->get_RegistrationInfo(info.out()))) {
            Bstr author;
            info->get_Author(&author.s);
            facts.author = author.text();
        }
        Com<ITriggerCollection> triggers;
        if (SUCCEEDED(definition->get_Triggers(triggers.out()))) {
            triggers->get_Count(&facts.triggerCount);
            Com<ITrigger> trigger;
            // Reads the first trigger only. triggerCount tells a test whether there were others.
            if (facts.triggerCount > 0 && SUCCEEDED(triggers->get_Item(1, trigger.out()))) {
                trigger->get_Type(&facts.triggerType);
                Bstr id, boundary;
                trigger->get_Id(&id.s);
                trigger->get_StartBoundary(&boundary.s);
                facts.triggerId = id.text();
                facts.startBoundary = boundary.text();
                // The interval belongs to the daily trigger's interface, not to the general one.
                // For another kind of trigger the query fails and daysInterval stays 0.
                Com<IDailyTrigger> daily;
                if (SUCCEEDED(
                        trigger->QueryInterface(IID_IDailyTrigger, reinterpret_cast<void**>(daily.out()))))
                    daily->get_DaysInterval(&facts.daysInterval);
            }
        }
        Com<IActionCollection> actions;
        if (SUCCEEDED(definition->get_Actions(actions.out()))) {
            actions->get_Count(&facts.actionCount);
            Com<IAction> action;
            // Path and arguments likewise exist only on an action that starts a program; for other
            // kinds both texts stay empty.
            Com<IExecAction> exec;
            if (facts.actionCount > 0 && SUCCEEDED(actions->get_Item(1, action.out())) &&
                SUCCEEDED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(exec.out())))) {
                Bstr path, arguments;
                exec->get_Path(&path.s);
                exec->get_Arguments(&arguments.s);
                facts.path = path.text();
                facts.arguments = arguments.text();
            }
        }
        return true;
    }

    /// Registers a task that starts "cmd.exe" once, in the root folder or in
    /// a sub-folder, hidden or not.
    bool add(const wchar_t* folderPath, const wchar_t* name, bool hidden) {
        Com<ITaskFolder> folder;
        Bstr path(folderPath);
        // A folder that cannot be opened is taken as missing and created under the root, so a test
        // can name a sub-folder without preparing it.
        if (FAILED(service_->GetFolder(path.s, folder.out()))) {
            VARIANT sd = textVariant(L"");
            const HRESULT hr = root_->CreateFolder(path.s, sd, folder.out());
            ::VariantClear(&sd);
            if (FAILED(hr))
                return false;
        }
        // The definition gets a hidden flag and one program but no trigger, so no schedule starts
        // the task.
        Com<ITaskDefinition> definition;
        if (FAILED(service_->NewTask(0, definition.out())))
            return false;
        Com<ITaskSettings> settings;
        if (FAILED(definition->get_Settings(settings.out())) ||
            FAILED(settings->put_Hidden(hidden ? VARIANT_TRUE : VARIANT_FALSE)))
            return false;
        Com<IActionCollection> actions;
        Com<IAction> action;
        Com<IExecAction> exec;
        Bstr program(L"cmd.exe");
        if (FAILED(definition->get_Actions(actions.out())) ||
            FAILED(actions->Create(TASK_ACTION_EXEC, action.out())) ||
            FAILED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(exec.out()))) ||
            FAILED(exec->put_Path(program.s)))
            return false;
        // All three are cleared after the call whether or not it succeeded, which is why the
        // result is kept in `hr` until then.
        VARIANT user = textVariant(L""), password = textVariant(L""), sd = textVariant(L"");
        Com<IRegisteredTask> registered;
        Bstr taskName(name);
        const HRESULT hr =
            folder->RegisterTaskDefinition(taskName.s, definition.p, TASK_CREATE_OR_UPDATE, user, password,
                                           TASK_LOGON_NONE, sd, registered.out());
        ::VariantClear(&user);
        ::VariantClear(&password);
        ::VariantClear(&sd);
        return SUCCEEDED(hr);
    }

    // Failures are ignored, so removing a task or naming a folder that does not exist does
    // nothing. clear() relies on this.
    void remove(const wchar_t* folderPath, const wchar_t* name) {
        Com<ITaskFolder> folder;
        Bstr path(folderPath);
        if (SUCCEEDED(service_->GetFolder(path.s, folder.out()))) {
            Bstr taskName(name);
            folder->DeleteTask(taskName.s, 0);
        }
    }

    // The folder must be empty, so its tasks have to be removed first.
    void removeFolder(const wchar_t* folderPath) {
        Bstr path(folderPath);
        root_->DeleteFolder(path.s, 0);
    }

private:
    // Declared first, so COM ends after the interfaces below are released.
    struct ComApartment {
        // Members are built before the constructor's body runs, so COM is already started when
        // Scheduler() creates the service.
        ComApartment() { ::CoInitialize(nullptr); }
        ~ComApartment() { ::CoUninitialize(); }
    } apartment_;
    Com<ITaskService> service_;
    Com<ITaskFolder> root_;
};

// The null module stands for the running program, here the test binary. The size is given in
// characters, not bytes, and `n` excludes the terminator; on failure it is 0 and the text is
// empty.
std::wstring ownExecutable() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return std::wstring(buffer, n);
}

// Builds a start boundary from the local date and the given time: on 5 March 2031, "18:05:00"
// gives "2031-03-05T18:05:00". Widening character by character is enough because the text is plain
// ASCII.
std::wstring todayAt(const char* time) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    const std::string text = std::string(date) + "T" + time;
    return std::wstring(text.begin(), text.end());
}

/// What an operation wrote to the standard output.
template <class F> std::string written(F operation) {
    StringLogSink out;
    {
        // The inner block limits the redirection to the operation, so it has ended before the text
        // is taken from `out`.
        StdoutToLog redirect(out);
        operation();
    }
    return out.text();
}

/// wine's Task Scheduler (8.0) keeps a task's name, author and settings but
/// stores no triggers or actions, and its task collection counts no tasks.
/// What it cannot keep is checked only on Windows itself.
bool underWine() {
    // ntdll.dll is loaded in every Windows process, so no load is needed; wine's copy exports this
    // extra function and Windows' own does not.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

/// This platform's scheduler session, with every call and its answer noted
/// ("name(value)" and "!" after a failed call), so the test sees the values
/// reach the scheduler itself.
class NotingSession final : public SchedulerSession {
public:
    std::string notes;

    long begin() override { return note("begin", real_->begin()); }
    // end() and releaseAll() return no result and are passed on without a note, so expected texts
    // do not mention them.
    void end() override { real_->end(); }
    void releaseAll() override { real_->releaseAll(); }
    long openService() override { return note("service", real_->openService()); }
    long connect() override { return note("connect", real_->connect()); }
    long getRootFolder() override { return note("folder", real_->getRootFolder()); }
    long deleteTask(const std::wstring& name) override {
        return note("delete", real_->deleteTask(name), name);
    }
    long newDefinition() override { return note("definition", real_->newDefinition()); }
    long getRegistrationInfo() override { return note("info", real_->getRegistrationInfo()); }
    long setAuthor(const std::wstring& author) override {
        return note("author", real_->setAuthor(author), author);
    }
    long getTriggers() override { return note("triggers", real_->getTriggers()); }
    long createDailyTrigger() override { return note("daily", real_->createDailyTrigger()); }
    long setTriggerId(const std::wstring& id) override { return note("id", real_->setTriggerId(id), id); }
    long setStartBoundary(const std::wstring& boundary) override {
        return note("boundary", real_->setStartBoundary(boundary), boundary);
    }
    long setDaysInterval(short days) override {
        return note("days", real_->setDaysInterval(days), std::to_wstring(days));
    }
    long createExecAction() override { return note("action", real_->createExecAction()); }
    long setActionPath(const std::wstring& path) override {
        return note("path", real_->setActionPath(path), path);
    }
    long setActionArguments(const std::wstring& arguments) override {
        return note("arguments", real_->setActionArguments(arguments), arguments);
    }
    long registerDefinition(const std::wstring& name) override {
        return note("register", real_->registerDefinition(name), name);
    }
    long listTaskNames(std::vector<std::wstring>& names) override {
        return note("list", real_->listTaskNames(names));
    }
    // Notes the name asked about, not the program found, which goes back through `program`.
    long taskProgram(const std::wstring& name, std::wstring& program) override {
        return note("program", real_->taskProgram(name, program), name);
    }

private:
    // The real call has already run when its result arrives here, so notes follow the order of the
    // calls. Only a negative result is a failure; a positive one such as S_FALSE counts as
    // success. A failed deleteTask(L"Set Time") adds "delete(Set Time)! ", a successful begin()
    // adds "begin ". The value is narrowed character by character, which suits ASCII text.
    long note(const char* call, long result, const std::wstring& value = L"") {
        notes += call;
        if (!value.empty())
            notes += "(" + std::string(value.begin(), value.end()) + ")";
        notes += result < 0 ? "! " : " ";
        return result;
    }
    std::unique_ptr<SchedulerSession> real_ = openSchedulerSession();
};

const wchar_t kName[] = L"Set Time";

class WindowsStartTask : public testing::Test {
protected:
    void SetUp() override {
        // A failure here makes the framework skip the test body.
        ASSERT_TRUE(scheduler.connected()) << "the Task Scheduler cannot be reached";
        clear();
    }
    void TearDown() override { clear(); }
    void clear() {
        // Tasks go before the folder that holds them, as removeFolder() needs it empty.
        scheduler.remove(L"\\", kName);
        scheduler.remove(L"\\", L"set time");
        scheduler.remove(L"\\Caldris test", kName);
        scheduler.removeFolder(L"\\Caldris test");
    }
    // Looks the task up by name through the test's own connection. Unlike startTaskExists() it
    // does not depend on the task collection, so it works under wine too.
    bool registered() {
        TaskFacts facts;
        return scheduler.read(kName, facts);
    }
    Scheduler scheduler;
};

} // namespace

// Compares the whole record as one text, so a step that is missing, added, moved or refused fails
// the test. The only "!" accepted are those of the delete and, under wine, of the trigger's
// identifier.
TEST_F(WindowsStartTask, EveryValueReachesTheSchedulerWhichTakesEveryStep) {
    NotingSession session;
    const std::wstring widePath = ownExecutable(), wideBoundary = todayAt("18:05:00");
    // Narrowed the same way as in note(), so both sides of the comparison are converted alike.
    const std::string path(widePath.begin(), widePath.end()),
        boundary(wideBoundary.begin(), wideBoundary.end());
    EXPECT_EQ(written([&] { createStartTask(session, "18:05:00", 3, ownExecutable(), std::time(nullptr)); }),
              "");
    // There was no task to delete, and wine does not take the trigger's
    // identifier: both answers are ignored.
    const std::string id = underWine() ? "id(Trigger1)! " : "id(Trigger1) ";
    EXPECT_EQ(session.notes, "begin service connect folder delete(Set Time)! definition info author(HALDEN) "
                             "triggers daily " +
                                 id + "boundary(" + boundary + ") days(3) action path(" + path +
                                 ") arguments(start_task) register(Set Time) ");
    EXPECT_TRUE(registered());
}

// Uses the short form of createStartTask, which is given neither a session nor a program. The
// author is among the things wine keeps, so this runs on both systems.
TEST_F(WindowsStartTask, RegistersATaskNamedSetTimeWithItsAuthor) {
    EXPECT_EQ(written([] { createStartTask("18:05:00", 3); }), "");
    TaskFacts facts;
    ASSERT_TRUE(scheduler.read(kName, facts)) << "no task named Set Time";
    EXPECT_EQ(facts.author, L"HALDEN");
}

TEST_F(WindowsStartTask, TheTaskStartsThisProgramDailyFromToday) {
    if (underWine())
        GTEST_SKIP() << "wine's scheduler keeps no triggers or actions to read back";
    createStartTask("18:05:00", 3);
    TaskFacts facts;
    ASSERT_TRUE(scheduler.read(kName, facts));
    // With exactly one trigger, the first one that read() looks at is the whole schedule.
    EXPECT_EQ(facts.triggerCount, 1);
    EXPECT_EQ(facts.triggerType, TASK_TRIGGER_DAILY);
    EXPECT_EQ(facts.triggerId, L"Trigger1");
    // The date of the registration, even when 18:05 has passed today.
    EXPECT_EQ(facts.startBoundary, todayAt("18:05:00"));
    EXPECT_EQ(facts.daysInterval, 3);
    EXPECT_EQ(facts.actionCount, 1);
    EXPECT_EQ(facts.path, ownExecutable());
    EXPECT_EQ(facts.arguments, L"start_task");
}

TEST_F(WindowsStartTask, RegisteringAgainReplacesTheTask) {
    createStartTask("07:30:00", 1);
    // Makes sure there is an old task; without it the delete below would be noted as failed.
    ASSERT_TRUE(registered());
    NotingSession session;
    EXPECT_EQ(
        written([&] { createStartTask(session, "23:59:59", 100, ownExecutable(), std::time(nullptr)); }), "");
    // The old task goes first, then the new one takes its name.
    EXPECT_NE(session.notes.find("delete(Set Time) "), std::string::npos) << session.notes;
    // The closing space is part of the check: a refused step would read "days(100)! " and not
    // match.
    EXPECT_NE(session.notes.find("days(100) "), std::string::npos) << session.notes;
    EXPECT_NE(session.notes.find("register(Set Time) "), std::string::npos) << session.notes;
    EXPECT_TRUE(registered());
}

TEST_F(WindowsStartTask, RegisteringAgainLeavesOneTaskWithTheNewValues) {
    if (underWine())
        GTEST_SKIP() << "wine's scheduler neither lists tasks nor keeps triggers";
    createStartTask("07:30:00", 1);
    createStartTask("23:59:59", 100);
    // Hidden tasks are counted as well, so a leftover copy cannot go unnoticed.
    EXPECT_EQ(scheduler.countNamed(kName), 1);
    TaskFacts facts;
    ASSERT_TRUE(scheduler.read(kName, facts));
    EXPECT_EQ(facts.startBoundary, todayAt("23:59:59"));
    EXPECT_EQ(facts.daysInterval, 100);
    EXPECT_EQ(facts.triggerCount, 1);
    EXPECT_EQ(facts.actionCount, 1);
}

TEST_F(WindowsStartTask, DeleteRemovesItAndWritesNothingWhenThereIsNone) {
    createStartTask("07:30:00", 2);
    ASSERT_TRUE(registered());
    EXPECT_EQ(written([] { deleteStartTask(); }), "");
    EXPECT_FALSE(registered());
    // Under wine this is false in any case, so there the registered() check before it is the one
    // that proves the deletion.
    EXPECT_FALSE(startTaskExists());
    // The second delete finds no task and must stay silent as well.
    EXPECT_EQ(written([] { deleteStartTask(); }), "");
}

TEST_F(WindowsStartTask, OnlyAVisibleRootTaskOfExactlyThatNameCounts) {
    if (underWine())
        GTEST_SKIP() << "wine's task collection counts no tasks, so no task is ever found";
    // Starts with a task that must be found. Otherwise the cases below would also pass if
    // startTaskExists() always answered false.
    ASSERT_TRUE(scheduler.add(L"\\", kName, false));
    EXPECT_TRUE(startTaskExists()) << "a visible task in the root folder";
    clear();

    // Each case departs from the accepted task in one respect only, so a failure points at the
    // rule that broke.
    const struct {
        const char* what;
        const wchar_t* folder;
        const wchar_t* name;
        bool hidden;
    } cases[] = {
        {"name differs in letter case", L"\\", L"set time", false},
        {"in a sub-folder", L"\\Caldris test", kName, false},
        {"hidden", L"\\", kName, true},
    };
    for (const auto& c : cases) {
        // Adding must succeed, or the false answer expected next would only mean that there was no
        // task.
        ASSERT_TRUE(scheduler.add(c.folder, c.name, c.hidden)) << c.what;
        EXPECT_FALSE(startTaskExists()) << c.what;
        clear();
    }
}

// The interval 0 lies below the scheduler's smallest: the interval step is
// refused, nothing is written, and no start task remains (the old one was
// removed before).
TEST_F(WindowsStartTask, IntervalZeroLeavesNoStartTask) {
    // An existing task is needed first: its absence at the end shows that the old one was removed
    // and no new one took its place.
    createStartTask("07:30:00", 2);
    ASSERT_TRUE(registered());
    const std::string text = written([] { createStartTask("08:00:00", 0); });
    // Either silence or this one message is accepted; any other output fails.
    EXPECT_TRUE(text.empty() || text == "Task creation failed!\n") << text;
    EXPECT_FALSE(registered());
}

// Removing this copy (the uninstaller runs "caldrissync --remove-task"): the
// task goes only when it starts this very program. wine's scheduler keeps no
// actions, so there what a task starts cannot be read and the task is kept.
TEST_F(WindowsStartTask, RemovingThisCopyDeletesOnlyATaskThatStartsIt) {
    EXPECT_EQ(removeOwnStartTask(), TaskRemoval::none);

    // Has the right name, folder and visibility, so only the program it starts sets it apart from
    // the real start task.
    ASSERT_TRUE(scheduler.add(L"\\", kName, false)); // starts cmd.exe
    std::wstring other;
    const TaskRemoval foreign = removeOwnStartTask(&other);
    // The task must survive on both systems, though for different reasons: on Windows its program
    // is known to be another, under wine it cannot be read.
    EXPECT_TRUE(registered()) << "another program's task was deleted";
    if (underWine()) {
        EXPECT_EQ(foreign, TaskRemoval::unknownProgram);
    } else {
        EXPECT_EQ(foreign, TaskRemoval::otherProgram);
        EXPECT_EQ(other, L"cmd.exe");
    }
    clear();

    // This time the task starts the test binary itself, the program that removeOwnStartTask() runs
    // in, so on Windows it counts as its own.
    createStartTask("07:30:00", 1);
    ASSERT_TRUE(registered());
    const TaskRemoval own = removeOwnStartTask();
    if (underWine()) {
        EXPECT_EQ(own, TaskRemoval::unknownProgram) << "wine stores no actions";
        EXPECT_TRUE(registered()) << "a task whose program cannot be read is kept";
    } else {
        EXPECT_EQ(own, TaskRemoval::removed);
        EXPECT_FALSE(registered());
    }
}
