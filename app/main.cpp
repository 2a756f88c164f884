#include <string>

#include <wx/app.h>

#include "app/app.h"
#include "app/command_line.h"
#include "app/console.h"
#include "app/desktop.h"
#include "app/headless.h"

wxIMPLEMENT_APP_NO_MAIN(App);

namespace {

/// The answer to --help or --version on standard output: exit status 0, or
/// kUnwrittenExitStatus, said on standard error, when it could not be written.
int answer(const std::string& text) {
    if (writeConsoleText(text))
        return 0;
    writeConsoleText(unwrittenAnswerText(), true);
    return kUnwrittenExitStatus;
}

} // namespace

int main(int argc, char** argv) {
    std::string refused;
    switch (startMode(argc, argv, &refused)) {
    case StartMode::help:
        return answer(usageText());
    case StartMode::version:
        return answer(versionText());
    case StartMode::refused:
        writeConsoleText(refusedOptionText(refused), true);
        return kRefusedExitStatus;
    case StartMode::removeTask:
        return removeOwnTask();
    case StartMode::unattended:
        // Started with an argument (the scheduled start) where no window can
        // open: the same run, on the console.
        if (!desktopAvailable())
            return runHeadless(argc, argv);
        break;
    case StartMode::window:
        if (!desktopAvailable()) {
            writeConsoleText(noDesktopText(), true);
            return 1;
        }
        break;
    }
    const int status = wxEntry(argc, argv);
    releaseDataFolder();
    return refusedAsSecondWindow() ? kSecondWindowExitStatus : status;
}
