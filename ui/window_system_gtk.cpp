#include "ui/window_system.h"

#include <memory>
#include <utility>

#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/menu.h>

namespace {

// Shows the held menu bar once the frame's allocation holds it.
void showMenuBarWhenItFits(GtkWidget* frame, GdkRectangle* allocation, gpointer bar) {
    int minimum = 0;
    gtk_widget_get_preferred_width(GTK_WIDGET(bar), &minimum, nullptr);
    if (allocation->width < minimum)
        return;
    g_signal_handlers_disconnect_by_func(frame, reinterpret_cast<gpointer>(showMenuBarWhenItFits), bar);
    gtk_widget_show(GTK_WIDGET(bar));
}

struct CloseRequest {
    wxTopLevelWindow* window;
    std::function<bool()> request;
};

// The "event" signal comes before "delete-event", whose handler in
// wxWidgets drops the request of a disabled window.
gboolean takeCloseRequest(GtkWidget*, GdkEvent* event, gpointer data) {
    const auto* close = static_cast<const CloseRequest*>(data);
    if (event->type != GDK_DELETE || close->window->IsEnabled())
        return FALSE;
    return close->request() ? TRUE : FALSE;
}

void freeCloseRequest(gpointer data, GClosure*) {
    delete static_cast<CloseRequest*>(data);
}

} // namespace

void holdMenuBarUntilSized(wxFrame* frame) {
    wxMenuBar* bar = frame->GetMenuBar();
    if (!bar || !bar->GetHandle() || !frame->GetHandle())
        return;
    gtk_widget_hide(bar->GetHandle());
    g_signal_connect(frame->GetHandle(), "size-allocate", G_CALLBACK(showMenuBarWhenItFits),
                     bar->GetHandle());
}

void showWherePlaced(wxTopLevelWindow* window) {
    window->Show();
    // Under a window manager wxWidgets shows the window only once the
    // manager has told the size of its frame, and the window system's window
    // stays where it was made (the screen's corner) until then: the manager
    // would take that as the window's own position.
    GtkWidget* widget = window->GetHandle();
    GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    if (gdk && !gtk_widget_get_mapped(widget)) {
        const wxPoint place = window->GetPosition();
        gdk_window_move(gdk, place.x, place.y);
    }
}

void onCloseWhileDisabled(wxTopLevelWindow* window, std::function<bool()> request) {
    GtkWidget* widget = window->GetHandle();
    if (!widget)
        return;
    g_signal_connect_data(widget, "event", G_CALLBACK(takeCloseRequest),
                          new CloseRequest{window, std::move(request)}, freeCloseRequest, GConnectFlags(0));
}
