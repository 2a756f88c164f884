/*
 * Saves a file by writing a new temporary beside it and moving that over the target, and clears
 * away temporaries that stopped saves left. A save in progress is protected by its handle, which
 * shares nothing, so the clean-up needs no lock of its own. The define must stay above the
 * includes, because stdlib.h declares rand_s only when it is set.
 */
#define _CRT_RAND_S // rand_s: random numbers from the system
#include "base/file_replace.h"

#include <stdlib.h>

#include <windows.h>

#include "base/paths.h"

namespace {

constexpr unsigned long long kStaleTicks = 60ULL * 10000000ULL; // a minute in 100 ns steps

// "XXXXXX": six letters and digits nobody can guess.
std::string randomPart() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string part;
    for (int i = 0; i < 6; ++i) {
        unsigned int value = 0;
        if (rand_s(&value) != 0)
            value = static_cast<unsigned int>(::GetTickCount()) * 2654435761u + i;
        // sizeof counts the closing zero, so the divisor is 62, the number of characters.
        part += kChars[value % (sizeof kChars - 1)];
    }
    return part;
}

// Joins the two halves of a FILETIME so that times can be added and compared: high 1 and low 5
// give 4294967301.
unsigned long long ticksOf(const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace

bool replaceFile(const std::string& path, const std::string& content, unsigned /*mode*/, int* error) {
    const std::string target = osPath(path);
    std::string temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    // CREATE_NEW fails on any name that exists, a link included; not shared,
    // so nobody else opens or removes it while it is written.
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = target + "." + randomPart() + ".tmp";
        file = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        // Only a name clash is worth another name; other errors would most likely repeat, so they
        // end the loop and are reported.
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS &&
            ::GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        if (error)
            *error = static_cast<int>(::GetLastError());
        return false;
    }
    bool ok = true;
    const char* p = content.data();
    size_t left = content.size();
    while (ok && left > 0) {
        // WriteFile takes a 32-bit count, so content goes out in pieces of at most 1 GiB: 2.5 GiB
        // takes three writes.
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        ok = ::WriteFile(file, p, chunk, &written, nullptr) && written == chunk;
        p += written;
        left -= written;
    }
    ok = ok && ::FlushFileBuffers(file);
    DWORD failure = ok ? 0 : ::GetLastError();
    // The handle has to be closed before the move, since it shares nothing and would block it. An
    // earlier failure keeps its code; a failed close counts only when all went well before.
    if (!::CloseHandle(file) && ok) {
        ok = false;
        failure = ::GetLastError();
    }
    // REPLACE_EXISTING lets the move take the place of an existing target, and WRITE_THROUGH makes
    // it return only once the move is done on disk.
    if (ok &&
        !::MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        failure = ::GetLastError();
    }
    // The code was saved in failure because DeleteFileA may change the last error.
    if (!ok) {
        ::DeleteFileA(temp.c_str());
        if (error)
            *error = static_cast<int>(failure);
    }
    return ok;
}

void removeStaleTempFiles(const std::string& folder, const std::vector<std::string>& targets,
                          const std::vector<std::string>& legacyNames) {
    const std::string dir = osPath(folder);
    WIN32_FIND_DATAA found{};
    // The pattern lists folders as well, including . and .. entries; plainFile drops them below.
    // Attributes and write times come from the listing, so no file is opened.
    HANDLE search = ::FindFirstFileA((dir + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    FILETIME nowTime{};
    ::GetSystemTimeAsFileTime(&nowTime);
    const unsigned long long now = ticksOf(nowTime);
    do {
        const std::string name = found.cFileName;
        bool ours = false;
        for (const std::string& target : targets)
            ours = ours || isTempFileName(name, osPath(target));
        for (const std::string& legacy : legacyNames)
            ours = ours || name == osPath(legacy);
        // Symbolic links and junctions are reparse points, so they are left alone like folders.
        const bool plainFile =
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        // A file a save is writing cannot be deleted: it is open without sharing.
        if (ours && plainFile && ticksOf(found.ftLastWriteTime) + kStaleTicks <= now)
            ::DeleteFileA((dir + "\\" + name).c_str());
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
}
