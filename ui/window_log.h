#pragma once

#include <wx/textctrl.h>

#include "base/log_sink.h"
#include "base/narrow_text.h"

/// The log pane as a log sink: narrow text is converted and appended.
class WindowLogSink final : public LogSink {
public:
    explicit WindowLogSink(wxTextCtrl* pane) : pane_(pane) {}
    void append(const std::string& text) override {
        // The native control ends its text at a zero byte; a unit's reply
        // may hold one, and the rest of it must still show.
        wxString wide = fromNarrow(text);
        wide.Replace(wxString(wxUniChar(0)), wxString(wxUniChar(0xFFFD)));
        pane_->AppendText(wide);
    }

private:
    wxTextCtrl* pane_;
};
