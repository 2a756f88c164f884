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
//   window_probe.exe layout TITLE
//       for each visible control with a text (a button, a label, a check
//       box) inside those windows whose text, in the control's own font, is
//       wider or taller than the control leaves room for, one line
//       "cut<TAB>class<TAB>text<TAB>text width<TAB>text height<TAB>room
//       width<TAB>room height"; and for each visible control the window's
//       own area does not hold whole with a border of 4 pixels, "outside<TAB>class<TAB>text<TAB>left
//       <TAB>top<TAB>right<TAB>bottom" (relative to that area); exit 0 when
//       such a window is there, 1 when not.
#include <algorithm>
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

/// The room a control of class `name` leaves its text: its client area
/// less what it draws around the text (a push button's edge, a check box's
/// box).
SIZE roomFor(HWND window, const std::wstring& name) {
    RECT client;
    ::GetClientRect(window, &client);
    SIZE room{client.right - client.left, client.bottom - client.top};
    if (name == L"Button") {
        const LONG style = ::GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK;
        if (style == BS_CHECKBOX || style == BS_AUTOCHECKBOX || style == BS_RADIOBUTTON ||
            style == BS_AUTORADIOBUTTON || style == BS_3STATE || style == BS_AUTO3STATE)
            room.cx -= ::GetSystemMetrics(SM_CXMENUCHECK) + 4;
        else if (style != BS_GROUPBOX)
            room.cx -= 2 * ::GetSystemMetrics(SM_CXEDGE);
    }
    return room;
}

BOOL CALLBACK cutText(HWND window, LPARAM) {
    if (!::IsWindowVisible(window))
        return TRUE;
    const std::wstring name = classOf(window);
    // A control the window's own area does not hold whole, with a border
    // around it, is cut by the window's edge or touches it.
    constexpr LONG kBorder = 4;
    HWND top = ::GetAncestor(window, GA_ROOT);
    RECT area, rect;
    ::GetClientRect(top, &area);
    ::MapWindowPoints(top, nullptr, reinterpret_cast<POINT*>(&area), 2);
    ::GetWindowRect(window, &rect);
    if (rect.left < area.left + kBorder || rect.top < area.top + kBorder ||
        rect.right > area.right - kBorder || rect.bottom > area.bottom - kBorder)
        std::printf("outside\t%s\t%s\t%ld\t%ld\t%ld\t%ld\n", utf8(name).c_str(), utf8(textOf(window)).c_str(),
                    rect.left - area.left, rect.top - area.top, rect.right - area.left,
                    rect.bottom - area.top);
    if (name != L"Button" && name != L"Static")
        return TRUE;
    std::wstring text = textOf(window);
    // The mnemonic marks take no room: "&&" shows one ampersand.
    std::wstring shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    if (shown.empty())
        return TRUE;
    HDC dc = ::GetDC(window);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    HGDIOBJ before = ::SelectObject(dc, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
    // Line by line, as the control draws a text of several lines.
    SIZE extent{0, 0};
    size_t start = 0;
    while (start <= shown.size()) {
        const size_t end = std::min(shown.find(L'\n', start), shown.size());
        SIZE line{0, 0};
        std::wstring part = shown.substr(start, end - start);
        if (!part.empty() && part.back() == L'\r')
            part.pop_back();
        ::GetTextExtentPoint32W(dc, part.c_str(), static_cast<int>(part.size()), &line);
        if (part.empty()) {
            TEXTMETRICW metrics;
            ::GetTextMetricsW(dc, &metrics);
            line.cy = metrics.tmHeight;
        }
        extent.cx = std::max(extent.cx, line.cx);
        extent.cy += line.cy;
        start = end + 1;
    }
    ::SelectObject(dc, before);
    ::ReleaseDC(window, dc);
    const SIZE room = roomFor(window, name);
    if (extent.cx > room.cx || extent.cy > room.cy)
        std::printf("cut\t%s\t%s\t%ld\t%ld\t%ld\t%ld\n", utf8(name).c_str(), utf8(text).c_str(), extent.cx,
                    extent.cy, room.cx, room.cy);
    return TRUE;
}

} // namespace

int main() {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    const std::wstring mode = args && count == 3 ? args[1] : L"";
    if (mode != L"controls" && mode != L"layout") {
        std::fprintf(stderr, "usage: window_probe controls|layout TITLE\n");
        return 2;
    }
    Search search{args[2], {}};
    ::EnumWindows(&topLevel, reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.found) {
        if (mode == L"layout") {
            ::EnumChildWindows(window, &cutText, 0);
            continue;
        }
        printWindow("window", window, window == ::GetForegroundWindow());
        ::EnumChildWindows(window, &control, 0);
    }
    std::fflush(stdout);
    return search.found.empty() ? 1 : 0;
}
