#include "ui/window_system.h"

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/msw/wrapwin.h>
#include <wx/toplevel.h>

// Windows lays a frame out in its own size from the start, places it where it
// was asked to, and gives a disabled window no close request (the closing
// of a run's progress dialog cancels the run).

void holdMenuBarUntilSized(wxFrame*) {
}

void showWherePlaced(wxTopLevelWindow* window) {
    window->Show();
}

void onCloseWhileDisabled(wxTopLevelWindow*, std::function<bool()>) {
}

bool windowEventsPending() {
    // Mouse and keyboard input, and messages sent or posted to the program
    // (the taskbar's close); not timers, and not repaints, which wait for the
    // progress dialog's next redraw.
    return HIWORD(::GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_SENDMESSAGE | QS_HOTKEY)) != 0;
}

void handleWindowEventsNow() {
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
}
