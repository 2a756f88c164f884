// A small Windows program for the installer tests under wine: it registers
// the start task for a given program the way the program itself does, and
// tells whether the Task Scheduler holds it, the way the scheduler tests
// read it back (by name, through the scheduler's COM interfaces).
//   task_probe.exe register PROGRAM   exit 0 when the task is then registered
//   task_probe.exe exists             exit 0 when it is, 1 when not, 2 on failure
#include <ctime>
#include <string>

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <taskschd.h>

#include "schedule/start_task.h"

namespace {

/// 0 when the root folder holds a task named "Set Time", 1 when not, 2 when
/// the scheduler cannot be asked.
int startTaskRegistered() {
    if (FAILED(::CoInitialize(nullptr)))
        return 2;
    int answer = 2;
    ITaskService* service = nullptr;
    ITaskFolder* root = nullptr;
    VARIANT empty;
    ::VariantInit(&empty);
    BSTR rootPath = ::SysAllocString(L"\\");
    BSTR name = ::SysAllocString(L"Set Time");
    if (SUCCEEDED(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                     reinterpret_cast<void**>(&service))) &&
        SUCCEEDED(service->Connect(empty, empty, empty, empty)) &&
        SUCCEEDED(service->GetFolder(rootPath, &root))) {
        IRegisteredTask* task = nullptr;
        const HRESULT hr = root->GetTask(name, &task);
        if (SUCCEEDED(hr)) {
            task->Release();
            answer = 0;
        } else if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
            answer = 1;
        }
    }
    if (root)
        root->Release();
    if (service)
        service->Release();
    ::SysFreeString(rootPath);
    ::SysFreeString(name);
    ::CoUninitialize();
    return answer;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    const std::wstring command = argc > 1 ? argv[1] : L"";
    int status = 2;
    if (command == L"register" && argc == 3) {
        createStartTask(*openSchedulerSession(), "03:00:00", 1, argv[2], std::time(nullptr));
        status = startTaskRegistered();
    } else if (command == L"exists" && argc == 2) {
        status = startTaskRegistered();
    }
    ::LocalFree(argv);
    return status;
}
