#include "tests/support/user_input.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "tests/support/gui_test.h"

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

/// The middle of `window` on screen, once it can take input there.
bool reachable(wxWindow* window, wxPoint& point) {
    if (!window) {
        ADD_FAILURE() << "no window to reach";
        return false;
    }
    if (!window->IsShownOnScreen()) {
        ADD_FAILURE() << "\"" << nameOf(window).utf8_string() << "\" is not shown on screen";
        return false;
    }
    if (!window->IsEnabled() || !wxGetTopLevelParent(window)->IsEnabled()) {
        ADD_FAILURE() << "\"" << nameOf(window).utf8_string() << "\" does not take input (disabled)";
        return false;
    }
    point = window->GetScreenRect().GetPosition() + window->GetSize() / 2;
    const wxWindow* top = wxFindWindowAtPoint(point);
    if (top && !within(top, window) && !within(window, top)) {
        ADD_FAILURE() << "\"" << nameOf(window).utf8_string() << "\" is covered by \""
                      << nameOf(top).utf8_string() << "\"";
        return false;
    }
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

int showModalWith(wxDialog& dialog, const std::function<void()>& input, int timeoutMs) {
    RealModalLoops realLoop;
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog.IsModal()) {
            ADD_FAILURE() << "\"" << dialog.GetTitle().utf8_string() << "\" is still open after the input";
            dialog.EndModal(wxID_ABORT);
        }
    });
    guard.StartOnce(timeoutMs);
    dialog.CallAfter([&dialog, &input] {
        if (waitFor("the dialog on screen", [&] { return dialog.IsShownOnScreen(); })) {
            pumpEvents(100);
            input();
        }
    });
    return dialog.ShowModal();
}
