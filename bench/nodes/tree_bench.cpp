// Timed harness on real windows (needs a display, e.g. xvfb-run): the main
// window with a node store of 20,000 units in 500 groups. Reports the time to
// build the tree's rows and the process's peak memory; then the rows of one
// group of 1,000 and of 5,000 units, which a unit added or deleted builds
// again. Target: a group of 5,000 units within 0.5 s.
#include <chrono>
#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/init.h>

#include "base/log_sink.h"
#include "base/paths.h"
#include "bench/nodes/map_generator.h"
#include "nodes/map_import.h"
#include "tests/support/temp_folder.h"
#include "ui/main_frame.h"

namespace {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void pump() {
    for (int i = 0; i < 20; ++i)
        wxTheApp->Yield(true);
}

// Imports a generated map into the data folder, in a child process, so that
// its memory does not count here.
void importGenerated(TempAppFolder& folder, int groups, int units) {
    const pid_t child = fork();
    if (child == 0) {
        writeFileBytes(folder.file("map.ini"), generateMap(groups, units));
        StringLogSink log;
        importMapFile(wxString::FromUTF8(folder.file("map.ini")), log);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
    TempAppFolder folder;
    importGenerated(folder, 500, 20000);

    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "needs a display (run under xvfb-run)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    auto start = std::chrono::steady_clock::now();
    auto* frame = new MainFrame(wxS("CaldrisSync"));
    const double construct = msSince(start);
    frame->SetSize(800, 600);
    frame->Centre();
    frame->Show();
    start = std::chrono::steady_clock::now();
    pump();
    const double shown = msSince(start);

    size_t units = 0;
    for (const GroupParams& group : frame->nodeTree->groups)
        units += group.nodes.size();
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        start = std::chrono::steady_clock::now();
        frame->nodeTree->rebuildTree();
        best = std::min(best, msSince(start));
    }
    start = std::chrono::steady_clock::now();
    frame->nodeTree->loadNodes();
    const double load = msSince(start);
    pump();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("units in the tree:                   %zu in %zu groups\n", units,
                frame->nodeTree->groups.size());
    std::printf("main window with the store (ctor):   %.1f ms\n", construct);
    std::printf("first show and event handling:       %.1f ms\n", shown);
    std::printf("rebuildTree (rows only), best of 3:  %.1f ms\n", best);
    std::printf("loadNodes (read store + rows):       %.1f ms\n", load);
    std::printf("peak memory (max RSS):               %.1f MB\n", usage.ru_maxrss / 1024.0);

    bool ok = true;
    for (const int inOneGroup : {1000, 5000}) {
        importGenerated(folder, 1, inOneGroup);
        frame->nodeTree->loadNodes();
        pump();
        double rows = 1e9;
        for (int i = 0; i < 3; ++i) {
            start = std::chrono::steady_clock::now();
            frame->nodeTree->rebuildTree();
            rows = std::min(rows, msSince(start));
        }
        std::printf("rebuildTree, %d units in one group:  %.1f ms\n", inOneGroup, rows);
        ok = ok && (inOneGroup < 5000 || rows <= 500);
    }
    std::printf("%s\n", ok ? "target met" : "target missed: a group of 5,000 units took over 0.5 s");
    frame->Destroy();
    pump();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return ok ? 0 : 1;
}
