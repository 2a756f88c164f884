// Precise readings of the units' clocks against simulated units whose clocks
// run a random fraction of a second off (−3 to +3 s, whole microseconds):
//
//  fleet     1,000 units, Parallel=32, a precise Check: every interval holds
//            the unit's true offset, the median bound <= 10 ms, the whole
//            fleet read within 20 s
//  one       200 units one at a time, a precise Check: every interval holds
//            the true offset; the time per unit and the bounds reported
//  verified  the night run with VerifyAfterSet=1 and PreciseReadings=1
//            (tolerance 100 ms): 1,000 units at Parallel=32 and 50 one at
//            a time; every unit proven within the tolerance; how many were
//            set again at a second's start reported
//
// `precise_bench [part...]` runs the parts named (all by default), prints the
// figures with the load average at the start of each, the requests per unit
// among them, and exits with status 1 when a target is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "base/log_sink.h"
#include "base/progress.h"
#include "tests/unit/support/sim_unit.h"
#include "unit/batch.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string load() {
    double avg[3] = {};
    if (getloadavg(avg, 3) != 3)
        return "?";
    char text[64];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f", avg[0], avg[1], avg[2]);
    return text;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

void raiseFileLimit() {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
}

class NullLog final : public LogSink {
public:
    void append(const std::string&) override {}
};

struct Figures {
    int units = 0;
    int proven = 0;  // units with a proven offset
    int holding = 0; // intervals that hold the true offset
    double seconds = 0;
    std::vector<double> boundsMs;
    double requestsPerUnit = 0;
    int setAgain = 0;
    int withinTolerance = 0;
};

/// What the run found, against the truth the simulated units know.
Figures measure(const sim::SimUnits& units, const RunResult& run, double seconds) {
    Figures f;
    f.units = static_cast<int>(run.units.size());
    f.seconds = seconds;
    size_t requests = 0;
    for (size_t i = 0; i < run.units.size(); ++i) {
        const UnitResult& unit = run.units[i];
        requests += units.commands(static_cast<int>(i)).size();
        f.setAgain += unit.setAgain;
        if (!unit.reading || !unit.reading->precise)
            continue;
        const ProvenOffset& offset = *unit.reading->precise;
        ++f.proven;
        const long long truth = units.clockOffsetUs(static_cast<int>(i), units.nowUs());
        f.holding += offset.offsetUs - offset.boundUs <= truth && truth <= offset.offsetUs + offset.boundUs;
        f.boundsMs.push_back(static_cast<double>(offset.boundUs) / 1000.0);
        f.withinTolerance += offset.within(100000);
    }
    f.requestsPerUnit = static_cast<double>(requests) / std::max(1, f.units);
    return f;
}

void show(const char* what, const Figures& f) {
    std::printf("%s: %d units in %.1f s (%.2f s a unit), %d proven, %d of them holding the true offset\n",
                what, f.units, f.seconds, f.seconds / std::max(1, f.units), f.proven, f.holding);
    std::printf("  bound (ms): median %.2f, 90 %% %.2f, largest %.2f; requests a unit %.1f\n",
                percentile(f.boundsMs, 0.5), percentile(f.boundsMs, 0.9), percentile(f.boundsMs, 1.0),
                f.requestsPerUnit);
}

/// `count` simulated units with offsets spread over ±3 s, read precisely
/// by `run` (a check, or a verified synchronisation) with `reading`.
template <typename Run>
Figures preciseFleet(int count, unsigned seed, ReadingOptions reading, const Run& run) {
    sim::SimUnits units(count, true);
    units.spreadClockOffsetsUs(-3000000, 3000000, seed);
    NodeList list{units.group("Fleet")};
    NullLog log;
    NullProgress progress;
    reading.precise = true;
    const auto start = Clock::now();
    const RunResult result = run(list, log, progress, reading);
    return measure(units, result, secondsSince(start));
}

Figures preciseCheck(int count, int parallel, unsigned seed) {
    return preciseFleet(
        count, seed, {},
        [&](NodeList& list, NullLog& log, NullProgress& progress, const ReadingOptions& reading) {
            return checkNodes(log, progress, list, parallel, reading);
        });
}

Figures verifiedNight(int count, int parallel, unsigned seed) {
    ReadingOptions reading;
    reading.setToleranceUs = 100000;
    return preciseFleet(
        count, seed, reading,
        [&](NodeList& list, NullLog& log, NullProgress& progress, const ReadingOptions& options) {
            return syncNodes(list, log, progress, parallel, true, options);
        });
}

} // namespace

int main(int argc, char** argv) {
    raiseFileLimit();
    const auto wanted = [&](const char* part) {
        if (argc < 2)
            return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], part) == 0)
                return true;
        return false;
    };
    bool ok = true;
    if (wanted("fleet")) {
        std::printf("== %s\n", load().c_str());
        const Figures f = preciseCheck(1000, 32, 1);
        show("precise check, fleet mode (32)", f);
        const bool met = f.holding == f.units && percentile(f.boundsMs, 0.5) <= 10 && f.seconds <= 20;
        std::printf("  targets: every interval holds the truth, median bound <= 10 ms, <= 20 s: %s\n",
                    met ? "met" : "MISSED");
        ok = ok && met;
    }
    if (wanted("one")) {
        std::printf("== %s\n", load().c_str());
        const Figures f = preciseCheck(200, 1, 2);
        show("precise check, one at a time", f);
        const bool met = f.holding == f.units;
        std::printf("  target: every interval holds the truth: %s\n", met ? "met" : "MISSED");
        ok = ok && met;
    }
    if (wanted("verified")) {
        for (const auto& [count, parallel] : {std::pair<int, int>{1000, 32}, std::pair<int, int>{50, 1}}) {
            std::printf("== %s\n", load().c_str());
            const Figures f = verifiedNight(count, parallel, 3);
            char what[96];
            std::snprintf(what, sizeof what, "verified night run, Parallel=%d", parallel);
            show(what, f);
            std::printf("  set again at a second's start: %d; proven within 100 ms: %d of %d\n", f.setAgain,
                        f.withinTolerance, f.units);
            const bool met = f.withinTolerance == f.units && f.holding == f.units;
            std::printf("  target: every unit proven within the tolerance: %s\n", met ? "met" : "MISSED");
            ok = ok && met;
        }
    }
    return ok ? 0 : 1;
}
