#include "tests/support/user_input.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "tests/support/gui_test.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

wxString nameOf(const wxWindow* window) {
    const wxString label = window->GetLabel();
    return label.empty() ? window->GetName() : label;
}

/// Whether `inner` is `outer` or lies inside it.
bool within(const wxWindow* inner, const wxWindow* outer) {
    for (; inner; inner = inner->GetParent())
        if (inner == outer)
            return true;
    return false;
}

/// The middle of `window` on screen, once it can take input there; a
/// failure of the test otherwise, unless `quiet`.
bool reachable(wxWindow* window, wxPoint& point, bool quiet = false) {
    const auto fail = [quiet](const std::string& why) {
        if (!quiet)
            ADD_FAILURE() << why;
        return false;
    };
    if (!window)
        return fail("no window to reach");
    const std::string name = "\"" + nameOf(window).utf8_string() + "\"";
    if (!window->IsShownOnScreen())
        return fail(name + " is not shown on screen");
    if (!window->IsEnabled() || !wxGetTopLevelParent(window)->IsEnabled())
        return fail(name + " does not take input (disabled)");
    point = window->GetScreenRect().GetPosition() + window->GetSize() / 2;
    const wxWindow* top = wxFindWindowAtPoint(point);
    if (top && !within(top, window) && !within(window, top))
        return fail(name + " is covered by \"" + nameOf(top).utf8_string() + "\"");
    return true;
}

} // namespace

void clickOn(wxWindow* window) {
    wxPoint point;
    if (!reachable(window, point))
        return;
    wxUIActionSimulator sim;
    sim.MouseMove(point);
    pumpEvents(30);
    sim.MouseClick();
    pumpEvents(60);
}

void pressKey(wxWindow* focus, int key, int modifiers) {
    wxPoint point;
    if (!reachable(focus, point))
        return;
    wxUIActionSimulator sim;
    // Without a window manager the display gives the keyboard to the window
    // under the pointer.
    sim.MouseMove(point);
    wxGetTopLevelParent(focus)->Raise();
    focus->SetFocus();
    pumpEvents(50);
    sim.Char(key, modifiers);
    pumpEvents(60);
}

void typeText(const std::string& text) {
    wxUIActionSimulator sim;
    sim.Text(text.c_str());
    pumpEvents(60);
}

bool BusyClick::aim(wxWindow* window) {
    wxPoint point;
    if (!reachable(window, point, true))
        return false;
    const std::lock_guard<std::mutex> lock(mutex_);
    point_ = point;
    aimed_ = true;
    return true;
}

bool BusyClick::aimed() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return aimed_;
}

void BusyClick::press() const {
    wxPoint point;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!aimed_) {
            ADD_FAILURE() << "a click that was never aimed";
            return;
        }
        point = point_;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        ADD_FAILURE() << "no display to click on";
        return;
    }
    // The steps of a hand: move, rest, press, release.
    XTestFakeMotionEvent(display, -1, point.x, point.y, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}
