#include "tests/support/user_input.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/progdlg.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/treelist.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "tests/support/gui_test.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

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

/// Whether `window` can take input at `point` (on screen): shown, enabled and
/// not covered there by another window. A failure of the test otherwise,
/// unless `quiet`.
bool reachable(wxWindow* window, const wxPoint& point, bool quiet = false) {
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
    const wxWindow* top = wxFindWindowAtPoint(point);
    if (top && !within(top, window) && !within(window, top))
        return fail(name + " is covered by \"" + nameOf(top).utf8_string() + "\"");
    return true;
}

// What of the simulated input the program has received: every button and
// key event that reached its display connection, counted as GDK reads it
// (before the toolkit handles it, within the same turn of the event loop).
struct InputSeen {
    int inputOpcode = -1; // XInput2's events come as generic events
    long buttonReleases = 0;
    long keyReleases = 0;
    long keysDown = 0;
};

InputSeen& inputSeen() {
    static InputSeen seen;
    return seen;
}

GdkFilterReturn countInput(GdkXEvent* raw, GdkEvent*, gpointer) {
    const XEvent* event = static_cast<const XEvent*>(raw);
    InputSeen& seen = inputSeen();
    int type = event->type;
    if (type == GenericEvent && event->xgeneric.extension == seen.inputOpcode) {
        switch (event->xgeneric.evtype) {
        case XI_ButtonRelease:
            type = ButtonRelease;
            break;
        case XI_KeyPress:
            type = KeyPress;
            break;
        case XI_KeyRelease:
            type = KeyRelease;
            break;
        default:
            break;
        }
    }
    if (type == ButtonRelease) {
        ++seen.buttonReleases;
    } else if (type == KeyPress) {
        ++seen.keysDown;
    } else if (type == KeyRelease) {
        --seen.keysDown;
        ++seen.keyReleases;
    }
    return GDK_FILTER_CONTINUE;
}

InputSeen& watchInput() {
    static bool watching = false;
    if (!watching) {
        watching = true;
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        int event = 0, error = 0;
        if (!XQueryExtension(display, "XInputExtension", &inputSeen().inputOpcode, &event, &error))
            inputSeen().inputOpcode = -1;
        gdk_window_add_filter(nullptr, countInput, nullptr);
    }
    return inputSeen();
}

// Moves the pointer and waits until the display has it there.
void moveTo(const wxPoint& point) {
    wxUIActionSimulator().MouseMove(point);
    waitFor("the pointer to reach its place", [&] { return wxGetMousePosition() == point; });
}

/// The top-level window of this program under the pointer, as the display
/// has it (null: none of this program's).
GdkWindow* topUnderPointer() {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkWindow* window = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    return window ? gdk_window_get_toplevel(window) : nullptr;
}

/// Clicks `count` times at `point` on screen, where the top-level window
/// `top` (unless null) must be the one the display shows there.
void clickAtScreen(const wxPoint& point, int count, GtkWidget* top = nullptr) {
    InputSeen& seen = watchInput();
    moveTo(point);
    if (top && topUnderPointer() != gtk_widget_get_window(top)) {
        const char* title = GTK_IS_WINDOW(top) ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
        ADD_FAILURE() << "another window lies over the point to click (" << point.x << ", " << point.y
                      << ") in \"" << (title ? title : "") << "\"";
        return;
    }
    const long before = seen.buttonReleases;
    {
        // Its connection to the display is flushed when it goes.
        wxUIActionSimulator sim;
        if (count == 2)
            sim.MouseDblClick();
        else
            sim.MouseClick();
    }
    // Handled within the same turn of the event loop that read it.
    waitFor("the program to receive the click", [&] { return seen.buttonReleases >= before + count; });
}

// Waits until the program has received the keys pressed since `before`
// key releases were seen, down to the last release.
void waitForKeys(long before) {
    const InputSeen& seen = inputSeen();
    waitFor("the program to receive the keys",
            [&] { return seen.keyReleases > before && seen.keysDown <= 0; });
}

// The text a button shows: that of the first label inside it.
std::string labelInside(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget))
        return gtk_label_get_text(GTK_LABEL(widget));
    if (!GTK_IS_CONTAINER(widget))
        return {};
    std::string found;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && found.empty(); child = child->next)
        found = labelInside(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

void collectButtons(GtkWidget* widget, std::vector<ShownButton>& buttons) {
    if (!gtk_widget_get_mapped(widget))
        return;
    // Push buttons only: the file chooser's path bar and sidebar hold toggle
    // and row buttons too.
    if (G_OBJECT_TYPE(widget) == GTK_TYPE_BUTTON) {
        GtkAllocation area;
        gtk_widget_get_allocation(widget, &area);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
        buttons.push_back({labelInside(widget), wxRect(x + area.x, y + area.y, area.width, area.height)});
        return;
    }
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer list) {
                collectButtons(child, *static_cast<std::vector<ShownButton>*>(list));
            },
            &buttons);
}

int liveScopes = 0;

GtkWidget* findMenuBar(GtkWidget* widget) {
    if (GTK_IS_MENU_BAR(widget))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && !found; child = child->next)
        found = findMenuBar(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

/// The shown menu item labelled `label` among the items of `shell`.
GtkWidget* menuItem(GtkWidget* shell, const std::string& label) {
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* child = children; child && !found; child = child->next) {
        GtkWidget* item = GTK_WIDGET(child->data);
        if (GTK_IS_MENU_ITEM(item) && gtk_widget_get_mapped(item) && labelInside(item) == label)
            found = item;
    }
    g_list_free(children);
    return found;
}

wxPoint middleOnScreen(GtkWidget* widget) {
    GtkAllocation area;
    gtk_widget_get_allocation(widget, &area);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    return wxPoint(x + area.x + area.width / 2, y + area.y + area.height / 2);
}

/// Whether the display has mapped this GTK top-level window at the size
/// the toolkit laid it out for.
bool mappedOnDisplay(GtkWidget* widget) {
    if (!widget || !gtk_widget_get_mapped(widget))
        return false;
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window || !gdk_window_is_viewable(window) ||
        (gdk_window_get_state(window) & GDK_WINDOW_STATE_WITHDRAWN))
        return false;
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &root, &x, &y, &width, &height,
                      &border, &depth))
        return false;
    GtkAllocation area;
    gtk_widget_get_allocation(widget, &area);
    return static_cast<int>(width) == area.width && static_cast<int>(height) == area.height;
}

} // namespace

bool framedByWindowManager(wxWindow* window) {
    wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
    GdkWindow* gdk = top && top->GetHandle() ? gtk_widget_get_window(top->GetHandle()) : nullptr;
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

bool shownOnDisplay(wxWindow* window) {
    wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
    return top && top->IsShownOnScreen() && mappedOnDisplay(top->GetHandle());
}

bool showWindow(wxWindow* window) {
    // Under a window manager the window can first be mapped at another size
    // (before the manager's frame is known): it is shown once it has the
    // size it was given.
    const wxSize size = window->GetSize();
    window->Show();
    return waitFor("the window to be shown",
                   [&] { return shownOnDisplay(window) && window->GetSize() == size; });
}

void destroyWindow(wxWindow* window) {
    window->Destroy();
    waitFor("the window to be destroyed",
            [&] { return !wxTheApp->IsScheduledForDestruction(window) && !wxTopLevelWindows.Find(window); });
}

void clickOn(wxWindow* window) {
    if (!window) {
        ADD_FAILURE() << "no window to reach";
        return;
    }
    clickAt(window, wxPoint(window->GetSize().x / 2, window->GetSize().y / 2));
}

void clickAt(wxWindow* window, const wxPoint& point, int count) {
    if (!window) {
        ADD_FAILURE() << "no window to reach";
        return;
    }
    const wxPoint onScreen = window->GetScreenPosition() + point;
    if (reachable(window, onScreen))
        clickAtScreen(onScreen, count, wxGetTopLevelParent(window)->GetHandle());
}

/// Whether `window` holds the keyboard focus of its top-level window, and
/// that window the display's.
bool hasKeyboardFocus(wxWindow* window) {
    GtkWidget* top = wxGetTopLevelParent(window)->GetHandle();
    GtkWidget* focus = top && GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    return focus && gtk_window_has_toplevel_focus(GTK_WINDOW(top)) &&
           (focus == window->GetHandle() || gtk_widget_is_ancestor(focus, window->GetHandle()));
}

void clickCheckBox(wxTreeListCtrl* tree, const wxTreeListItem& item) {
    wxDataViewCtrl* view = tree->GetDataView();
    const wxDataViewItem row(item.GetID());
    view->EnsureVisible(row);
    wxRect cell;
    waitFor("the row to be scrolled into view", [&] {
        cell = view->GetItemRect(row, view->GetColumn(0));
        return !cell.IsEmpty() && wxRect(view->GetMainWindow()->GetClientSize()).Contains(cell.GetTopLeft());
    });
    // The box stands at the start of the first column's cell.
    clickAt(view->GetMainWindow(), wxPoint(cell.x + 8, cell.y + cell.height / 2));
}

void pressKey(wxWindow* focus, int key, int modifiers) {
    if (!focus) {
        ADD_FAILURE() << "no window to reach";
        return;
    }
    const wxPoint point = focus->GetScreenPosition() + focus->GetSize() / 2;
    if (!reachable(focus, point))
        return;
    // Without a window manager the display gives the keyboard to the window
    // under the pointer.
    moveTo(point);
    wxGetTopLevelParent(focus)->Raise();
    focus->SetFocus();
    const std::string what = "the keyboard focus to reach \"" + nameOf(focus).utf8_string() + "\"";
    if (!waitFor(what.c_str(), [&] { return hasKeyboardFocus(focus); }))
        return;
    pressKeyHere(key, modifiers);
}

void moveAway() {
    moveTo(wxPoint(1, 1));
}

void pointAt(wxWindow* window) {
    if (!window || !window->GetHandle() || !gtk_widget_get_mapped(window->GetHandle())) {
        ADD_FAILURE() << "no window on screen to point at";
        return;
    }
    moveTo(middleOnScreen(window->GetHandle()));
}

void pressKeyHere(int key, int modifiers) {
    const long before = watchInput().keyReleases;
    wxUIActionSimulator().Char(key, modifiers);
    waitForKeys(before);
}

void typeText(const std::string& text) {
    const long before = watchInput().keyReleases;
    wxUIActionSimulator().Text(text.c_str());
    waitForKeys(before);
}

namespace {

/// Whether the entry that holds the focus of a shown top-level window shows
/// `text`.
bool focusedEntryShows(const std::string& text) {
    bool shows = false;
    GList* tops = gtk_window_list_toplevels();
    for (GList* top = tops; top; top = top->next) {
        GtkWindow* window = GTK_WINDOW(top->data);
        GtkWidget* focus = gtk_widget_get_mapped(GTK_WIDGET(window)) ? gtk_window_get_focus(window) : nullptr;
        if (focus && GTK_IS_ENTRY(focus))
            shows =
                shows || std::string(gtk_entry_get_text(GTK_ENTRY(focus))).find(text) != std::string::npos;
    }
    g_list_free(tops);
    return shows;
}

} // namespace

void pasteText(const std::string& utf8) {
    if (!wxTheClipboard->Open()) {
        ADD_FAILURE() << "the clipboard cannot be opened";
        return;
    }
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(utf8)));
    wxTheClipboard->Close();
    pressKeyHere('V', wxMOD_CONTROL);
    // The entry asks the clipboard for the text and inserts it when it comes.
    waitFor("the pasted text to be shown in the focused entry", [&] { return focusedEntryShows(utf8); });
}

void chooseMenuItem(wxWindow* frame, const std::string& menu, const std::string& item) {
    GtkWidget* bar = frame && frame->GetHandle() ? findMenuBar(frame->GetHandle()) : nullptr;
    if (!bar) {
        ADD_FAILURE() << "no menu bar is shown";
        return;
    }
    GtkWidget* title = menuItem(bar, menu);
    if (!title) {
        ADD_FAILURE() << "no menu \"" << menu << "\" on the menu bar";
        return;
    }
    // The window comes to the front first, as a user brings it there.
    wxGetTopLevelParent(frame)->Raise();
    const wxPoint titlePoint = middleOnScreen(title);
    moveTo(titlePoint);
    if (!waitFor("the window to come to the front",
                 [&] { return topUnderPointer() == gtk_widget_get_window(frame->GetHandle()); }))
        return;
    clickAtScreen(titlePoint, 1, frame->GetHandle());
    GtkWidget* popup = gtk_menu_item_get_submenu(GTK_MENU_ITEM(title));
    GtkWidget* entry = nullptr;
    waitFor("the menu to open", [&] {
        return popup && mappedOnDisplay(gtk_widget_get_toplevel(popup)) &&
               (entry = menuItem(popup, item)) != nullptr;
    });
    if (!entry) {
        ADD_FAILURE() << "no item \"" << item << "\" in the menu \"" << menu << "\"";
        wxUIActionSimulator().Char(WXK_ESCAPE);
        return;
    }
    // The menu takes the click for the item the pointer has selected.
    moveTo(middleOnScreen(entry));
    waitFor("the menu item to be selected",
            [&] { return gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(popup)) == entry; });
    clickAtScreen(middleOnScreen(entry), 1, gtk_widget_get_toplevel(popup));
}

std::vector<ShownButton> shownButtons(wxWindow* window) {
    std::vector<ShownButton> buttons;
    if (window && window->GetHandle())
        collectButtons(window->GetHandle(), buttons);
    // A container can list a child both as its own and as an internal one.
    std::vector<ShownButton> unique;
    for (const ShownButton& button : buttons) {
        bool seen = false;
        for (const ShownButton& kept : unique)
            seen = seen || (kept.label == button.label && kept.screenRect == button.screenRect);
        if (!seen)
            unique.push_back(button);
    }
    return unique;
}

namespace {

/// The first mapped push button labelled `label` inside `widget`.
GtkWidget* findButton(GtkWidget* widget, const std::string& label) {
    if (!gtk_widget_get_mapped(widget))
        return nullptr;
    if (G_OBJECT_TYPE(widget) == GTK_TYPE_BUTTON)
        return labelInside(widget) == label ? widget : nullptr;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child && !found; child = child->next)
            found = findButton(GTK_WIDGET(child->data), label);
        g_list_free(children);
    }
    return found;
}

/// The widget whose window the display has under the pointer.
GtkWidget* widgetUnderPointer() {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkWindow* window = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    gpointer widget = nullptr;
    if (window)
        gdk_window_get_user_data(window, &widget);
    return static_cast<GtkWidget*>(widget);
}

} // namespace

void clickButton(wxWindow* window, const std::string& label) {
    GtkWidget* root = window ? window->GetHandle() : nullptr;
    if (!root || !findButton(root, label)) {
        std::string seen;
        for (const ShownButton& button : shownButtons(window))
            seen += " \"" + button.label + "\"";
        ADD_FAILURE() << "no button \"" << label << "\" is shown; shown:" << seen;
        return;
    }
    // A native dialog can still be settling (a file chooser takes its size
    // once shown): the pointer goes to the button until the display has the
    // button under it.
    wxPoint point;
    std::string found = "nothing";
    const std::string what = "the pointer to rest on the button \"" + label + "\"";
    if (!waitFor(what.c_str(), [&] {
            GtkWidget* button = findButton(root, label);
            if (!button)
                return false;
            point = middleOnScreen(button);
            moveTo(point);
            GtkWidget* under = widgetUnderPointer();
            found = under ? G_OBJECT_TYPE_NAME(under) : "no window of this program";
            return under && (under == button || gtk_widget_is_ancestor(under, button));
        })) {
        ADD_FAILURE() << "at (" << point.x << ", " << point.y << ") the display has " << found;
        return;
    }
    clickAtScreen(point, 1);
}

namespace {

/// Watches one live dialog: hands it to the test's driver once the display
/// has mapped it, and cancels it when it is still open at the time limit.
/// It looks every 20 ms: the dialog's own loop runs meanwhile.
class DialogWatch : public wxTimer {
public:
    DialogWatch(wxDialog* dialog, std::function<void(wxDialog*)> drive, int timeoutMs)
        : dialog_(dialog), drive_(std::move(drive)),
          deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {
        // A dialog of wxWidgets' own has its size before it is shown (as
        // with showWindow, it is driven once it has that size on screen); a
        // native one is made as it is shown.
        if (dialog->GetHandle())
            size_ = dialog->GetSize();
        Start(20);
    }
    wxDialog* dialog() const { return dialog_; }

    void Notify() override {
        GtkWidget* widget = dialog_->GetHandle();
        // Under a window manager the dialog can take another size once it
        // is framed (the frame's extents known): it is then driven at that
        // size, once the display has it.
        if (!driven_ && mappedOnDisplay(widget) &&
            (size_ == wxDefaultSize || dialog_->GetSize() == size_ || framedByWindowManager(dialog_))) {
            driven_ = true;
            Stop();
            drive_(dialog_); // may end the dialog; its loop ends after this returns
            if (!closing_)
                Start(20);
            return;
        }
        if (std::chrono::steady_clock::now() > deadline_ && !closing_) {
            closing_ = true;
            Stop();
            ADD_FAILURE() << "the dialog \"" << dialog_->GetTitle().utf8_string()
                          << "\" was still open at the time limit; cancelled";
            if (dialog_->IsModal())
                dialog_->EndModal(wxID_CANCEL);
            else if (widget && GTK_IS_DIALOG(widget))
                gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
        }
    }
    void closed() {
        closing_ = true;
        closed_ = true;
        Stop();
    }
    bool isClosed() const { return closed_; }

private:
    wxDialog* dialog_;
    std::function<void(wxDialog*)> drive_;
    std::chrono::steady_clock::time_point deadline_;
    wxSize size_ = wxDefaultSize;
    bool driven_ = false;
    bool closing_ = false;
    bool closed_ = false;
};

std::vector<std::unique_ptr<DialogWatch>>& watches() {
    static std::vector<std::unique_ptr<DialogWatch>> list;
    return list;
}

} // namespace

LiveDialogs::LiveDialogs(std::function<void(wxDialog*)> drive, int timeoutMs)
    : drive_(std::move(drive)), timeoutMs_(timeoutMs) {
    ++liveScopes;
    Register();
}

LiveDialogs::~LiveDialogs() {
    Unregister();
    --liveScopes;
    for (auto& watch : watches())
        watch->closed();
    watches().clear();
}

bool LiveDialogs::active() {
    return liveScopes > 0;
}

int LiveDialogs::Enter(wxDialog* dialog) {
    ++opened_;
    // A native dialog's ShowModal enters the hooks twice (its own and
    // wxDialog's): it is driven once.
    for (const auto& watch : watches())
        if (watch->dialog() == dialog && !watch->isClosed())
            return wxID_NONE;
    watches().push_back(std::make_unique<DialogWatch>(dialog, drive_, timeoutMs_));
    return wxID_NONE; // shown for real
}

void LiveDialogs::Exit(wxDialog* dialog) {
    ++closed_;
    for (auto& watch : watches())
        if (watch->dialog() == dialog)
            watch->closed();
}

bool BusyClick::aim(wxWindow* window) {
    if (!window || !window->IsShownOnScreen())
        return false;
    const wxPoint point = window->GetScreenPosition() + window->GetSize() / 2;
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

bool BusyClick::hover(int limitMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        ADD_FAILURE() << "no display to move the pointer on";
        return false;
    }
    // A pixel beside the point, then onto it: a movement wherever the
    // pointer rested before. A hand that sees nothing happen moves again,
    // to where the button is then (the dialog may have moved or grown
    // meanwhile, or a busy window let a movement pass unseen).
    bool moved = false;
    while (!moved) {
        wxPoint point;
        int before = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!aimed_) {
                ADD_FAILURE() << "a hover over a click that was never aimed";
                break;
            }
            point = point_;
            before = moves_;
        }
        XTestFakeMotionEvent(display, -1, point.x + 1, point.y, CurrentTime);
        XSync(display, False);
        XTestFakeMotionEvent(display, -1, point.x, point.y, CurrentTime);
        XSync(display, False);
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            break;
        std::unique_lock<std::mutex> lock(mutex_);
        moved = changed_.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(500)),
            [&] { return moves_ != before; });
    }
    XCloseDisplay(display);
    return moved;
}

void BusyClick::moved() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++moves_;
    }
    changed_.notify_all();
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
    // Move, press, release; each step taken by the display before the next
    // is sent. Once XSync returns, the display has handled all three and
    // queued the program's events (it handles the click when it next takes
    // input).
    XTestFakeMotionEvent(display, -1, point.x, point.y, CurrentTime);
    XSync(display, False);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

AimAtCancel::AimAtCancel(BusyClick& click) : click_(click) {
    wxEvtHandler::AddFilter(this);
}

AimAtCancel::~AimAtCancel() {
    wxEvtHandler::RemoveFilter(this);
}

int AimAtCancel::FilterEvent(wxEvent& event) {
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    auto* dialog = window ? dynamic_cast<wxGenericProgressDialog*>(wxGetTopLevelParent(window)) : nullptr;
    if (!dialog)
        return Event_Skip;
    // A resized (or moved, or newly shown) dialog lays its buttons out anew
    // as it handles the event, after this filter: its next event finds
    // Cancel where it now is.
    if ((!click_.aimed() || resized_) && click_.aim(dialog->FindWindow(wxID_CANCEL)))
        resized_ = false;
    const wxEventType type = event.GetEventType();
    if (event.GetEventObject() == dialog && (type == wxEVT_SIZE || type == wxEVT_MOVE || type == wxEVT_SHOW))
        resized_ = true;
    else if (event.GetEventType() == wxEVT_MOTION)
        click_.moved();
    return Event_Skip;
}

void askToClose(unsigned long xid) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, xid, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}
