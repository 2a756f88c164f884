#pragma once

// What a person sees of a window's layout: every control shows its whole
// text, and nothing touches the window's edges.

#include <string>
#include <vector>

class wxWindow;

/// The controls of the top-level `window` that do not show all they hold:
/// a label, a button or an entry smaller than its text (or than the size
/// the toolkit asks for it), a control reaching past the window's content
/// area or closer than `border` pixels to its edges. One line each, naming
/// the control with its label and sizes; empty when all fits.
std::vector<std::string> layoutFaults(wxWindow* window, int border);
