#include <wx/app.h>

#include "app/app.h"

wxIMPLEMENT_APP_NO_MAIN(App);

int main(int argc, char** argv) {
    return wxEntry(argc, argv);
}
