#include "ui/window_progress.h"

#include <algorithm>
#include <thread>

#include <wx/evtloop.h>
#include <wx/gauge.h>

#include "base/narrow_text.h"

void WindowProgress::open(const std::string& title, const std::string& message, int maximum) {
    // The bar's maximum is the number of units; an empty run shows an empty bar.
    message_ = fromNarrow(message);
    dialog_ = std::make_unique<wxGenericProgressDialog>(fromNarrow(title), message_, std::max(maximum, 1),
                                                        parent_, wxPD_CAN_ABORT);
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
    else if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        // A click on Cancel, and the window manager's close (a UI event), count
        // before the next unit.
        loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
    // A click handled by any event loop in between counts too.
    cancelled_ = cancelled_ || dialog_->WasCancelled();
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

void WindowProgress::redraw() {
    const auto start = std::chrono::steady_clock::now();
    if (!show())
        cancelled_ = true;
    redraws_.drawn(start, std::chrono::steady_clock::now());
}

bool WindowProgress::show() {
    // At its maximum the dialog would stop and wait for the user to close it,
    // so it is given one less, and the bar is filled by hand.
    const int range = dialog_->GetRange();
    const bool goOn = dialog_->Update(std::min(value_, range - 1), message_);
    if (value_ >= range)
        for (wxWindow* child : dialog_->GetChildren())
            if (auto* bar = dynamic_cast<wxGauge*>(child))
                bar->SetValue(range);
    return goOn;
}

void WindowProgress::close() {
    if (!dialog_)
        return;
    dialog_->Hide();
    dialog_.reset();
}
