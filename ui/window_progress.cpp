#include "ui/window_progress.h"

#include <thread>

#include <wx/evtloop.h>

#include "base/narrow_text.h"

void WindowProgress::open(const std::string& title, const std::string& message, int maximum) {
    dialog_ = std::make_unique<wxGenericProgressDialog>(fromNarrow(title), fromNarrow(message), maximum,
                                                        parent_, wxPD_CAN_ABORT);
    value_ = 0;
    cancelled_ = false;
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
        return true;
    value_ = value;
    if (redraws_.due(std::chrono::steady_clock::now()))
        redraw();
    else if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->YieldFor(wxEVT_CATEGORY_USER_INPUT); // a click on Cancel counts before the next unit
    // A click handled by any event loop in between counts too.
    cancelled_ = cancelled_ || dialog_->WasCancelled();
    return !cancelled_;
}

bool WindowProgress::poll() {
    return update(value_);
}

void WindowProgress::redraw() {
    const auto start = std::chrono::steady_clock::now();
    if (!dialog_->Update(value_))
        cancelled_ = true;
    redraws_.drawn(start, std::chrono::steady_clock::now());
}

void WindowProgress::close() {
    if (!dialog_)
        return;
    dialog_->Hide();
    dialog_.reset();
}
