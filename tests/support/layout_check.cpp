/*
 * Walks the tree of controls below a window and collects a line of text for each layout fault.
 * walk() goes down through the children and hands each to check(), which compares the control's
 * size with what its content needs and its place with the window's client area. Both append to the
 * one list that layoutFaults() returns.
 */
#include "tests/support/layout_check.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/control.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/window.h>

namespace {

// Gives for example: wxButton "Отмена" 80x30.
std::string describe(wxWindow* control) {
    const wxSize size = control->GetSize();
    return wxString(control->GetClassInfo()->GetClassName()).utf8_string() + " \"" +
           control->GetLabel().utf8_string() + "\" " + std::to_string(size.x) + "x" + std::to_string(size.y);
}

// Can add two faults for one control, one for its size and one for its place. Hidden controls add
// none.
void check(wxWindow* top, wxWindow* control, int border, std::vector<std::string>& faults) {
    if (!control->IsShown())
        return;
    const wxSize size = control->GetSize();
    // What the control shows: its text in its font, and for a control the
    // toolkit draws around its text, the size the toolkit asks for it.
    wxSize needed;
    if (dynamic_cast<wxStaticText*>(control) || dynamic_cast<wxButton*>(control) ||
        dynamic_cast<wxCheckBox*>(control)) {
        // The & that marks a shortcut letter is not drawn, so it must not count towards the width.
        needed = control->GetTextExtent(wxControl::RemoveMnemonics(control->GetLabel()));
    }
    // IncTo() takes the larger value in each direction: a text of 60x17 and a best size of 80x15
    // need 80x17. A control of any other kind keeps 0x0 and is checked only for its place.
    if (dynamic_cast<wxButton*>(control) || dynamic_cast<wxCheckBox*>(control) ||
        dynamic_cast<wxTextCtrl*>(control) || dynamic_cast<wxSpinCtrl*>(control) ||
        dynamic_cast<wxTimePickerCtrl*>(control))
        needed.IncTo(control->GetBestSize());
    if (size.x < needed.x || size.y < needed.y)
        faults.push_back(describe(control) + " shows less than its " + std::to_string(needed.x) + "x" +
                         std::to_string(needed.y));
    // Where it stands in the window's content area.
    wxRect area(top->GetClientSize());
    // Goes through screen coordinates because a nested control's own position is relative to its
    // parent, not to top.
    const wxRect rect(top->ScreenToClient(control->GetScreenPosition()), size);
    // Deflate() shrinks area itself, so the message gives the reduced size: a 300x200 client area
    // with a border of 5 is reported as 290x190.
    if (!area.Deflate(border).Contains(rect))
        faults.push_back(describe(control) + " at " + std::to_string(rect.x) + "," + std::to_string(rect.y) +
                         " is not " + std::to_string(border) + " px inside the content area " +
                         std::to_string(area.width) + "x" + std::to_string(area.height));
}

void walk(wxWindow* top, wxWindow* parent, int border, std::vector<std::string>& faults) {
    for (wxWindow* child : parent->GetChildren()) {
        // A dialog or frame owned by this window is also among its children, but has a layout of
        // its own.
        if (child->IsTopLevel())
            continue;
        check(top, child, border, faults);
        // A composite control's own parts are its business.
        if (!dynamic_cast<wxSpinCtrl*>(child) && !dynamic_cast<wxTimePickerCtrl*>(child))
            walk(top, child, border, faults);
    }
}

} // namespace

// The window itself is not checked, only what it contains.
std::vector<std::string> layoutFaults(wxWindow* window, int border) {
    std::vector<std::string> faults;
    walk(window, window, border, faults);
    return faults;
}
