#pragma once

#include <chrono>
#include <memory>

#include <wx/progdlg.h>

#include "base/progress.h"

/// A batch run's progress shown in a wxGenericProgressDialog with a Cancel
/// button over `parent` (only the parent is disabled while it is shown). The
/// dialog is drawn whole when it opens, then redrawn with the latest value at
/// most every kRedrawInterval: a long run spends its time on the units, not
/// on the dialog. The user's input (Cancel) is taken at every update, so a
/// click made while a unit was contacted stops the run before the next.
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
    // Shows value_ and handles pending input; remembers Cancel.
    void redraw();

    wxWindow* parent_;
    std::unique_ptr<wxGenericProgressDialog> dialog_;
    int value_ = 0; ///< the latest value asked for
    bool cancelled_ = false;
    std::chrono::steady_clock::time_point redrawn_;
};
