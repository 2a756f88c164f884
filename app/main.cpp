#include <wx/app.h>

#include "app/app.h"
#include "app/desktop.h"
#include "app/headless.h"

wxIMPLEMENT_APP_NO_MAIN(App);

int main(int argc, char** argv) {
    // Started with an argument (the scheduled start) where no window can open:
    // the same run, on the console.
    if (argc > 1 && !desktopAvailable())
        return runHeadless(argc, argv);
    return wxEntry(argc, argv);
}
