#pragma once

#include <functional>

class wxFrame;
class wxTopLevelWindow;

// What the main window needs of the window system beyond wxWidgets, one file
// per toolkit (ui/window_system_<toolkit>.cpp).

/// Keeps the menu bar of `frame` out of its layout until the frame has been
/// given a size that holds it. GTK lays a frame out in a tiny size before a
/// window manager has framed it, and a menu bar squeezed into that size
/// makes it complain (a Gtk-CRITICAL on every start).
void holdMenuBarUntilSized(wxFrame* frame);

/// Shows `window` where it was placed (Centre()): a window manager that
/// places windows by its own rules takes the window's position only when it
/// has been set on the window system's window before that is mapped.
void showWherePlaced(wxTopLevelWindow* window);

/// Calls `request` when the window manager's close reaches `window` while the
/// window takes no input (a run's progress dialog has disabled it), which
/// wxWidgets would ignore; `request` answers whether it took it.
void onCloseWhileDisabled(wxTopLevelWindow* window, std::function<bool()> request);

/// Whether the window system holds input or a request for this program's
/// windows that it has not handled yet (a click, a key, the window
/// manager's close): a cheap look at the queue.
bool windowEventsPending();

/// Handles what the window system holds for the program (input, requests)
/// and draws what changed, now. The toolkit's background work waits for the
/// event loop to be idle: GTK lays out text and rows that are not on screen
/// then, and in a fast run the log pane's text would cost more than the
/// units. Where there is no such work, the pending events are handled as
/// wxWidgets' yield for UI and input events does.
void handleWindowEventsNow();
