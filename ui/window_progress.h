#pragma once

#include <chrono>
#include <memory>

#include <wx/progdlg.h>

#include "base/progress.h"

/// A batch run's progress shown in a wxGenericProgressDialog with a Cancel
/// button over `parent` (only the parent is disabled while it is shown). The
/// dialog is drawn whole when it opens, and redrawn (taking the user's input,
/// Cancel included) when its value changes, and otherwise at most every
/// kRedrawInterval: a long run spends its time on the units.
class WindowProgress final : public ProgressSink {
public:
    explicit WindowProgress(wxWindow* parent) : parent_(parent) {}
    ~WindowProgress() override { close(); }

    static constexpr std::chrono::milliseconds kRedrawInterval{50};

    void open(const std::string& title, const std::string& message, int maximum) override;
    bool update(int value) override;
    bool poll() override;
    void close() override;

    /// The dialog while it is open (tests press its Cancel button).
    wxGenericProgressDialog* dialog() const { return dialog_.get(); }

private:
    // Shows `value` and handles pending input; remembers Cancel.
    void redraw(int value);

    wxWindow* parent_;
    std::unique_ptr<wxGenericProgressDialog> dialog_;
    int value_ = 0;
    bool cancelled_ = false;
    std::chrono::steady_clock::time_point redrawn_;
};
