// Dialogs under a window manager, as on a technician's desktop: the window
// manager's title bar and borders must not take room from the content. Run
// by the test gui_under_window_manager (scripts/with-window-manager.sh, a
// display of its own with openbox); skipped where no window manager runs.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/sizer.h>

#include "nodes/add_node_dialog.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/user_input.h"
#include "ui/main_frame.h"

// Last: its macros (None, Bool) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

bool windowManagerRuns() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    bool found = false;
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                               &format, &items, &after, &data) == Success) {
            found = items == 1;
            XFree(data);
        }
    }
    XCloseDisplay(display);
    return found;
}

/// Whether the window manager has framed the top-level `window`: it has
/// told the window its frame's extents.
bool framed(wxWindow* window) {
    GdkWindow* gdk = window->GetHandle() ? gtk_widget_get_window(window->GetHandle()) : nullptr;
    if (!gdk)
        return false;
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
    if (extents == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, GDK_WINDOW_XID(gdk), extents, 0, 4, False, XA_CARDINAL,
                                          &type, &format, &items, &after, &data) == Success &&
                       items == 4;
    if (data)
        XFree(data);
    return found;
}

/// Whether every child of `window` lies wholly inside its client area.
std::string cutOff(wxWindow* window) {
    const wxRect client(window->GetClientSize());
    std::string cut;
    for (wxWindow* child : window->GetChildren())
        if (!client.Contains(child->GetRect()))
            cut += " \"" + child->GetLabel().utf8_string() + "\"";
    return cut;
}

} // namespace

TEST(UnderWindowManager, TheAddDialogShowsAllItsContent) {
    if (!windowManagerRuns())
        GTEST_SKIP() << "no window manager on this display (the test gui_under_window_manager runs one)";
    TempAppFolder folder;
    auto* frame = new MainFrame(wxS("CaldrisSync"));
    frame->SetSize(800, 600);
    frame->Centre();
    ASSERT_TRUE(showWindow(frame));
    ASSERT_TRUE(waitFor("the window manager to frame the main window", [&] { return framed(frame); }));

    wxSize client, needed;
    std::string cut;
    {
        LiveDialogs live([&](wxDialog* dialog) {
            // Mapped by the window manager at the size the toolkit took.
            waitFor("the window manager to frame the add dialog",
                    [&] { return framed(dialog) && shownOnDisplay(dialog); });
            client = dialog->GetClientSize();
            needed = dialog->GetSizer()->GetMinSize();
            cut = cutOff(dialog);
            clickButton(dialog, "Отменить");
        });
        clickOn(frame->addNodesButton);
        waitFor("the add dialog to close", [&] { return live.done(); });
    }
    EXPECT_GE(client.x, needed.x);
    EXPECT_GE(client.y, needed.y) << "the content needs " << needed.y << " pixels, the dialog shows "
                                  << client.y;
    EXPECT_EQ(cut, "") << "cut off by the dialog's edge";
    destroyWindow(frame);
}
