// A small Windows program for the tests of the program's and the
// installer's windows under wine: it reads what a window shows, the way a
// user sees it, so that a test on Linux can find a button and click it.
//   window_probe.exe controls TITLE
//       for each visible top-level window whose title holds TITLE, one line
//       "window<TAB>title<TAB>left<TAB>top<TAB>right<TAB>bottom<TAB>active",
//       then one line per visible control inside it, "class<TAB>text<TAB>
//       left<TAB>top<TAB>right<TAB>bottom<TAB>enabled": texts in UTF-8,
//       rectangles in screen pixels, "active" 1 for the window that has the
//       keyboard (the foreground window), "enabled" 1 for a control that
//       takes input; exit 0 when such a window is there, 1 when not.
#include <string>
#include <vector>

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

namespace {

std::wstring textOf(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(window, &text[0], length + 1)));
    return text;
}

std::wstring classOf(HWND window) {
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, 256);
    return name;
}

std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                          nullptr);
    // One line a control: line ends inside a text become spaces.
    for (char& c : bytes)
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    return bytes;
}

struct Search {
    std::wstring title;
    std::vector<HWND> found;
};

BOOL CALLBACK topLevel(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    if (::IsWindowVisible(window) && textOf(window).find(search->title) != std::wstring::npos)
        search->found.push_back(window);
    return TRUE;
}

void printWindow(const std::string& kind, HWND window, bool flag) {
    RECT rect;
    ::GetWindowRect(window, &rect);
    std::printf("%s\t%s\t%ld\t%ld\t%ld\t%ld\t%d\n", kind.c_str(), utf8(textOf(window)).c_str(), rect.left,
                rect.top, rect.right, rect.bottom, flag ? 1 : 0);
}

BOOL CALLBACK control(HWND window, LPARAM) {
    if (::IsWindowVisible(window))
        printWindow(utf8(classOf(window)), window, ::IsWindowEnabled(window));
    return TRUE;
}

} // namespace

int main() {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!args || count != 3 || std::wstring(args[1]) != L"controls") {
        std::fprintf(stderr, "usage: window_probe controls TITLE\n");
        return 2;
    }
    Search search{args[2], {}};
    ::EnumWindows(&topLevel, reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.found) {
        printWindow("window", window, window == ::GetForegroundWindow());
        ::EnumChildWindows(window, &control, 0);
    }
    std::fflush(stdout);
    return search.found.empty() ? 1 : 0;
}
