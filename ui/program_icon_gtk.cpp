#include "ui/program_icon.h"

#include <wx/bitmap.h>
#include <wx/image.h>

// The program's icon as PNG, built in by ui/CMakeLists.txt.
extern const unsigned char kProgramIconPng[];
extern const unsigned long kProgramIconPngSize;

wxIcon programIcon() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap::NewFromPNGData(kProgramIconPng, kProgramIconPngSize));
    return icon;
}
