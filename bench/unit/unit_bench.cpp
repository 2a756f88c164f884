// Timed harness for the batch synchronisation.
//
//  1. Per-unit time of syncNodes over 200 reachable simulated units, against a
//     bare libcurl loop that makes the same four requests (login, set time,
//     login, write RTC) on one handle. Target: ratio <= 1.2.
//  2. A unit that accepts the connection and never answers. Target: <= 1.1 s.
//  3. Memory over runs of 5,000 units. Target: no growth per unit.
//
// Prints one line per figure and exits with status 1 when a target is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <curl/curl.h>

#include "tests/unit/support/sim_unit.h"
#include "unit/batch.h"
#include "unit/transport.h"
#include "unit/unit_ops.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class NullLog final : public LogSink {
public:
    void append(const std::string& text) override { bytes += text.size(); }
    size_t bytes = 0;
};

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Samples the resident memory after every `every` units.
class MemoryProgress final : public ProgressSink {
public:
    explicit MemoryProgress(int every) : every_(every) {}
    void open(const std::string&, const std::string&, int) override {}
    bool update(int) override {
        if (++units_ % every_ == 0) {
            samples.push_back(residentKiB());
            heap.push_back(static_cast<long>(mallinfo2().uordblks / 1024));
        }
        return true;
    }
    void close() override {}
    std::vector<long> samples; ///< resident KiB
    std::vector<long> heap;    ///< KiB allocated on the heap

private:
    int every_;
    int units_ = 0;
};

size_t keep(char*, size_t size, size_t count, void* reply) {
    static_cast<std::string*>(reply)->append(static_cast<size_t>(size * count), 'x');
    return size * count;
}

// The four requests of one unit's synchronisation, bodies made beforehand.
struct BareUnit {
    std::string url, login, setTime, rtc;
};

bool barePost(CURL* h, const std::string& url, const std::string& body, bool isLogin) {
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    std::string reply;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, isLogin ? CURLOPT_COOKIEJAR : CURLOPT_COOKIEFILE, "cookies.txt");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 1L);
    const bool ok = curl_easy_perform(h) == CURLE_OK;
    curl_slist_free_all(headers);
    if (!isLogin)
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
    curl_easy_reset(h);
    return ok;
}

double bareLoop(const std::vector<BareUnit>& units, std::vector<long>* heap = nullptr) {
    const auto start = Clock::now();
    CURL* h = curl_easy_init();
    for (const BareUnit& u : units) {
        if (heap && (&u - units.data() + 1) % 500 == 0)
            heap->push_back(static_cast<long>(mallinfo2().uordblks / 1024));
        if (barePost(h, u.url, u.login, true) && barePost(h, u.url, u.setTime, false))
            if (barePost(h, u.url, u.login, true))
                barePost(h, u.url, u.rtc, false);
    }
    curl_easy_cleanup(h);
    return secondsSince(start) / static_cast<double>(units.size());
}

double syncLoop(const NodeList& list, int units) {
    NullLog log;
    NullProgress progress;
    SyncCounters counters;
    const auto start = Clock::now();
    syncNodes(list, counters, log, progress);
    const double perUnit = secondsSince(start) / units;
    if (counters.succeeded != units)
        std::printf("warning: only %d of %d units synchronised\n", counters.succeeded, units);
    return perUnit;
}

std::string withZero(const std::string& s) {
    return s + std::string(1, '\0');
}

} // namespace

int main(int argc, char** argv) {
    const auto wanted = [&](const char* part) { return argc < 2 || std::strcmp(argv[1], part) == 0; };
    // A folder of our own: the program reads "cookies.txt" from the working folder.
    char folder[] = "/tmp/caldris-bench-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
        return 2;
    bool ok = true;

    // 1. syncNodes against a bare loop, interleaved rounds, median of each.
    if (wanted("speed")) {
        constexpr int kUnits = 200;
        sim::SimUnits units(kUnits, false);
        const NodeList list{units.group("Bench")};
        std::vector<BareUnit> bare;
        for (const NodeParams& n : list[0].nodes)
            bare.push_back({"http://" + n.ip + "/api.php", withZero(urlEncode(loginText(n))),
                            withZero(urlEncode(setTimeText(1735689600))),
                            withZero(urlEncode("json={\"cmd\":\"sys2hwclock\"}"))});
        bareLoop(bare); // warm-up
        syncLoop(list, kUnits);
        std::vector<double> bareTimes, syncTimes;
        for (int round = 0; round < 5; ++round) {
            bareTimes.push_back(bareLoop(bare));
            syncTimes.push_back(syncLoop(list, kUnits));
        }
        std::sort(bareTimes.begin(), bareTimes.end());
        std::sort(syncTimes.begin(), syncTimes.end());
        const double b = bareTimes[bareTimes.size() / 2], s = syncTimes[syncTimes.size() / 2];
        std::printf("reachable units: %d, rounds: 5 (median)\n", kUnits);
        std::printf("  bare libcurl loop: %.3f ms per unit\n", b * 1e3);
        std::printf("  syncNodes:         %.3f ms per unit\n", s * 1e3);
        std::printf("  ratio:             %.3f (target <= 1.2)\n", s / b);
        ok = ok && s / b <= 1.2;
    }

    // 2. A unit that accepts the connection and never answers.
    if (wanted("silent")) {
        sim::SimUnits units(1);
        units.setSilent(0);
        NullLog log;
        NullProgress progress;
        SyncCounters counters;
        const auto start = Clock::now();
        syncNodes({units.group("Silent")}, counters, log, progress);
        const double t = secondsSince(start);
        std::printf("silent unit: %.3f s (target <= 1.1 s), synchronised %d of %d\n", t, counters.succeeded,
                    counters.total);
        ok = ok && t <= 1.1 && counters.succeeded == 0;
    }

    // 3. Memory over runs of 5,000 units. libcurl keeps some state per
    //    address for the life of the handle (its name cache among it), so
    //    two runs: 5,000 units over 200 addresses (nothing may grow), and
    //    5,000 units on 5,000 addresses, whose growth is set against a bare
    //    libcurl loop over the same units.
    if (wanted("memory")) {
        constexpr int kUnits = 5000;
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        const auto show = [](const char* what, const std::vector<long>& kib) {
            std::printf("  %s:", what);
            for (long k : kib)
                std::printf(" %ld", k);
            std::printf("\n");
        };
        for (const int addresses : {200, kUnits}) {
            sim::SimUnits units(addresses, false);
            NodeList list;
            for (int g = 0; g < kUnits / addresses; ++g)
                list.push_back(units.group("Group " + std::to_string(g)));
            NullLog log;
            MemoryProgress progress(500);
            SyncCounters counters;
            const auto start = Clock::now();
            syncNodes(list, counters, log, progress);
            const double t = secondsSince(start);
            std::printf("memory run: %d units over %d addresses in %.2f s, %d synchronised\n", kUnits,
                        addresses, t, counters.succeeded);
            show("resident KiB after every 500 units", progress.samples);
            show("heap KiB in use after every 500 units", progress.heap);
            const long growth = progress.heap.back() - progress.heap.front();
            ok = ok && counters.succeeded == kUnits;
            if (addresses < kUnits) {
                std::printf("  heap growth from unit 500 to unit 5000: %ld KiB (target <= 64 KiB)\n", growth);
                ok = ok && growth <= 64;
                continue;
            }
            std::vector<BareUnit> bare;
            for (const GroupParams& g : list)
                for (const NodeParams& n : g.nodes)
                    bare.push_back({"http://" + n.ip + "/api.php", withZero(urlEncode(loginText(n))),
                                    withZero(urlEncode(setTimeText(1735689600))),
                                    withZero(urlEncode("json={\"cmd\":\"sys2hwclock\"}"))});
            std::vector<long> bareHeap;
            bareLoop(bare, &bareHeap);
            show("bare libcurl loop, same units, heap KiB", bareHeap);
            const long bareGrowth = bareHeap.back() - bareHeap.front();
            std::printf("  heap growth from unit 500 to unit 5000: %ld KiB, bare loop %ld KiB "
                        "(target: at most the bare loop's + 20%% + 64 KiB)\n",
                        growth, bareGrowth);
            ok = ok && growth <= bareGrowth * 6 / 5 + 64;
        }
    }

    std::remove((std::string(folder) + "/cookies.txt").c_str());
    rmdir(folder);
    std::printf("%s\n", ok ? "all targets met" : "a target was missed");
    return ok ? 0 : 1;
}
