#pragma once

#include <chrono>
#include <string>

#include <wx/textctrl.h>

#include "base/log_sink.h"
#include "base/narrow_text.h"
#include "ui/window_progress.h"

/// The log pane as a log sink: narrow text is converted and appended. While
/// a run is under way (hold() .. flush()) the text is held and put into the
/// pane in batches, when RedrawPolicy says or once kHeldBytes are held: the
/// pane lays out and scrolls at each append, which costs more than a unit
/// answering at once. Outside a run every piece shows at once.
class WindowLogSink final : public LogSink {
public:
    explicit WindowLogSink(wxTextCtrl* pane) : pane_(pane) {}
    void append(const std::string& text) override {
        held_ += text;
        if (!holding_ || held_.size() >= kHeldBytes || shows_.due(std::chrono::steady_clock::now()))
            show();
    }
    void hold() override { holding_ = true; }
    void flush() override {
        holding_ = false;
        show();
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
    static constexpr size_t kHeldBytes = 64 * 1024;

private:
    void show() {
        if (held_.empty())
            return;
        const auto start = std::chrono::steady_clock::now();
        // The native control ends its text at a zero byte; a unit's reply
        // may hold one, and the rest of it must still show.
        wxString wide = fromNarrow(held_);
        held_.clear();
        wide.Replace(wxString(wxUniChar(0)), wxString(wxUniChar(0xFFFD)));
        pane_->AppendText(wide);
        shows_.drawn(start, std::chrono::steady_clock::now());
    }

    wxTextCtrl* pane_;
    std::string held_;
    bool holding_ = false;
    RedrawPolicy shows_;
};
