// The PC's clock on Windows: the state of the Windows Time service's NTP
// client, read with W32TimeQueryNTPProviderStatus (w32time.dll, documented
// since Windows 10 1607 / Server 2016). The library is loaded from the system
// folder when needed; where it or the call is missing, or the service does
// not answer (it is stopped, or runs only when triggered), the state is not
// known. A report whose layout is not the one described here (its size
// fields differ) is not read either.
#include "unit/reference_clock.h"

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// The service's report, as w32time.h describes it.
struct NtpPeerInfo {
    std::uint32_t size;
    std::uint32_t resolveAttempts;
    std::uint64_t timeRemaining;
    std::uint64_t lastSuccessfulSync;
    std::uint32_t lastSyncError;
    std::uint32_t lastSyncErrorMessageId;
    std::uint32_t validDataCounter;
    std::uint32_t authTypeMessageId;
    wchar_t* uniqueName;
    unsigned char mode;
    unsigned char stratum;
    unsigned char reachability;
    unsigned char peerPollInterval;
    unsigned char hostPollInterval;
};

struct NtpProviderData {
    std::uint32_t size;
    std::uint32_t error;
    std::uint32_t errorMessageId;
    std::uint32_t peerCount;
    NtpPeerInfo* peers;
};

using QueryProviderStatus = DWORD(WINAPI*)(LPCWSTR server, DWORD flags, LPWSTR provider,
                                           NtpProviderData** data);
using FreeBuffer = void(WINAPI*)(LPVOID buffer);

/// w32time.dll from the system folder (never from the program's own folder
/// or the working folder); null when it is not there.
HMODULE loadTimeLibrary() {
    wchar_t folder[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return nullptr;
    return ::LoadLibraryW((std::wstring(folder, n) + L"\\w32time.dll").c_str());
}

unsigned long long fileTimeNow() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

} // namespace

ReferenceClock readSystemReferenceClock() {
    HMODULE library = loadTimeLibrary();
    if (!library)
        return {ClockSync::unknown, -1};
    ReferenceClock clock{ClockSync::unknown, -1};
    const auto query = reinterpret_cast<QueryProviderStatus>(
        reinterpret_cast<void*>(::GetProcAddress(library, "W32TimeQueryNTPProviderStatus")));
    const auto release =
        reinterpret_cast<FreeBuffer>(reinterpret_cast<void*>(::GetProcAddress(library, "W32TimeBufferFree")));
    NtpProviderData* data = nullptr;
    wchar_t provider[] = L"NtpClient";
    if (query && release && query(nullptr, 0, provider, &data) == ERROR_SUCCESS && data) {
        bool readable = data->size == sizeof(NtpProviderData) && (data->peerCount == 0 || data->peers);
        std::vector<TimeSourceReport> sources;
        for (std::uint32_t i = 0; readable && i < data->peerCount; ++i) {
            const NtpPeerInfo& peer = data->peers[i];
            readable = peer.size == sizeof(NtpPeerInfo);
            sources.push_back({peer.lastSyncError, peer.lastSuccessfulSync});
        }
        if (readable)
            clock = judgeTimeService(sources, fileTimeNow());
    }
    if (data && release)
        release(data);
    ::FreeLibrary(library);
    return clock;
}
