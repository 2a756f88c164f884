// The start task's scheduler on Windows: Task Scheduler 2.0 through COM.
#include "schedule/scheduler.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>

namespace {

/// A counted wide string for one call.
class Bstr {
public:
    // The explicit length keeps characters after an embedded null, which a terminator-based copy
    // would drop. The constructor doesn't check for a failed allocation, which leaves value_ null.
    explicit Bstr(const std::wstring& text)
        : value_(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { ::SysFreeString(value_); }
    // Copying is barred because two holders of one BSTR would both free it in their destructors.
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    // Lends the string to a COM call. Ownership stays here, so the callee must not free it and the
    // pointer is dead once this object goes out of scope.
    operator BSTR() const { return value_; }

private:
    BSTR value_;
};

/// A variant holding a counted wide string (empty texts of the registration).
class TextVariant {
public:
    explicit TextVariant(const wchar_t* text) {
        ::VariantInit(&value_);
        value_.vt = VT_BSTR;
        value_.bstrVal = ::SysAllocString(text);
    }
    // VariantClear frees the string because vt says VT_BSTR, so vt and bstrVal must stay matched.
    ~TextVariant() { ::VariantClear(&value_); }
    TextVariant(const TextVariant&) = delete;
    TextVariant& operator=(const TextVariant&) = delete;
    // COM methods take the VARIANT by value, which copies the string pointer and not the text, so
    // this object must outlive the call.
    const VARIANT& get() const { return value_; }

private:
    VARIANT value_;
};

// Drops one reference and nulls the caller's pointer, so a second release of the same pointer does
// nothing. That is why releaseAll can run at any stage, even after single steps have released
// their own pointers.
template <class T> void release(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// One COM conversation, made of small steps that return an HRESULT and leave their interface
// pointer in a field for later steps. The steps don't test these fields for null, so a caller must
// stop at the first failure and keep the order: begin, openService, connect, getRootFolder, then
// either the folder calls or the building of a definition up to registerDefinition.
class TaskSchedulerSession final : public SchedulerSession {
public:
    ~TaskSchedulerSession() override { releaseAll(); }

    long begin() override {
        // S_FALSE, for a thread already initialized, counts as success and still has to be
        // balanced by end.
        const HRESULT hr = ::CoInitialize(nullptr);
        if (FAILED(hr))
            return hr;
        ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
        // The outcome of CoInitializeSecurity is not reported: process-wide security can be set
        // once, so a later session in the same process gets RPC_E_TOO_LATE there and carries on
        // with the settings in force.
        return hr;
    }

    // Call this after releaseAll, since interface pointers must not be used once COM is shut down
    // on the thread, and only after a begin that succeeded.
    void end() override { ::CoUninitialize(); }

    void releaseAll() override {
        release(execAction_);
        release(dailyTrigger_);
        release(triggers_);
        release(registrationInfo_);
        release(definition_);
        release(folder_);
        release(service_);
    }

    long openService() override {
        return ::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                  reinterpret_cast<void**>(&service_));
    }

    long connect() override {
        VARIANT empty;
        ::VariantInit(&empty);
        // Empty variants for server, user, domain and password mean the local computer and the
        // current user.
        return service_->Connect(empty, empty, empty, empty);
    }

    long getRootFolder() override {
        const Bstr root(L"\\");
        return service_->GetFolder(root, &folder_);
    }

    long deleteTask(const std::wstring& name) override {
        const Bstr taskName(name);
        return folder_->DeleteTask(taskName, 0);
    }

    long newDefinition() override {
        const HRESULT hr = service_->NewTask(0, &definition_);
        // The service is given up here whether or not NewTask worked, so getRootFolder has to be
        // called earlier; folder_ holds its own reference and stays usable.
        release(service_);
        return hr;
    }

    long getRegistrationInfo() override { return definition_->get_RegistrationInfo(&registrationInfo_); }

    long setAuthor(const std::wstring& author) override {
        const Bstr text(author);
        const HRESULT hr = registrationInfo_->put_Author(text);
        // The registration information serves only for the author, so it is dropped at once, on
        // failure too. Another setAuthor needs another getRegistrationInfo.
        release(registrationInfo_);
        return hr;
    }

    long getTriggers() override { return definition_->get_Triggers(&triggers_); }

    long createDailyTrigger() override {
        ITrigger* trigger = nullptr;
        HRESULT hr = triggers_->Create(TASK_TRIGGER_DAILY, &trigger);
        // The collection is needed for one Create call; the new trigger already belongs to the
        // definition.
        release(triggers_);
        if (FAILED(hr))
            return hr;
        // Create returns the general ITrigger, while the days interval exists only on
        // IDailyTrigger. The query adds its own reference, so the general pointer can be released
        // right after it.
        hr = trigger->QueryInterface(IID_IDailyTrigger, reinterpret_cast<void**>(&dailyTrigger_));
        release(trigger);
        return hr;
    }

    long setTriggerId(const std::wstring& id) override {
        const Bstr text(id);
        return dailyTrigger_->put_Id(text);
    }

    long setStartBoundary(const std::wstring& boundary) override {
        const Bstr text(boundary);
        return dailyTrigger_->put_StartBoundary(text);
    }

    long setDaysInterval(short days) override { return dailyTrigger_->put_DaysInterval(days); }

    // Adds a program-start action to the definition and keeps its IExecAction for setActionPath
    // and setActionArguments. The collection and the general action are temporary and are released
    // on the way.
    long createExecAction() override {
        IActionCollection* actions = nullptr;
        HRESULT hr = definition_->get_Actions(&actions);
        if (FAILED(hr))
            return hr;
        IAction* action = nullptr;
        hr = actions->Create(TASK_ACTION_EXEC, &action);
        release(actions);
        if (FAILED(hr))
            return hr;
        hr = action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&execAction_));
        release(action);
        return hr;
    }

    long setActionPath(const std::wstring& path) override {
        const Bstr text(path);
        return execAction_->put_Path(text);
    }

    long setActionArguments(const std::wstring& arguments) override {
        const Bstr text(arguments);
        return execAction_->put_Arguments(text);
    }

    // Stores the finished definition in the folder. TASK_CREATE_OR_UPDATE makes a task of the same
    // name be replaced instead of causing an error.
    long registerDefinition(const std::wstring& name) override {
        const Bstr taskName(name);
        const TextVariant user(L"");
        const TextVariant password(L"");
        const TextVariant securityDescriptor(L"");
        // The registered task is not used, but the reference handed back must still be released;
        // on failure the pointer is null and release skips it.
        IRegisteredTask* registered = nullptr;
        const HRESULT hr = folder_->RegisterTaskDefinition(taskName, definition_, TASK_CREATE_OR_UPDATE,
                                                           user.get(), password.get(), TASK_LOGON_NONE,
                                                           securityDescriptor.get(), &registered);
        release(registered);
        return hr;
    }

    // Appends to names without clearing it. A task that can't be fetched or named is skipped and
    // the result stays a success, so the list may be shorter than the count.
    long listTaskNames(std::vector<std::wstring>& names) override {
        IRegisteredTaskCollection* tasks = nullptr;
        HRESULT hr = folder_->GetTasks(0, &tasks);
        // The folder is released even on failure, so this has to be the last folder call of the
        // session unless getRootFolder is called again.
        release(folder_);
        if (FAILED(hr))
            return hr;
        LONG count = 0;
        hr = tasks->get_Count(&count);
        // Task Scheduler collections count from 1: with three tasks i runs 1, 2, 3. A failed
        // get_Count ends the loop before its first pass.
        for (LONG i = 1; SUCCEEDED(hr) && i <= count; ++i) {
            VARIANT position;
            ::VariantInit(&position);
            position.vt = VT_I4;
            position.lVal = i;
            IRegisteredTask* task = nullptr;
            if (FAILED(tasks->get_Item(position, &task)))
                continue;
            BSTR name = nullptr;
            if (SUCCEEDED(task->get_Name(&name))) {
                names.emplace_back(name, ::SysStringLen(name));
                ::SysFreeString(name);
            }
            release(task);
        }
        release(tasks);
        return hr;
    }

    // Finds the path of the task's first action that starts a program. Returns 1 when there is no
    // such task, which FAILED() doesn't catch, so callers must compare with 1 before they use
    // program.
    long taskProgram(const std::wstring& name, std::wstring& program) override {
        const Bstr taskName(name);
        IRegisteredTask* task = nullptr;
        HRESULT hr = folder_->GetTask(taskName, &task);
        if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
            return 1;
        if (FAILED(hr))
            return hr;
        ITaskDefinition* definition = nullptr;
        hr = task->get_Definition(&definition);
        release(task);
        if (FAILED(hr))
            return hr;
        IActionCollection* actions = nullptr;
        hr = definition->get_Actions(&actions);
        release(definition);
        if (FAILED(hr))
            return hr;
        LONG count = 0;
        hr = actions->get_Count(&count);
        bool found = false;
        for (LONG i = 1; SUCCEEDED(hr) && !found && i <= count; ++i) {
            IAction* action = nullptr;
            if (FAILED(actions->get_Item(i, &action)))
                continue;
            IExecAction* exec = nullptr;
            // Actions of other kinds don't offer IExecAction, so a failed query just moves on to
            // the next one.
            if (SUCCEEDED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec)))) {
                BSTR path = nullptr;
                if (SUCCEEDED(exec->get_Path(&path)) && path) {
                    program.assign(path, ::SysStringLen(path));
                    found = true;
                }
                ::SysFreeString(path);
                release(exec);
            }
            release(action);
        }
        release(actions);
        if (FAILED(hr))
            return hr;
        // E_FAIL here means that the task exists but no action gave a path; program is then
        // unchanged.
        return found ? S_OK : E_FAIL;
    }

private:
    // Each field owns one reference or is null. The getters write over a field without releasing
    // it, so a step must not be repeated while its pointer is still held.
    ITaskService* service_ = nullptr;
    ITaskFolder* folder_ = nullptr;
    ITaskDefinition* definition_ = nullptr;
    IRegistrationInfo* registrationInfo_ = nullptr;
    ITriggerCollection* triggers_ = nullptr;
    IDailyTrigger* dailyTrigger_ = nullptr;
    IExecAction* execAction_ = nullptr;
};

} // namespace

// Only creates the object; COM is untouched until begin.
std::unique_ptr<SchedulerSession> openSchedulerSession() {
    return std::make_unique<TaskSchedulerSession>();
}
