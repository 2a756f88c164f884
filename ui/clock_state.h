#pragma once

// The PC clock's state in the main window: a mark beside the clock, with the
// state in words as its tooltip, so that a technician sees it before pressing
// anything; and the check Synchronize makes before it sets any unit.

#include <memory>

#include <wx/stattext.h>
#include <wx/timer.h>

#include "base/log_sink.h"
#include "unit/reference_clock.h"

/// The mark: "✔" for a synchronised clock, "!" for one that is not, "?"
/// when it is not known, "✖" for a date that cannot be right. It reads the
/// state when made and again every kRefreshMs.
class ClockStateMark final : public wxStaticText {
public:
    explicit ClockStateMark(wxWindow* parent);
    ~ClockStateMark() override;

    static constexpr int kRefreshMs = 30000;

    /// Reads the state now and shows it.
    void refresh();
    /// What the mark shows.
    const ClockCheck& shown() const { return shown_; }
    /// The timer that reads the state again.
    wxTimer& refreshTimer() { return *timer_; }

private:
    std::unique_ptr<wxTimer> timer_;
    ClockCheck shown_;
};

/// Before Synchronize sets any unit: checks the PC's clock and logs the line
/// naming its state. A date that cannot be right is said in the log and in a
/// message box, and nothing is set. A clock that is not synchronised asks
/// the user whether to set the units from it (Да/Нет, Нет by default); Нет
/// sets nothing. True when the units may be set.
bool confirmReferenceClock(wxWindow* parent, LogSink& log);
