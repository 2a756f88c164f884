#pragma once

// Input as a user gives it: the real pointer and keyboard of the display
// (wxUIActionSimulator, XTest under X11), never a hand-made event. A control
// that is hidden, disabled or covered does not react, as it would not for a
// user; the helpers say so in the test's failure.

#include <functional>
#include <string>

#include <wx/defs.h>

class wxDialog;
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

/// Shows `dialog` modally with its own modal loop, as a user meets it, and
/// calls `input` once it is on screen (clickOn/pressKey on its controls).
/// Answers the dialog's result. A dialog that the input left open is ended
/// after `timeoutMs` with wxID_ABORT, and the test fails.
int showModalWith(wxDialog& dialog, const std::function<void()>& input, int timeoutMs = 10000);
