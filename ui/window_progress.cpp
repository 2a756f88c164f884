#include "ui/window_progress.h"

#include "base/narrow_text.h"

void WindowProgress::open(const std::string& title, const std::string& message, int maximum) {
    dialog_ = std::make_unique<wxGenericProgressDialog>(fromNarrow(title), fromNarrow(message), maximum,
                                                        parent_, wxPD_CAN_ABORT);
}

bool WindowProgress::update(int value) {
    return !dialog_ || dialog_->Update(value);
}

void WindowProgress::close() {
    if (!dialog_)
        return;
    dialog_->Hide();
    dialog_.reset();
}
