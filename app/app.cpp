#include "app/app.h"

#include "app/headless.h"
#include "ui/main_frame.h"
#include "ui/russian_labels.h"

bool App::OnInit() {
    useRussianLabels();
    removeStaleSaveFiles();
    auto* frame = new MainFrame(wxS("CaldrisSync"));
    frame->SetSize(800, 600);
    frame->Centre();
    frame->Show();
    if (argc <= 1) {
        frame->showStartHint();
        return true;
    }
    frame->runUnattended();
    return false;
}
