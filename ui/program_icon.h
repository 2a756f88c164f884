#pragma once

#include <wx/icon.h>

/// The program's icon for its windows (ui/program_icon_<toolkit>.cpp).
wxIcon programIcon();
