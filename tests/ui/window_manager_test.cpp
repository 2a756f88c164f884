// Dialogs under a window manager, as on a technician's desktop: the window
// manager's title bar and borders must not take room from the content. Run
// by the test gui_under_window_manager (scripts/with-window-manager.sh, a
// display of its own with openbox); skipped where no window manager runs.
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/sizer.h>

#include "nodes/add_node_dialog.h"
#include "nodes/node_store.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/user_input.h"
#include "ui/main_frame.h"
#include "ui/window_system.h"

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
    ASSERT_TRUE(
        waitFor("the window manager to frame the main window", [&] { return framedByWindowManager(frame); }));

    wxSize client, needed;
    std::string cut;
    {
        LiveDialogs live([&](wxDialog* dialog) {
            // Mapped by the window manager at the size the toolkit took.
            waitFor("the window manager to frame the add dialog",
                    [&] { return framedByWindowManager(dialog) && shownOnDisplay(dialog); });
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

// The main window opens in the middle of the screen as the program places it
// (a window manager places a window by its own rules unless told), and Tab
// and Shift+Tab take the keyboard out of the tree.
TEST(UnderWindowManager, TheMainWindowOpensCentredAndTabLeavesTheTree) {
    if (!windowManagerRuns())
        GTEST_SKIP() << "no window manager on this display (the test gui_under_window_manager runs one)";
    TempAppFolder folder;
    NodeParams node;
    node.ip = "10.0.0.1";
    node.name = "A";
    node.login = "admin";
    writeNodeStore({GroupParams{"G", {node}}});
    // What the toolkit complains about while the window is made and shown
    // (a widget asking for more room than it is given, for one).
    std::string complaints;
    const guint handler = g_log_set_handler(
        "Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer out) {
            *static_cast<std::string*>(out) += std::string(message) + "\n";
        },
        &complaints);
    auto* frame = new MainFrame(wxS("CaldrisSync"));
    frame->SetSize(800, 600);
    frame->Centre();
    showWherePlaced(frame);
    ASSERT_TRUE(waitFor("the window manager to frame the main window",
                        [&] { return framedByWindowManager(frame) && shownOnDisplay(frame); }));
    g_log_remove_handler("Gtk", handler);
    EXPECT_EQ(complaints, "");
    // Where Centre() put the 800 x 600 window, give or take the frame's
    // title bar and borders (the window manager's own placement is the
    // screen's top left corner).
    const wxSize screen = wxGetDisplaySize();
    const wxPoint placed = frame->GetScreenPosition();
    EXPECT_LE(std::abs(placed.x - (screen.x - 800) / 2), 40) << "at " << placed.x << "," << placed.y;
    EXPECT_LE(std::abs(placed.y - (screen.y - 600) / 2), 40) << "at " << placed.x << "," << placed.y;

    wxDataViewCtrl* view = frame->nodeTree->GetDataView();
    // The tree's column headers are part of the tree, but no window of their own.
    const auto inTree = [&] {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(frame->GetHandle()));
        return focus && (focus == frame->nodeTree->GetHandle() ||
                         gtk_widget_is_ancestor(focus, frame->nodeTree->GetHandle()));
    };
    pressKey(view, WXK_TAB);
    EXPECT_EQ(wxWindow::FindFocus(), frame->addNodesButton);
    pressKey(view, WXK_TAB, wxMOD_SHIFT);
    // Backwards the tree's column headers may take the focus first.
    for (int i = 0; i < 6 && inTree(); ++i)
        pressKeyHere(WXK_TAB, wxMOD_SHIFT);
    EXPECT_EQ(wxWindow::FindFocus(), frame->checkButton);
    destroyWindow(frame);
}
