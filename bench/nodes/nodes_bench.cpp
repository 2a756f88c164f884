// Speed of the map import and the node store reader with a large map:
// 20,000 devices in 500 groups.
#include <benchmark/benchmark.h>

#include "base/log_sink.h"
#include "bench/nodes/map_generator.h"
#include "nodes/map_import.h"
#include "nodes/node_store.h"
#include "nodes/password_protect.h"
#include "tests/support/temp_folder.h"

namespace {

// The generator deals devices out by number modulo groups, so each group gets 20,000 / 500 = 40.
constexpr int kGroups = 500;
constexpr int kDevices = 20000;

// The folder is declared before the path because the path is made from it, and it must outlive
// every benchmark that reads the map.
struct LargeMap {
    TempAppFolder folder;
    std::string path = folder.file("map.ini");
    LargeMap() { writeFileBytes(path, generateMap(kGroups, kDevices)); }
};

// Built on the first call and shared by the benchmarks; each calls it before its timed loop, so
// generating the map is not measured.
LargeMap& largeMap() {
    static LargeMap map;
    return map;
}

// Parse, protect every password and write the store.
void BM_ImportMap(benchmark::State& state) {
    LargeMap& map = largeMap();
    const wxString path = wxString::FromUTF8(map.path);
    for (auto _ : state) {
        StringLogSink log;
        importMapFile(path, log);
    }
    state.counters["devices"] = kDevices;
}
BENCHMARK(BM_ImportMap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The file is read once ahead of the loop, which leaves disk reading, password protection and the
// store out of the time.
void BM_ParseMapOnly(benchmark::State& state) {
    const std::string bytes = readFileBytes(largeMap().path);
    for (auto _ : state) {
        NodeList list;
        StringLogSink log;
        benchmark::DoNotOptimize(parseMapFile(bytes, list, log));
    }
}
BENCHMARK(BM_ParseMapOnly)->Unit(benchmark::kMillisecond);

void BM_ReadNodeStore(benchmark::State& state) {
    LargeMap& map = largeMap();
    StringLogSink log;
    // Fills the store first, so this benchmark also works when run alone.
    importMapFile(wxString::FromUTF8(map.path), log);
    size_t units = 0;
    for (auto _ : state) {
        const NodeList list = readNodeStore();
        // Reset on each pass: the counter reports the units of one read, not the sum over all
        // passes.
        units = 0;
        for (const GroupParams& group : list)
            units += group.nodes.size();
    }
    state.counters["units"] = static_cast<double>(units);
}
BENCHMARK(BM_ReadNodeStore)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
