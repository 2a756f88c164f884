#include "app/headless.h"

#include <cstdio>

#include <wx/app.h>
#include <wx/init.h>

#include "base/narrow_text.h"
#include "nodes/node_store.h"
#include "schedule/settings.h"
#include "unit/fleet.h"
#include "unit/unattended_run.h"

namespace {

/// Log text on standard output as UTF-8. Written with the C stream, so it
/// stays apart from std::cout, which the run redirects into this sink.
class ConsoleLogSink final : public LogSink {
public:
    void append(const std::string& text) override {
        const std::string utf8 = narrowToUtf8(text);
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        std::fflush(stdout);
    }
};

wxAppConsole* createConsoleApp() {
    return new wxAppConsole;
}

} // namespace

int runHeadless(int argc, char** argv) {
    // The program registers its window application; without a display only the
    // console application may start.
    wxAppConsole::SetInitializerFunction(&createConsoleApp);
    const wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        std::fputs("wxWidgets could not be initialised\n", stderr);
        return -1;
    }
    ConsoleLogSink console;
    NullProgress progress;
    std::string parallel;
    readSetting(kParallelKey, parallel);
    const SyncCounters counters = synchroniseUnattended(readNodeStore(), console, progress, parallel);
    console.append(syncSummaryText(counters.total, counters.succeeded) + "\n");
    return -1;
}
