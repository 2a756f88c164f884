#include "ui/program_icon.h"

wxIcon programIcon() {
    return wxIcon(wxS("AAAA_CALDRISSYNC")); // the program's icon resource (app/caldrissync.rc)
}
