#include "app/headless.h"

#include <cstdio>

#include <wx/app.h>
#include <wx/init.h>

#include "app/console.h"
#include "base/file_replace.h"
#include "base/narrow_text.h"
#include "base/paths.h"
#include "schedule/scheduled_run.h"
#include "schedule/start_task.h"

namespace {

/// Log text on standard output as UTF-8, control bytes shown escaped (a
/// unit's reply or a name must not drive the terminal). Written with the C
/// stream, so it stays apart from std::cout, which the run redirects into
/// this sink. A closed output (a reader that went away) loses the text and
/// nothing else.
class ConsoleLogSink final : public LogSink {
public:
    void append(const std::string& text) override {
        const std::string utf8 = narrowToUtf8(escapeControls(text));
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        std::fflush(stdout);
    }
};

wxAppConsole* createConsoleApp() {
    return new wxAppConsole;
}

} // namespace

void removeStaleSaveFiles() {
    removeStaleTempFiles(dataFolder(), {"data.ini", "config.ini"}, {"temp.ini"});
}

int runHeadless(int argc, char** argv) {
    // A reader of the output that has gone must not end the run: every unit
    // is still synchronised and the run log written.
    ignoreClosedOutput();
    // The program registers its window application; without a display only the
    // console application may start.
    wxAppConsole::SetInitializerFunction(&createConsoleApp);
    const wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        std::fputs("wxWidgets could not be initialised\n", stderr);
        return -1;
    }
    removeStaleSaveFiles();
    ConsoleLogSink console;
    NullProgress progress;
    runScheduledSynchronisation(console, progress);
    return -1;
}

int removeOwnTask() {
    wxAppConsole::SetInitializerFunction(&createConsoleApp);
    const wxInitializer init;
    if (!init.IsOk()) {
        std::fputs("wxWidgets could not be initialised\n", stderr);
        return 1;
    }
    std::wstring other;
    switch (removeOwnStartTask(&other)) {
    case TaskRemoval::removed:
        writeConsoleText("Задача «Set Time» удалена.\n");
        return 0;
    case TaskRemoval::none:
        writeConsoleText("Задачи «Set Time» нет.\n");
        return 0;
    case TaskRemoval::otherProgram:
        writeConsoleText("Задача «Set Time» запускает другую программу (" +
                         escapeControls(wxString(other).utf8_string()) + ") и оставлена.\n");
        return 0;
    case TaskRemoval::unknownProgram:
        writeConsoleText("Задача «Set Time» оставлена: не удалось узнать, какую программу она запускает.\n");
        return 1;
    case TaskRemoval::failed:
        break;
    }
    writeConsoleText("Задачу «Set Time» удалить не удалось: планировщик недоступен или отказал.\n");
    return 1;
}
