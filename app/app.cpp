#include "app/app.h"

#include <memory>
#include <string>

#include <wx/msgdlg.h>

#include "app/headless.h"
#include "base/folder_lock.h"
#include "base/narrow_text.h"
#include "base/paths.h"
#include "ui/main_frame.h"
#include "ui/russian_labels.h"
#include "ui/window_system.h"

namespace {

wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}

bool secondWindow = false;
std::unique_ptr<FolderLock> dataFolderLock; // held while the window is open

// One window per data folder: two would each save their own unit list over
// the other's. The lock is a file in the data folder itself, so every path to
// the folder, from any account or home folder, finds it. The unattended run
// takes none: it never writes the unit list, so it runs beside a window.
// False when another window holds the folder; `unguarded` says why no lock
// could be made (the window then opens without one, and says so).
bool takeDataFolder(std::string& unguarded) {
    dataFolderLock = std::make_unique<FolderLock>();
    switch (dataFolderLock->take(dataFolder())) {
    case LockStatus::held:
        return true;
    case LockStatus::failed:
        unguarded = dataFolderLock->problem();
        return true;
    case LockStatus::heldElsewhere:
        break;
    }
    wxMessageBox(u8("CaldrisSync уже открыт с этой папкой данных:\n") + fromNarrow(dataFolder()) +
                     u8("\n\nРаботайте в открытом окне: второе окно сохраняло бы свой список "
                        "узлов поверх изменений первого."),
                 wxS("CaldrisSync"), wxOK | wxICON_INFORMATION | wxCENTRE, nullptr);
    return false;
}

// A window without the data folder's lock says so, in its log pane and in a
// message once it shows: a second window would not be stopped.
void sayUnguarded(MainFrame* frame, const std::string& problem) {
    const wxString text = u8("Папку данных не удалось закрепить за этим окном: ") + fromNarrow(problem) +
                          u8(". Второе окно CaldrisSync с этой папкой не будет остановлено — не открывайте "
                             "его: оно сохраняло бы свой список узлов поверх изменений этого окна.");
    frame->log().append(toNarrow(text + wxS("\n")));
    frame->CallAfter(
        [frame, text] { wxMessageBox(text, wxS("CaldrisSync"), wxOK | wxICON_WARNING | wxCENTRE, frame); });
}

} // namespace

bool refusedAsSecondWindow() {
    return secondWindow;
}

void releaseDataFolder() {
    dataFolderLock.reset();
}

bool App::OnInit() {
    useRussianLabels();
    std::string unguarded;
    if (argc <= 1 && !takeDataFolder(unguarded)) {
        secondWindow = true;
        return false;
    }
    removeStaleSaveFiles();
    // The scheduled start: its units are worked on from here on, while the
    // window is built and shown.
    std::unique_ptr<UnattendedUnits> units;
    if (argc > 1)
        units = std::make_unique<UnattendedUnits>();
    auto* frame = new MainFrame(wxS("CaldrisSync"), std::move(units));
    frame->SetSize(800, 600);
    frame->Centre();
    showWherePlaced(frame);
    if (argc <= 1) {
        if (!unguarded.empty())
            sayUnguarded(frame, unguarded);
        frame->showStartHint();
        return true;
    }
    frame->runUnattended();
    return false;
}
