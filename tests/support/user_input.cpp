#include "tests/support/user_input.h"

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/timer.h>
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

void clickAtScreen(const wxPoint& point, int count) {
    wxUIActionSimulator sim;
    sim.MouseMove(point);
    pumpEvents(30);
    if (count == 2)
        sim.MouseDblClick();
    else
        sim.MouseClick();
    pumpEvents(60);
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

} // namespace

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
        clickAtScreen(onScreen, count);
}

void pressKey(wxWindow* focus, int key, int modifiers) {
    if (!focus) {
        ADD_FAILURE() << "no window to reach";
        return;
    }
    const wxPoint point = focus->GetScreenPosition() + focus->GetSize() / 2;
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

void pointAt(wxWindow* window) {
    if (!window || !window->GetHandle() || !gtk_widget_get_mapped(window->GetHandle())) {
        ADD_FAILURE() << "no window on screen to point at";
        return;
    }
    wxUIActionSimulator().MouseMove(middleOnScreen(window->GetHandle()));
    pumpEvents(50);
}

void pressKeyHere(int key, int modifiers) {
    wxUIActionSimulator sim;
    sim.Char(key, modifiers);
    pumpEvents(60);
}

void typeText(const std::string& text) {
    wxUIActionSimulator sim;
    sim.Text(text.c_str());
    pumpEvents(60);
}

void pasteText(const std::string& utf8) {
    if (!wxTheClipboard->Open()) {
        ADD_FAILURE() << "the clipboard cannot be opened";
        return;
    }
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(utf8)));
    wxTheClipboard->Close();
    pumpEvents(50);
    pressKeyHere('V', wxMOD_CONTROL);
    pumpEvents(100);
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
    clickAtScreen(middleOnScreen(title), 1);
    GtkWidget* popup = gtk_menu_item_get_submenu(GTK_MENU_ITEM(title));
    GtkWidget* entry = nullptr;
    waitFor(
        "the menu to open", [&] { return popup && (entry = menuItem(popup, item)) != nullptr; }, 5000);
    if (!entry) {
        ADD_FAILURE() << "no item \"" << item << "\" in the menu \"" << menu << "\"";
        wxUIActionSimulator().Char(WXK_ESCAPE);
        return;
    }
    pumpEvents(100);
    clickAtScreen(middleOnScreen(entry), 1);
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

void clickButton(wxWindow* window, const std::string& label) {
    for (const ShownButton& button : shownButtons(window)) {
        if (button.label == label) {
            clickAtScreen(button.screenRect.GetPosition() + button.screenRect.GetSize() / 2, 1);
            return;
        }
    }
    std::string seen;
    for (const ShownButton& button : shownButtons(window))
        seen += " \"" + button.label + "\"";
    ADD_FAILURE() << "no button \"" << label << "\" is shown; shown:" << seen;
}

namespace {

/// Watches one live dialog: hands it to the test's driver once it is on
/// screen, and cancels it when it is still open at the time limit.
class DialogWatch : public wxTimer {
public:
    DialogWatch(wxDialog* dialog, std::function<void(wxDialog*)> drive, int timeoutMs)
        : dialog_(dialog), drive_(std::move(drive)),
          deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {
        Start(50);
    }
    wxDialog* dialog() const { return dialog_; }

    void Notify() override {
        GtkWidget* widget = dialog_->GetHandle();
        const bool onScreen = widget && gtk_widget_get_mapped(widget);
        if (!driven_ && onScreen && ++shownTicks_ >= 4) {
            driven_ = true;
            Stop();
            drive_(dialog_); // may end the dialog; its loop ends after this returns
            if (!closing_)
                Start(50);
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
        Stop();
    }

private:
    wxDialog* dialog_;
    std::function<void(wxDialog*)> drive_;
    std::chrono::steady_clock::time_point deadline_;
    int shownTicks_ = 0;
    bool driven_ = false;
    bool closing_ = false;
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
    if (!window)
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
