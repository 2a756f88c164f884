// Timed harness on a real window (needs a display, e.g. xvfb-run): the
// synchronisation of 1,000 reachable simulated units with the main window's
// log pane and progress dialog, against the same run with a log in memory and
// no dialog, as the run without a display makes it, with units answering at
// once (loopback) and after a millisecond (as on a network). Target: the
// window run takes at most 1.3 x the other, one unit at a time and in fleet
// mode.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include <sys/resource.h>

#include <wx/app.h>
#include <wx/init.h>

#include "base/log_sink.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/support/sim_unit.h"
#include "ui/main_frame.h"
#include "ui/window_progress.h"
#include "unit/batch.h"

namespace {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

double secondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    TempAppFolder folder;
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "needs a display (run under xvfb-run)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    auto* frame = new MainFrame(wxS("CaldrisSync"));
    frame->SetSize(800, 600);
    frame->Centre();
    frame->Show();
    for (int i = 0; i < 20; ++i)
        wxTheApp->Yield(true);

    constexpr int kUnits = 1000;
    sim::SimUnits units(kUnits, false);
    const NodeList list{units.group("Bench")};
    bool ok = true;
    // Units on loopback answer at once; units on a network take a
    // millisecond or more for each request.
    for (const int delayMs : {0, 1}) {
        for (int unit = 0; unit < kUnits; ++unit)
            units.setBehaviour(unit, "", {std::nullopt, std::nullopt, delayMs, false});
        const int rounds = delayMs == 0 ? 5 : 3;
        std::printf("synchronisation of %d reachable units answering after %d ms (median of %d runs):\n",
                    kUnits, delayMs, rounds);
        for (const int parallel : {1, 32}) {
            std::vector<double> window, plain;
            for (int round = 0; round < rounds; ++round) {
                plain.push_back(secondsOf([&] {
                    StringLogSink log;
                    NullProgress progress;
                    RunResult counters;
                    counters = syncNodes(list, log, progress, parallel);
                }));
                frame->logText->Clear();
                window.push_back(secondsOf([&] {
                    WindowProgress progress(frame);
                    RunResult counters;
                    counters = syncNodes(list, frame->log(), progress, parallel);
                }));
            }
            const double w = median(window), p = median(plain);
            std::printf(
                "  %-16s without the window %.3f s, in the window %.3f s: ratio %.2f (target <= 1.3)\n",
                parallel == 1 ? "one at a time:" : "fleet mode (32):", p, w, w / p);
            ok = ok && w / p <= 1.3;
        }
    }
    frame->Destroy();
    wxEntryCleanup();
    std::printf("%s\n", ok ? "all targets met" : "a target was missed");
    return ok ? 0 : 1;
}
