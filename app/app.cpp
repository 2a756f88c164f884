#include "app/app.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>

#include "app/headless.h"
#include "base/narrow_text.h"
#include "base/paths.h"
#include "ui/main_frame.h"
#include "ui/russian_labels.h"
#include "ui/window_system.h"

namespace {

bool secondWindow = false;
std::unique_ptr<wxSingleInstanceChecker> dataFolderLock; // held while the window is open

// The data folder as the system finds it, links and "." resolved, so that
// every path to it names the same lock.
std::string dataFolderKey() {
    std::error_code error;
    const std::filesystem::path folder(osPath(dataFolder()));
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
    return (error ? folder : canonical).string();
}

// One window per data folder: two would each save their own unit list over
// the other's. The name of the lock (a file in the home folder on Linux, a
// named mutex on Windows) is taken from the folder's path. The unattended run
// takes none: it never writes the unit list, so it runs beside a window.
bool takeDataFolder() {
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const unsigned char c : dataFolderKey()) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[40];
    std::snprintf(name, sizeof name, ".caldrissync-%016llx", static_cast<unsigned long long>(hash));
    auto& lock = dataFolderLock;
    lock = std::make_unique<wxSingleInstanceChecker>();
    {
        // A lock that cannot be made (a home folder without write access) is
        // no reason to refuse the start.
        const wxLogNull quiet;
        if (!lock->Create(wxString::FromAscii(name)) || !lock->IsAnotherRunning())
            return true;
    }
    wxMessageBox(wxString::FromUTF8("CaldrisSync уже открыт с этой папкой данных:\n") +
                     fromNarrow(dataFolder()) +
                     wxString::FromUTF8("\n\nРаботайте в открытом окне: второе окно сохраняло бы свой список "
                                        "узлов поверх изменений первого."),
                 wxS("CaldrisSync"), wxOK | wxICON_INFORMATION | wxCENTRE, nullptr);
    return false;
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
    if (argc <= 1 && !takeDataFolder()) {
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
        frame->showStartHint();
        return true;
    }
    frame->runUnattended();
    return false;
}
