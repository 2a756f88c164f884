/*
 * Shows the state of the PC's clock as a coloured sign and asks or tells the user about it in
 * message boxes. The mark refreshes itself once when made and then on its own timer; sign, colour
 * and tooltip all come from the one check kept in shown_, so they cannot disagree.
 */
#include "ui/clock_state.h"

#include <wx/msgdlg.h>

#include "base/narrow_text.h"

namespace {

wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}

} // namespace

ClockStateMark::ClockStateMark(wxWindow* parent)
    : wxStaticText(parent, wxID_ANY, wxS("?"), wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL),
      timer_(std::make_unique<wxTimer>(this)) {
    SetFont(GetFont().Scaled(2.0f).Bold());
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { refresh(); });
    refresh();
    timer_->Start(kRefreshMs, wxTIMER_CONTINUOUS);
}

ClockStateMark::~ClockStateMark() {
    timer_->Stop();
}

void ClockStateMark::refresh() {
    shown_ = checkClockNow();
    wxString mark = wxS("?");
    wxColour colour(0x70, 0x70, 0x70);
    // An impossible date comes first: it gets the cross even if the clock is reported as
    // synchronised.
    if (shown_.verdict == ClockVerdict::impossible) {
        mark = u8("✖");
        colour = wxColour(0xC0, 0x00, 0x00);
    } else if (shown_.clock.sync == ClockSync::synchronised) {
        mark = u8("✔");
        colour = wxColour(0x00, 0x80, 0x00);
    } else if (shown_.clock.sync == ClockSync::notSynchronised) {
        mark = wxS("!");
        colour = wxColour(0xC0, 0x60, 0x00);
    }
    const wxString tip = fromNarrow(clockStateText(shown_));
    // Label and tooltip are set only when they change, so the regular refresh does not disturb the
    // layout or a tooltip being read.
    if (GetLabel() != mark)
        SetLabel(mark);
    SetForegroundColour(colour);
    if (GetToolTipText() != tip)
        SetToolTip(tip);
    // Read by screen readers as the control's name.
    SetName(tip);
}

bool confirmUnsyncedClock(wxWindow* parent) {
    wxMessageDialog question(parent, fromNarrow(clockQuestion()), u8("Внимание!"),
                             wxYES_NO | wxNO_DEFAULT | wxICON_WARNING | wxCENTRE);
    return question.ShowModal() == wxID_YES;
}

void showClockRefusal(wxWindow* parent, const std::string& refusal) {
    wxMessageBox(fromNarrow(refusal), u8("Внимание!"), wxOK | wxICON_WARNING | wxCENTRE, parent);
}
