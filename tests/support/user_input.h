#pragma once

// Input as a user gives it: the real pointer and keyboard of the display
// (wxUIActionSimulator, XTest under X11), never a hand-made event. A control
// that is hidden, disabled or covered does not react, as it would not for a
// user; the helpers say so in the test's failure.
//
// Each helper returns once the program has received its input: the pointer
// is where it was sent, and the button or key events have been read and
// handled (what a handler does at once is done; a test waits with waitFor
// for what comes later, such as a dialog closing or a unit contacted).

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <wx/defs.h>
#include <wx/eventfilter.h>
#include <wx/gdicmn.h>
#include <wx/modalhook.h>

class wxDialog;
class wxTreeListCtrl;
class wxTreeListItem;
class wxWindow;

/// Moves the pointer to the middle of `window` and clicks the left button.
/// Fails the test (and clicks nothing) when the window is not shown on screen
/// or not enabled, or when another window lies over that point.
void clickOn(wxWindow* window);

/// Clicks `count` times (2: a double click) at `point`, taken from the top
/// left corner of `window` on screen, with the checks of clickOn.
void clickAt(wxWindow* window, const wxPoint& point, int count = 1);

/// Clicks the check box of the row `item` of `tree`, scrolled into view
/// first, as a user ticks or clears it.
void clickCheckBox(wxTreeListCtrl* tree, const wxTreeListItem& item);

/// Gives `focus` the keyboard focus (the pointer rests on its window, as a
/// user's would) and presses `key` with `modifiers` (wxMOD_*).
void pressKey(wxWindow* focus, int key, int modifiers = wxMOD_NONE);

/// Whether the keyboard reaches `window` (or a window inside it): it holds
/// the focus of its top-level window, and that window has the display's
/// keyboard.
bool hasKeyboardFocus(wxWindow* window);

/// Moves the pointer to the top left corner of the screen, off the windows
/// that the tests show.
void moveAway();

/// Rests the pointer on the middle of `window` (a native dialog too), so that
/// without a window manager the display gives it the keyboard.
void pointAt(wxWindow* window);

/// Presses `key` with `modifiers` where the keyboard focus is now.
void pressKeyHere(int key, int modifiers = wxMOD_NONE);

/// Types ASCII `text` into the control that has the keyboard focus.
void typeText(const std::string& text);

/// Types any text (Cyrillic included) into the control that has the keyboard
/// focus the way a user enters what the keyboard layout lacks: the text is
/// put on the clipboard and pasted with Ctrl+V.
void pasteText(const std::string& utf8);

/// A push button as the toolkit shows it, in a wxWidgets window or in a
/// native dialog (a GTK message box or file chooser): the label as drawn
/// (UTF-8, without mnemonic marks) and its place on screen.
struct ShownButton {
    std::string label;
    wxRect screenRect;
};

/// The visible buttons inside `window` (a top-level window or dialog), in the
/// toolkit's order.
std::vector<ShownButton> shownButtons(wxWindow* window);

/// Clicks the visible button labelled `label` in `window` with the pointer;
/// fails the test when there is none.
void clickButton(wxWindow* window, const std::string& label);

/// Chooses a menu command as a user does with the pointer: clicks the title
/// `menu` on `frame`'s menu bar, then its item `item` (both UTF-8, as shown,
/// without mnemonic marks). Fails the test when either is not shown.
void chooseMenuItem(wxWindow* frame, const std::string& menu, const std::string& item);

/// Lets modal dialogs run for real during its scope: their own event loop,
/// their native widgets and their own buttons. Each dialog that opens is
/// handed to `drive` once it is on screen; `drive` acts as a user would
/// (clickButton, pressKey, typeText). A dialog still open `timeoutMs` after
/// it opened fails the test and is cancelled, so no test can hang.
class LiveDialogs : public wxModalDialogHook {
public:
    explicit LiveDialogs(std::function<void(wxDialog*)> drive, int timeoutMs = 60000);
    ~LiveDialogs() override;
    /// How many dialogs opened so far.
    int opened() const { return opened_; }
    /// Whether some dialog opened and every one that did has closed again.
    bool done() const { return opened_ > 0 && closed_ == opened_; }
    /// Whether a LiveDialogs scope is open (other hooks then let dialogs run).
    static bool active();

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    std::function<void(wxDialog*)> drive_;
    int timeoutMs_;
    int opened_ = 0;
    int closed_ = 0;
};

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
    /// From a thread other than the program's: moves the pointer onto the
    /// aimed point, as a hand about to click does, and waits until the
    /// program has taken that movement (AimAtCancel notes it), that is,
    /// until it takes input now. False when it has not within `limitMs`.
    bool hover(int limitMs) const;
    void press() const;
    /// A pointer movement over the window of the aimed one, taken by the
    /// program (on its GUI thread).
    void moved();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool aimed_ = false;
    wxPoint point_;
    int moves_ = 0;
};

/// While it lives, aims `click` at the Cancel button of the first progress
/// dialog (wxGenericProgressDialog) that shows, once it takes input, and
/// again whenever the dialog has been resized (it widens for a longer
/// message, which moves the button); tells it of the pointer movements that
/// dialog takes.
class AimAtCancel final : public wxEventFilter {
public:
    explicit AimAtCancel(BusyClick& click);
    ~AimAtCancel() override;
    int FilterEvent(wxEvent& event) override;

private:
    BusyClick& click_;
    bool resized_ = false; // the aim waits for the resized dialog's layout
};

/// Asks the top-level window `xid` (X11) to close as a window manager does
/// when the user clicks its close box: a WM_DELETE_WINDOW message, from a
/// display connection of its own (so from any thread).
void askToClose(unsigned long xid);
