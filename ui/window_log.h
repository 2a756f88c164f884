#pragma once

#include <string>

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

    /// The pane shows the first kShownReplyBytes of a long reply, then a
    /// line with its whole size: laying out a line of a megabyte would hold
    /// the window for minutes. The console and the run log get it whole.
    void appendReply(const std::string& reply) override {
        if (reply.size() <= kShownReplyBytes) {
            append(reply);
            return;
        }
        append(reply.substr(0, kShownReplyBytes) + narrowFromUtf8("…\n(ответ блока длиной ") +
               std::to_string(reply.size()) + narrowFromUtf8(" байт, показаны первые ") +
               std::to_string(kShownReplyBytes) + narrowFromUtf8(" байт)"));
    }

    static constexpr size_t kShownReplyBytes = kLongReplyBytes;

private:
    wxTextCtrl* pane_;
};
