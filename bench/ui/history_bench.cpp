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
//    history (and a full older file beside it) of nightly runs with precise
//    readings (a reading before each set, the set, the read-back): from the
//    menu command to the window shown. Target: within 1 s. The history is
//    read streaming, each unit's latest events kept for the plot: the
//    process's peak memory grows by far less than the files' size. Then
//    the selection moved from unit to unit, each time until the plot has
//    been painted: target within 50 ms each (the slowest one counts).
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
#include "ui/clock_state_window.h"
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

/// A history of `bytes` bytes for the units of `list`, unit after unit,
/// day after day: a set, then a check an hour later; or (`precise`) a
/// night's run that reads each unit to the millisecond before its set and
/// after it.
std::string fullHistory(const NodeList& list, long long bytes, bool precise = false) {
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
                check.unitTime = day + 3600 - static_cast<long long>(node.name.size() % 7);
                std::string lines;
                if (precise) {
                    HistoryEvent before = check;
                    before.kind = HistoryKind::readBeforeSet;
                    before.time = day - 2;
                    before.pcTime = day - 2;
                    before.unitTime = day - 4;
                    before.differenceMs = 1500 + static_cast<long long>(node.name.size() % 7) * 100;
                    before.boundMs = 4;
                    HistoryEvent back = check;
                    back.kind = HistoryKind::readBack;
                    back.time = day + 1;
                    back.pcTime = day + 1;
                    back.unitTime = day + 1;
                    back.differenceMs = -2;
                    back.boundMs = 3;
                    lines = historyLine(before) + historyLine(set) + historyLine(back);
                } else {
                    lines = historyLine(set) + historyLine(check);
                }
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

bool windowPart(MainFrame* frame, bool precise) {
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
    const std::string full = fullHistory(list, kHistoryLimit, precise);
    writeFile(dataFolder() + "/" + kHistoryOldName, full);
    writeFile(dataFolder() + "/" + kHistoryName, full);
    frame->nodeTree->groups = list;
    frame->nodeTree->rebuildTree();
    const long before = peakKiB();
    std::vector<double> times;
    long grownFirst = 0;
    for (int round = 0; round < 5; ++round) {
        times.push_back(secondsOf([&] {
            frame->openClockState();
            while (!frame->clockStateWindow()->IsShownOnScreen())
                wxTheApp->Yield(true);
            wxTheApp->Yield(true);
        }));
        if (round == 0)
            grownFirst = peakKiB() - before;
    }
    const long grown = peakKiB() - before;
    const double t = median(times);
    std::printf("the window \"Состояние часов\", %d units, history 2 x %.1f MiB (%zu records each, %s):\n",
                kUnits, full.size() / 1048576.0,
                static_cast<size_t>(std::count(full.begin(), full.end(), '\n')) - 1,
                precise ? "nightly runs with precise readings" : "a set and a check in whole seconds a day");
    std::printf("  opening, median of 5: %.3f s (target <= 1 s; slowest %.3f s)\n", t,
                *std::max_element(times.begin(), times.end()));
    std::printf("  peak memory grew by %.1f MiB while it first opened, by %.1f MiB in all (each opening "
                "replaces the window before; the files hold %.1f MiB)\n",
                grownFirst / 1024.0, grown / 1024.0, 2 * full.size() / 1048576.0);

    // The selection moved over the list, each time until the plot is painted.
    ClockStateWindow* window = frame->clockStateWindow();
    constexpr int kSelections = 200;
    std::vector<double> selections;
    for (int i = 0; i < kSelections; ++i) {
        const long item = static_cast<long>(i) * (kUnits - 1) / (kSelections - 1);
        const int painted = window->plot->drawn().paints;
        selections.push_back(secondsOf([&] {
            window->list->SetItemState(item, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            window->list->EnsureVisible(item);
            window->plot->Update();
            while (window->plot->drawn().paints == painted)
                wxTheApp->Yield(true);
        }));
    }
    const double slowest = *std::max_element(selections.begin(), selections.end());
    std::printf("  a selection until its plot is painted (%d units across the list): median %.1f ms, slowest "
                "%.1f ms (target <= 50 ms); the last plot held %zu points\n",
                kSelections, median(selections) * 1000, slowest * 1000, window->plot->model().points.size());
    return t <= 1.0 && slowest <= 0.05;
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
        ok = windowPart(frame, false) && ok;
        ok = windowPart(frame, true) && ok;
        frame->Destroy();
    }
    wxEntryCleanup();
    std::printf("%s\n", ok ? "all targets met" : "a target was missed");
    return ok ? 0 : 1;
}
