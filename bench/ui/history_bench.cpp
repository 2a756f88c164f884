// Timed harness of the clock history (needs a display, e.g. xvfb-run):
//
// 1. A synchronisation of 1,000 reachable simulated units without the
//    history, against the same batch that then appends its events, and
//    against the whole synchronisation every caller runs (synchroniseUnits:
//    the history read while the units are set, its events appended, the
//    flagged units counted), with an empty history and with a full one
//    (32 MiB in history.1.csv and up to 32 MiB in history.csv). Interleaved
//    rounds, median of each. Target: within 5 % of the run without the
//    history.
// 2. The window "Состояние часов" for 20,000 units with a full 32 MiB
//    history (and a full older file beside it): from the menu command to
//    the window shown. Target: within 1 s. The history is read streaming:
//    the process's peak memory grows by far less than the files' size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <wx/app.h>
#include <wx/init.h>

#include "base/log_sink.h"
#include "base/paths.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/support/sim_unit.h"
#include "ui/main_frame.h"
#include "unit/batch.h"
#include "unit/clock_history.h"
#include "unit/pc_clock.h"
#include "unit/unattended_run.h"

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

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// A history of `bytes` bytes for the units of `list`: set, then a check
/// an hour later, unit after unit, day after day.
std::string fullHistory(const NodeList& list, long long bytes) {
    std::string text = historyHeader();
    long long day = pcClockSeconds() - 400 * 86400LL;
    for (;;) {
        for (const GroupParams& group : list)
            for (const NodeParams& node : group.nodes) {
                HistoryEvent set;
                set.time = day;
                set.kind = HistoryKind::set;
                set.group = group.name;
                set.name = node.name;
                set.ip = node.ip;
                set.outcome = UnitOutcome::timeSet;
                set.pcTime = day;
                HistoryEvent check = set;
                check.kind = HistoryKind::check;
                check.outcome = UnitOutcome::checked;
                check.time = day + 3600;
                check.pcTime = day + 3600;
                check.unitTime = day + 3600 - (node.name.size() % 7);
                const std::string lines = historyLine(set) + historyLine(check);
                if (static_cast<long long>(text.size() + lines.size()) > bytes)
                    return text;
                text += lines;
            }
        day += 86400;
    }
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

bool runPart(bool fullHistoryFiles) {
    constexpr int kUnits = 1000;
    sim::SimUnits units(kUnits, false);
    const NodeList list{units.group("Bench")};
    const std::string history = dataFolder() + "/" + kHistoryName;
    const std::string older = dataFolder() + "/" + kHistoryOldName;
    std::remove(history.c_str());
    std::remove(older.c_str());
    if (fullHistoryFiles) {
        const std::string full = fullHistory(list, kHistoryLimit - 2 * 200 * kUnits);
        writeFile(older, full);
        writeFile(history, full);
    }
    constexpr int kRounds = 9;
    std::vector<double> plain, appended, unattended;
    for (int round = 0; round < kRounds; ++round) {
        plain.push_back(secondsOf([&] {
            StringLogSink log;
            NullProgress progress;
            syncNodes(list, log, progress);
        }));
        appended.push_back(secondsOf([&] {
            StringLogSink log;
            NullProgress progress;
            HistoryWriter writer(dataFolder(), log);
            writer.append(historyEvents(list, syncNodes(list, log, progress)));
        }));
        unattended.push_back(secondsOf([&] {
            StringLogSink log;
            NullProgress progress;
            RunOptions options;
            options.historyFolder = dataFolder();
            NodeList units = list;
            synchroniseUnits(units, options, log, progress);
        }));
    }
    const double p = median(plain), a = median(appended), u = median(unattended);
    std::printf("synchronisation of %d reachable units, %s history (median of %d rounds):\n", kUnits,
                fullHistoryFiles ? "a full (2 x 32 MiB)" : "an empty", kRounds);
    std::printf("  without the history:              %.3f s\n", p);
    std::printf("  appending its events:             %.3f s: %+.1f %% (target within 5 %%)\n", a,
                (a / p - 1) * 100);
    std::printf("  the whole synchronisation:        %.3f s: %+.1f %% (target within 5 %%)\n", u,
                (u / p - 1) * 100);
    return a / p <= 1.05 && u / p <= 1.05;
}

bool windowPart(MainFrame* frame) {
    constexpr int kUnits = 20000;
    NodeList list;
    for (int group = 0; group < 100; ++group) {
        GroupParams g{"Group " + std::to_string(group), {}};
        for (int unit = 0; unit < kUnits / 100; ++unit) {
            NodeParams node;
            node.name = "Unit " + std::to_string(group) + "-" + std::to_string(unit);
            node.ip = "10." + std::to_string(group) + "." + std::to_string(unit / 250) + "." +
                      std::to_string(unit % 250 + 1);
            g.nodes.push_back(node);
        }
        list.push_back(std::move(g));
    }
    const std::string full = fullHistory(list, kHistoryLimit);
    writeFile(dataFolder() + "/" + kHistoryOldName, full);
    writeFile(dataFolder() + "/" + kHistoryName, full);
    frame->nodeTree->groups = list;
    frame->nodeTree->rebuildTree();
    const long before = peakKiB();
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        times.push_back(secondsOf([&] {
            frame->openClockState();
            while (!frame->clockStateWindow()->IsShownOnScreen())
                wxTheApp->Yield(true);
            wxTheApp->Yield(true);
        }));
    }
    const long grown = peakKiB() - before;
    const double t = median(times);
    std::printf("the window \"Состояние часов\", %d units, history 2 x %.1f MiB (%zu records each):\n",
                kUnits, full.size() / 1048576.0,
                static_cast<size_t>(std::count(full.begin(), full.end(), '\n')) - 1);
    std::printf("  opening, median of 5: %.3f s (target <= 1 s; slowest %.3f s)\n", t,
                *std::max_element(times.begin(), times.end()));
    std::printf("  peak memory grew by %.1f MiB while it opened (the files hold %.1f MiB)\n", grown / 1024.0,
                2 * full.size() / 1048576.0);
    return t <= 1.0;
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
    const auto wanted = [&](const char* part) { return argc < 2 || std::strcmp(argv[1], part) == 0; };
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
    std::FILE* load = std::fopen("/proc/loadavg", "r");
    char loadText[128] = "";
    if (load) {
        if (!std::fgets(loadText, sizeof loadText, load))
            loadText[0] = 0;
        std::fclose(load);
    }
    std::printf("load average at the start: %s", loadText);
    bool ok = true;
    if (wanted("run")) {
        ok = runPart(false) && ok;
        ok = runPart(true) && ok;
    }
    if (wanted("window")) {
        auto* frame = new MainFrame(wxS("CaldrisSync"));
        frame->SetSize(800, 600);
        frame->Show();
        for (int i = 0; i < 20; ++i)
            wxTheApp->Yield(true);
        ok = windowPart(frame) && ok;
        frame->Destroy();
    }
    wxEntryCleanup();
    std::printf("%s\n", ok ? "all targets met" : "a target was missed");
    return ok ? 0 : 1;
}
