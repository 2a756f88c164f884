#include "ui/window_system.h"

#include <memory>
#include <utility>
#include <vector>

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

// One turn of the default main context that dispatches the ready sources of
// priority `most` or more urgent, and no other; false when none was ready.
// (The context's own check goes on to a less urgent source when none of
// those is ready: the turn ends before it then.)
bool dispatchUpTo(GMainContext* context, gint most) {
    gint priority = 0;
    const bool ready = g_main_context_prepare(context, &priority);
    std::vector<GPollFD> fds(16);
    gint timeout = 0;
    gint count = 0;
    while ((count = g_main_context_query(context, most, &timeout, fds.data(),
                                         static_cast<gint>(fds.size()))) > static_cast<gint>(fds.size()))
        fds.resize(static_cast<size_t>(count));
    if (count > 0)
        g_poll(fds.data(), static_cast<guint>(count), 0);
    bool urgent = ready && priority <= most;
    for (gint i = 0; i < count && !urgent; ++i)
        urgent = (fds[static_cast<size_t>(i)].revents & fds[static_cast<size_t>(i)].events) != 0;
    if (!urgent || !g_main_context_check(context, most, fds.data(), count))
        return false;
    g_main_context_dispatch(context);
    return true;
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

bool windowEventsPending() {
    // GDK's own queue, then what the display connection has received: any
    // event counts, the close request and the pointer's crossings too.
    return gdk_events_pending() != FALSE;
}

void handleWindowEventsNow() {
    // Events, resizing and drawing come before GDK_PRIORITY_REDRAW; the
    // validation of off-screen text and tree rows, and wxWidgets' idle
    // handling, after it. Bounded, should a source be ready at every turn.
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context))
        return;
    for (int turn = 0; turn < 1000 && dispatchUpTo(context, GDK_PRIORITY_REDRAW); ++turn) {
    }
    g_main_context_release(context);
}
