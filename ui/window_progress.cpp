#include "ui/window_progress.h"

#include <algorithm>
#include <thread>

#include <wx/gauge.h>
#include <wx/stattext.h>

#include "base/narrow_text.h"
#include "ui/window_system.h"

void WindowProgress::open(const std::string& title, const std::string& message, int maximum) {
    // The bar's maximum is the number of units; an empty run shows an empty bar.
    message_ = fromNarrow(message);
    dialog_ = std::make_unique<wxGenericProgressDialog>(fromNarrow(title), message_, std::max(maximum, 1),
                                                        parent_, wxPD_CAN_ABORT);
    // Its bar and its message (the only text it shows) are set here: see show().
    bar_ = nullptr;
    messageText_ = nullptr;
    for (wxWindow* child : dialog_->GetChildren()) {
        if (!bar_)
            bar_ = dynamic_cast<wxGauge*>(child);
        if (!messageText_)
            messageText_ = dynamic_cast<wxStaticText*>(child);
    }
    value_ = 0;
    // The dialog is shown, but the display draws it only once it has been
    // mapped and exposed, which takes some turns of the event loop: before
    // the first unit blocks this thread for up to seconds, let those turns
    // happen until it has been drawn (bounded, should the display never say).
    bool drawn = false;
    const auto onPaint = [&drawn](wxPaintEvent& event) {
        drawn = true;
        event.Skip();
    };
    dialog_->Bind(wxEVT_PAINT, onPaint);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!drawn && std::chrono::steady_clock::now() < end) {
        redraw();
        if (!drawn)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    dialog_->Unbind(wxEVT_PAINT, onPaint);
    redraw(); // the controls are drawn after the dialog's own background
}

bool WindowProgress::update(int value) {
    if (!dialog_)
        return !cancelled_;
    value_ = value;
    if (redraws_.due(std::chrono::steady_clock::now()))
        redraw();
    else if (windowEventsPending())
        // A click on Cancel, and the window manager's close, count before
        // the next unit.
        handleWindowEventsNow();
    // A click handled by any event loop in between counts too.
    takeClick();
    return !cancelled_;
}

bool WindowProgress::poll() {
    return update(value_);
}

void WindowProgress::describe(const std::string& message) {
    message_ = fromNarrow(message);
    // The first unit is named at once, before it holds the thread; later
    // ones with the next redraw.
    if (dialog_ && !described_)
        redraw();
    described_ = true;
}

void WindowProgress::cancel() {
    if (cancelled_)
        return;
    cancelled_ = true;
    if (onCancel_)
        onCancel_();
}

void WindowProgress::takeClick() {
    if (dialog_ && dialog_->WasCancelled())
        cancel();
}

void WindowProgress::redraw() {
    const auto start = std::chrono::steady_clock::now();
    show();
    redraws_.drawn(start, std::chrono::steady_clock::now());
}

void WindowProgress::show() {
    // The dialog's own Update() turns the event loop until it is idle, which
    // lays out all the text the log pane received, and at its maximum waits
    // for the user to close the dialog: the bar and the message are set
    // here, and the window system draws them.
    if (bar_)
        bar_->SetValue(std::min(value_, bar_->GetRange()));
    if (messageText_ && messageText_->GetLabel() != message_) {
        // A longer message widens the dialog, as the dialog's Update() does.
        const int width = messageText_->GetSize().x;
        messageText_->SetLabel(message_);
        if (messageText_->GetSize().x > width)
            dialog_->Fit();
    }
    handleWindowEventsNow();
    takeClick();
}

void WindowProgress::close() {
    if (!dialog_)
        return;
    dialog_->Hide();
    dialog_.reset();
}
