#pragma once

// Input as a user gives it: the real pointer and keyboard of the display
// (wxUIActionSimulator, XTest under X11), never a hand-made event. A control
// that is hidden, disabled or covered does not react, as it would not for a
// user; the helpers say so in the test's failure.

#include <mutex>
#include <string>

#include <wx/defs.h>
#include <wx/gdicmn.h>

class wxWindow;

/// Moves the pointer to the middle of `window` and clicks the left button.
/// Fails the test (and clicks nothing) when the window is not shown on screen
/// or not enabled, or when another window lies over that point.
void clickOn(wxWindow* window);

/// Gives `focus` the keyboard focus (the pointer rests on its window, as a
/// user's would) and presses `key` with `modifiers` (wxMOD_*).
void pressKey(wxWindow* focus, int key, int modifiers = wxMOD_NONE);

/// Types ASCII `text` into the control that has the keyboard focus.
void typeText(const std::string& text);

/// A click a user gives while the program is busy, its GUI thread held by a
/// unit that answers slowly: clickOn needs that thread and cannot run then.
/// aim() (on the GUI thread, for example from an event filter while the
/// window is shown) checks like clickOn that the window takes input and
/// notes its middle; it answers false, quietly, while it does not (yet).
/// press() (from any thread) moves the pointer there and clicks, through a
/// display connection of its own; the program handles the click when it
/// next takes input.
class BusyClick {
public:
    bool aim(wxWindow* window);
    bool aimed() const;
    void press() const;

private:
    mutable std::mutex mutex_;
    bool aimed_ = false;
    wxPoint point_;
};
