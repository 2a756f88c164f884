// The console on Windows.
#include "app/console.h"

#include <windows.h>

bool writeConsoleText(const std::string& utf8, bool toStandardError) {
    // A window program has no console of its own: text goes to a redirected
    // handle as it stands, or to the console of the command prompt that
    // started it, in its own (wide) characters.
    HANDLE handle = GetStdHandle(toStandardError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    const DWORD type = handle && handle != INVALID_HANDLE_VALUE ? GetFileType(handle) : FILE_TYPE_UNKNOWN;
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
        DWORD written = 0;
        return WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) &&
               written == utf8.size();
    }
    const bool attached = type != FILE_TYPE_CHAR && AttachConsole(ATTACH_PARENT_PROCESS);
    HANDLE console = type == FILE_TYPE_CHAR ? handle
                                            : CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE,
                                                          nullptr, OPEN_EXISTING, 0, nullptr);
    bool shown = false;
    if (console != INVALID_HANDLE_VALUE) {
        const int length =
            MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
        DWORD written = 0;
        shown = WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
                written == wide.size();
        if (console != handle)
            CloseHandle(console);
    }
    if (attached)
        FreeConsole();
    return shown;
}

// Writing to a closed pipe raises no signal on Windows.
void ignoreClosedOutput() {
}

std::string passwordUsageLine() {
    return "Пароли узлов защищены средствами Windows для этой учётной записи.\n";
}
