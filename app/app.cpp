#include "app/app.h"

#include "app/headless.h"
#include "ui/main_frame.h"

bool App::OnInit() {
    removeStaleSaveFiles();
    auto* frame = new MainFrame(wxS("CaldrisSync"));
    frame->SetSize(800, 600);
    frame->Centre();
    frame->Show();
    if (argc <= 1)
        return true;
    frame->runUnattended();
    return false;
}
