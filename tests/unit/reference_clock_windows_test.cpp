// The platform's reading on Windows: the Windows Time service's answer, and
// "not known" where the service or its call is missing (under wine, which
// has no w32time.dll).
#include "unit/reference_clock.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

bool timeLibraryPresent() {
    wchar_t folder[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    const std::wstring path = std::wstring(folder, n) + L"\\w32time.dll";
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

TEST(ReferenceClockOnWindows, AMissingTimeServiceIsNotKnown) {
    const ReferenceClock clock = readSystemReferenceClock();
    // The service tells no estimated error.
    EXPECT_EQ(clock.errorMicroseconds, -1);
    if (!timeLibraryPresent()) {
        EXPECT_EQ(clock.sync, ClockSync::unknown);
    }
    if (underWine() && !timeLibraryPresent()) {
        // What wine gives: the program still judges the date and goes on.
        const ClockCheck check = checkClock(clock, kReleaseSecond + 86400);
        EXPECT_EQ(check.verdict, ClockVerdict::go);
    }
}
