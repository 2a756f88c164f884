/*
 * Reads whole files through Win32 handles and turns system error codes into text. Both openers,
 * one for ANSI paths and one for wide paths, pass the fresh handle straight to readHandle, which
 * checks it, reads up to the limit and closes it. The checks are made on the open handle, not on
 * the path, so what was checked is what gets read.
 */
#include "base/file_read.h"

#include <windows.h>

namespace {

// Takes over the handle and closes it. Call it directly after the open call: the reason for an
// invalid handle comes from GetLastError().
FileRead readHandle(HANDLE file, std::string& bytes, size_t limit) {
    bytes.clear();
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {missing ? ReadStatus::missing : ReadStatus::failed, static_cast<int>(error)};
    }
    FileRead result{ReadStatus::ok, 0};
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        result = {ReadStatus::notRegular, 0};
    } else if (!::GetFileInformationByHandle(file, &info)) {
        result = {ReadStatus::failed, static_cast<int>(::GetLastError())};
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        result = {ReadStatus::notRegular, 0};
    } else if (!::GetFileSizeEx(file, &size)) {
        result = {ReadStatus::failed, static_cast<int>(::GetLastError())};
    } else if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > limit) {
        result = {ReadStatus::tooLarge, 0};
    } else {
        // The size has passed the limit test, so the reservation is bounded; the loop still reads
        // to the end and does not rely on this size.
        bytes.reserve(static_cast<size_t>(size.QuadPart));
        char buffer[65536];
        for (;;) {
            DWORD n = 0;
            if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
                result = {ReadStatus::failed, static_cast<int>(::GetLastError())};
                break;
            }
            // A successful read of zero bytes marks the end of the file.
            if (n == 0)
                break;
            // The file may grow while it is read.
            if (bytes.size() + n > limit) {
                result = {ReadStatus::tooLarge, 0};
                break;
            }
            bytes.append(buffer, n);
        }
    }
    ::CloseHandle(file);
    if (!result.ok()) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return result;
}

// Folders open too (for the check above), other writers and deleters are not
// disturbed.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Without FILE_FLAG_BACKUP_SEMANTICS a folder would not open at all and would be reported as
// failed, not as notRegular.
constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;

} // namespace

FileRead readOsFile(const char* osPath, std::string& bytes, size_t limit) {
    return readHandle(::CreateFileA(osPath, GENERIC_READ, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr),
                      bytes, limit);
}

FileRead readChosenFile(const std::wstring& path, std::string& bytes, size_t limit) {
    return readHandle(
        ::CreateFileW(path.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr), bytes,
        limit);
}

std::string systemErrorText(int error) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
    // argument, hence the cast and the LocalFree. IGNORE_INSERTS leaves marks such as %1 alone, as
    // no arguments are given.
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = n && text ? std::string(text, n) : "error " + std::to_string(error);
    if (text)
        ::LocalFree(text);
    // System messages usually end in a full stop and a line break; without them the text fits
    // inside the brackets of readFailureText.
    while (!result.empty() &&
           (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' || result.back() == '.'))
        result.pop_back();
    return result;
}
