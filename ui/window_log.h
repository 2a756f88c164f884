#pragma once

#include <wx/textctrl.h>

#include "app/log_sink.h"
#include "app/narrow_text.h"

/// The log pane as a log sink: narrow text is converted and appended.
class WindowLogSink final : public LogSink {
public:
    explicit WindowLogSink(wxTextCtrl* pane) : pane_(pane) {}
    void append(const std::string& text) override { pane_->AppendText(fromNarrow(text)); }

private:
    wxTextCtrl* pane_;
};
