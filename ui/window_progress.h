#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include <wx/progdlg.h>

#include "base/progress.h"

class wxGauge;
class wxStaticText;

/// When a progress display is drawn again: never sooner than kInterval
/// after the last drawing (ten times a second is enough for a bar), nor
/// sooner than ten times what that drawing cost (a busy display), so a run
/// spends at most about a tenth of its time drawing.
class RedrawPolicy {
public:
    static constexpr std::chrono::milliseconds kInterval{100};
    static constexpr int kCostFactor = 10;

    bool due(std::chrono::steady_clock::time_point now) const { return now >= next_; }
    /// A drawing ran from `start` to `end`.
    void drawn(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
        next_ = end + std::max<std::chrono::steady_clock::duration>(kInterval, kCostFactor * (end - start));
    }

private:
    std::chrono::steady_clock::time_point next_;
};

/// A batch run's progress shown in a wxGenericProgressDialog with a Cancel
/// button over `parent` (only the parent is disabled while it is shown). The
/// bar runs from 0 to the number of units, and the message names the unit
/// under way ("3 из 13: ..."). The dialog is drawn whole when it opens, then
/// redrawn with the latest value and message when RedrawPolicy says: a long
/// run spends its time on the units, not on the dialog. A redraw draws what
/// changed on screen, the log pane's new lines too; the toolkit lays out the
/// rest of the pane's text once the run is over. The user's input (Cancel)
/// is taken at every update where the window system holds some, so a click
/// made while a unit was contacted stops the run before the next.
class WindowProgress final : public ProgressSink {
public:
    explicit WindowProgress(wxWindow* parent) : parent_(parent) {}
    ~WindowProgress() override { close(); }

    void open(const std::string& title, const std::string& message, int maximum) override;
    bool update(int value) override;
    bool poll() override;
    void describe(const std::string& message) override;
    void close() override;

    /// Ends the run as a click on Cancel does (closing the main window asks
    /// it); before the run it ends it before its first unit is finished.
    void cancel();

    /// Called once, as soon as Cancel is clicked or cancel() is called: a
    /// run on another thread learns of it at once, even while this thread
    /// is still busy drawing.
    void onCancel(std::function<void()> then) { onCancel_ = std::move(then); }

    /// The dialog while it is open (tests press its Cancel button).
    wxGenericProgressDialog* dialog() const { return dialog_.get(); }

private:
    // Shows the latest value and message and handles pending input;
    // remembers Cancel.
    void redraw();
    // Puts value_ and message_ on the dialog and takes pending input.
    void show();
    // Notes a click on Cancel that the dialog received.
    void takeClick();

    wxWindow* parent_;
    std::unique_ptr<wxGenericProgressDialog> dialog_;
    wxGauge* bar_ = nullptr;              // the dialog's
    wxStaticText* messageText_ = nullptr; // the dialog's
    int value_ = 0;                       ///< the latest value asked for: units finished
    wxString message_;
    bool described_ = false;
    bool cancelled_ = false;
    RedrawPolicy redraws_;
    std::function<void()> onCancel_;
};
