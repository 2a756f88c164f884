#pragma once

// The PC clock's state in the main window: a mark beside the clock, with the
// state in words as its tooltip, so that a technician sees it before pressing
// anything; and the check Synchronize makes before it sets any unit.

#include <memory>
#include <string>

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

/// Asks whether Synchronize is to set the units from a PC clock that is not
/// synchronised (Да/Нет, Нет by default); true for Да.
bool confirmUnsyncedClock(wxWindow* parent);

/// Says in a message box why Synchronize set no unit (a date of the PC's
/// clock that cannot be right; narrow text).
void showClockRefusal(wxWindow* parent, const std::string& refusal);
