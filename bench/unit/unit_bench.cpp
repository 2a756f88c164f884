// Timed harness for the batch runs.
//
//  1. speed: per-unit time of syncNodes over 200 reachable simulated units,
//     against a bare libcurl loop that makes the same four requests (login,
//     set time, login, write RTC) on one handle. Target: ratio <= 1.2.
//  2. silent: a unit that accepts the connection and never answers.
//     Target: <= 1.1 s.
//  3. memory: memory over runs of 5,000 units. Target: no growth per unit.
//  4. settime: the error of a unit's clock right after setSysTime over 240
//     units (time sent minus the PC time when the unit received it). Targets:
//     one at a time, every unit within +-0.5 s; fleet mode, median |error|
//     <= 50 ms and none beyond 150 ms.
//  5. fleet: 1,000 units of which every tenth accepts and never answers, in
//     fleet mode with 32 at once. Targets: <= 6 s, and <= 1.1 x a lean libcurl
//     multi loop doing the same requests under the same rules.
//  6. reachable: 1,000 reachable units: fleet mode not slower than one at a
//     time (for the synchronisation with units answering after 1 ms: on
//     loopback the run is shorter than the second its set times wait for).
//  7. growth: 5,000 reachable units: the last tenth costs <= 1.2 x the first
//     tenth per unit, for the synchronisation one at a time and the check in
//     fleet mode (whose synchronisation finishes units in waves, one a second).
//
// `unit_bench [part]` runs one part (all but the one-at-a-time run of part 5,
// `fleet-sequential`, by default). Prints one line per figure and exits with
// status 1 when a target is missed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <curl/curl.h>

#include "bench/unit/lean_post.h"
#include "tests/unit/support/sim_unit.h"
#include "unit/batch.h"
#include "unit/pc_clock.h"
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

// The bare loop's name cache time-out (libcurl's default is 60 s).
long bareDnsCache = 60;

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
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keepLeanReply);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    // The login turns the cookie engine on; the store lasts the handle's life.
    if (isLogin)
        curl_easy_setopt(h, CURLOPT_COOKIEJAR, "cookies.txt");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 1L);
    curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, bareDnsCache);
    const bool ok = curl_easy_perform(h) == CURLE_OK;
    curl_slist_free_all(headers);
    curl_easy_reset(h);
    return ok;
}

double bareLoop(const std::vector<BareUnit>& units, std::vector<long>* heap = nullptr,
                std::vector<Clock::time_point>* times = nullptr) {
    const auto start = Clock::now();
    CURL* h = curl_easy_init();
    for (const BareUnit& u : units) {
        if (heap && (&u - units.data() + 1) % 500 == 0)
            heap->push_back(static_cast<long>(mallinfo2().uordblks / 1024));
        if (barePost(h, u.url, u.login, true) && barePost(h, u.url, u.setTime, false))
            if (barePost(h, u.url, u.login, true))
                barePost(h, u.url, u.rtc, false);
        if (times)
            times->push_back(Clock::now());
    }
    curl_easy_cleanup(h);
    return secondsSince(start) / static_cast<double>(units.size());
}

double syncLoop(const NodeList& list, int units) {
    NullLog log;
    NullProgress progress;
    RunResult counters;
    const auto start = Clock::now();
    counters = syncNodes(list, log, progress);
    const double perUnit = secondsSince(start) / units;
    if (counters.done() != units)
        std::printf("warning: only %d of %d units synchronised\n", counters.done(), units);
    return perUnit;
}

std::string withZero(const std::string& s) {
    return s + std::string(1, '\0');
}

std::string withZeroEncoded(const std::string& text) {
    return withZero(urlEncode(text));
}

// ---- the error of the unit clocks right after the set time

// Time sent minus the PC time when the unit received it, in ms, per unit.
std::vector<double> setTimeErrors(const sim::SimUnits& units) {
    std::vector<double> errors;
    for (int unit = 0; unit < units.size(); ++unit)
        for (const sim::Request& r : units.requests(unit))
            if (r.command == "setSysTime" && units.lastSetTime(unit))
                errors.push_back(static_cast<double>(*units.lastSetTime(unit)) * 1e3 - r.receivedUs / 1e3);
    return errors;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Prints the figures; returns the largest |error| in ms.
double showErrors(const char* what, const std::vector<double>& errors) {
    std::vector<double> magnitude;
    for (double e : errors)
        magnitude.push_back(std::fabs(e));
    const auto [low, high] = std::minmax_element(errors.begin(), errors.end());
    const size_t within = static_cast<size_t>(
        std::count_if(errors.begin(), errors.end(), [](double e) { return std::fabs(e) <= 500; }));
    std::printf("  %-34s n=%zu  median %+8.1f ms  median |e| %6.1f ms  min %+8.1f  max %+8.1f  "
                "within +-0.5 s: %zu\n",
                what, errors.size(), median(errors), median(magnitude), *low, *high, within);
    return *std::max_element(magnitude.begin(), magnitude.end());
}

// ---- a lean libcurl multi loop: the same requests per unit, each unit on a
// handle of its own, `slots` requests at once, logged-in units waiting for
// the next second of the clock (when `edge`) without holding a slot.

struct LeanUnit {
    std::string url, login, rtc;
    CURL* h = nullptr;
    int step = 0;
    long long second = 0;
    std::string body, reply;
    curl_slist* headers = nullptr;
};

const char* const kLeanNtpList = "json=%7B%22cmd%22%3A%22ntplist%22%7D";

double leanMulti(std::vector<LeanUnit>& units, size_t slots, bool check, bool edge) {
    const auto start = Clock::now();
    CURLM* m = curl_multi_init();
    size_t next = 0, inFlight = 0, done = 0;
    std::deque<LeanUnit*> waiting, ready;
    const auto nowUs = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const auto post = [&](LeanUnit& u, const std::string& body, bool login) {
        leanPost(m, u, body, login);
        ++inFlight;
    };
    const auto setTime = [](long long second) { return withZeroEncoded(setTimeText(second)); };
    while (done < units.size()) {
        // Waiting units send their time just after the clock starts a second.
        if (!waiting.empty()) {
            const long long now = nowUs();
            if (now % 1000000 < 100000)
                while (!waiting.empty() && inFlight < slots && now / 1000000 > waiting.front()->second) {
                    LeanUnit& u = *waiting.front();
                    waiting.pop_front();
                    u.step = 1;
                    post(u, setTime(now / 1000000), false);
                }
        }
        while (!ready.empty() && inFlight < slots) {
            LeanUnit& u = *ready.front();
            ready.pop_front();
            post(u, u.step == 2 ? u.login : u.rtc, u.step == 2);
        }
        while (inFlight < slots && next < units.size() && ready.empty()) {
            LeanUnit& u = units[next++];
            u.h = curl_easy_init();
            u.step = 0;
            post(u, u.login, true);
        }
        int running = 0;
        curl_multi_perform(m, &running);
        int left = 0;
        bool any = false;
        while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            any = true;
            const bool ok = msg->data.result == CURLE_OK;
            void* data = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &data);
            LeanUnit& u = *static_cast<LeanUnit*>(data);
            curl_multi_remove_handle(m, u.h);
            --inFlight;
            curl_slist_free_all(u.headers);
            curl_easy_reset(u.h);
            const int last = check ? 1 : 3;
            if (!ok || u.step == last) {
                curl_easy_cleanup(u.h);
                ++done;
            } else if (check) {
                u.step = 1;
                post(u, kLeanNtpList + std::string(1, '\0'), false);
            } else if (u.step == 0 && edge) {
                u.second = nowUs() / 1000000;
                waiting.push_back(&u);
            } else if (u.step == 0) {
                u.step = 1;
                post(u, setTime((nowUs() + 500000) / 1000000), false);
            } else {
                // After the set time, the set times due at a second's start go first.
                ++u.step;
                ready.push_back(&u);
            }
        }
        if (!any) {
            int waitMs = 20;
            if (!waiting.empty())
                waitMs = std::min<int>(20, static_cast<int>((1000000 - nowUs() % 1000000) / 1000 + 1));
            curl_multi_poll(m, nullptr, 0, waitMs, nullptr);
        }
    }
    curl_multi_cleanup(m);
    return secondsSince(start);
}

std::vector<LeanUnit> leanUnits(const NodeList& list) {
    std::vector<LeanUnit> out;
    for (const GroupParams& g : list)
        for (const NodeParams& n : g.nodes) {
            out.emplace_back();
            out.back().url = "http://" + n.ip + "/api.php";
            out.back().login = withZeroEncoded(loginText(n));
            out.back().rtc = withZeroEncoded("json={\"cmd\":\"sys2hwclock\"}");
        }
    return out;
}

// Times each finished unit.
class TimedProgress final : public ProgressSink {
public:
    void open(const std::string&, const std::string&, int) override { times.clear(); }
    bool update(int) override {
        times.push_back(Clock::now());
        return true;
    }
    void close() override {}
    std::vector<Clock::time_point> times;
};

// Per-unit time of the first and the last tenth of a run, in ms.
std::pair<double, double> tenths(const std::vector<Clock::time_point>& t) {
    const size_t n = t.size(), tenth = n / 10;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    return {ms(t[tenth] - t[0]) / static_cast<double>(tenth),
            ms(t[n - 1] - t[n - 1 - tenth]) / static_cast<double>(tenth)};
}

double syncRun(const NodeList& list, int parallel, ProgressSink& progress, RunResult& counters) {
    NullLog log;
    const auto start = Clock::now();
    counters = syncNodes(list, log, progress, parallel);
    return secondsSince(start);
}

void raiseFileLimit() {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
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
        RunResult counters;
        const auto start = Clock::now();
        counters = syncNodes({units.group("Silent")}, log, progress);
        const double t = secondsSince(start);
        std::printf("silent unit: %.3f s (target <= 1.1 s), synchronised %d of %d\n", t, counters.done(),
                    counters.started());
        ok = ok && t <= 1.1 && counters.done() == 0;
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
            RunResult counters;
            const auto start = Clock::now();
            counters = syncNodes(list, log, progress);
            const double t = secondsSince(start);
            std::printf("memory run: %d units over %d addresses in %.2f s, %d synchronised\n", kUnits,
                        addresses, t, counters.done());
            show("resident KiB after every 500 units", progress.samples);
            show("heap KiB in use after every 500 units", progress.heap);
            const long growth = progress.heap.back() - progress.heap.front();
            ok = ok && counters.done() == kUnits;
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

    // 4. The error of a unit's clock right after the set time.
    if (wanted("settime")) {
        constexpr int kUnits = 240;
        sim::SimUnits units(kUnits);
        const NodeList list{units.group("Clock")};
        std::printf("set-time error, %d units (time sent minus PC time at the unit's receipt):\n", kUnits);
        // One at a time in 24 runs of 10 units, started at points spread
        // evenly over a second, so that the errors spread as in daily use.
        NullProgress progress;
        const auto spreadRuns = [&](RunResult& counters) {
            for (int run = 0; run < kUnits / 10; ++run) {
                const auto now = std::chrono::system_clock::now();
                const auto second = std::chrono::floor<std::chrono::seconds>(now);
                std::this_thread::sleep_until(second + std::chrono::seconds(1) +
                                              std::chrono::microseconds(run * 1000000 / (kUnits / 10)));
                syncRun({units.group("Clock", run * 10, 10)}, 1, progress, counters);
            }
        };
        // The PC clock read half a second late and rounded: what truncating it gave.
        overridePcClock([] {
            return std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count() -
                   500000;
        });
        RunResult truncated;
        spreadRuns(truncated);
        overridePcClock({});
        showErrors("truncated to the second (before)", setTimeErrors(units));
        units.clearRequests();
        RunResult one;
        spreadRuns(one);
        const double oneMax = showErrors("rounded, one at a time", setTimeErrors(units));
        units.clearRequests();
        RunResult fleet;
        const double t = syncRun(list, 32, progress, fleet);
        const std::vector<double> errors = setTimeErrors(units);
        const double fleetMax = showErrors("second's edge, fleet mode (32)", errors);
        std::vector<double> magnitude;
        for (double e : errors)
            magnitude.push_back(std::fabs(e));
        std::printf("  targets: one at a time all within +-500 ms; fleet median |e| <= 50 ms, max <= 150 ms "
                    "(fleet run %.2f s)\n",
                    t);
        ok = ok && oneMax <= 500 && median(magnitude) <= 50 && fleetMax <= 150 && one.done() == kUnits &&
             fleet.done() == kUnits;
    }

    // 5. 1,000 units, every tenth silent, 32 at once; against a lean multi loop.
    if (wanted("fleet") || (argc >= 2 && std::strcmp(argv[1], "fleet-sequential") == 0)) {
        raiseFileLimit();
        constexpr int kUnits = 1000;
        sim::SimUnits units(kUnits, false);
        for (int unit = 9; unit < kUnits; unit += 10)
            units.setSilent(unit);
        const NodeList list{units.group("Fleet")};
        NullProgress progress;
        if (argc >= 2 && std::strcmp(argv[1], "fleet-sequential") == 0) {
            RunResult counters;
            const double t = syncRun(list, 1, progress, counters);
            std::printf("1,000 units, 100 silent, one at a time: %.2f s, %d of %d synchronised\n", t,
                        counters.done(), counters.started());
        } else {
            std::vector<double> fleetTimes, leanTimes, leanNoEdge, checkTimes, leanCheck;
            for (int round = 0; round < 3; ++round) {
                RunResult counters;
                fleetTimes.push_back(syncRun(list, 32, progress, counters));
                ok = ok && counters.done() == 900 && counters.started() == kUnits;
                std::vector<LeanUnit> lean = leanUnits(list);
                leanTimes.push_back(leanMulti(lean, 32, false, true));
                lean = leanUnits(list);
                leanNoEdge.push_back(leanMulti(lean, 32, false, false));
                NodeList checked = list;
                NullLog log;
                const auto start = Clock::now();
                checkNodes(log, progress, checked, 32);
                checkTimes.push_back(secondsSince(start));
                lean = leanUnits(list);
                leanCheck.push_back(leanMulti(lean, 32, true, false));
            }
            const double f = median(fleetTimes), l = median(leanTimes), c = median(checkTimes),
                         lc = median(leanCheck);
            std::printf("1,000 units, 100 silent, 32 at once (median of 3):\n");
            std::printf("  fleet synchronisation:            %.2f s (target <= 6 s)\n", f);
            std::printf("  lean multi loop, same rules:      %.2f s  ratio %.3f (target <= 1.1)\n", l, f / l);
            std::printf("  lean multi loop, no second wait:  %.2f s\n", median(leanNoEdge));
            std::printf("  fleet check:                      %.2f s\n", c);
            std::printf("  lean multi loop, check:           %.2f s  ratio %.3f\n", lc, c / lc);
            ok = ok && f <= 6 && f / l <= 1.1;
        }
    }

    // 6. 1,000 reachable units: fleet mode against one at a time, answering
    //    at once (loopback) and after 1 ms (a local network).
    if (wanted("reachable")) {
        raiseFileLimit();
        constexpr int kUnits = 1000;
        sim::SimUnits units(kUnits, false);
        const NodeList list{units.group("Reachable")};
        NullProgress progress;
        for (const int delayMs : {0, 1}) {
            for (int unit = 0; unit < kUnits; ++unit)
                units.setBehaviour(unit, "", {std::nullopt, std::nullopt, delayMs, false});
            std::vector<double> one, fleet, checkOne, checkFleet;
            for (int round = 0; round < 3; ++round) {
                RunResult a, b;
                one.push_back(syncRun(list, 1, progress, a));
                fleet.push_back(syncRun(list, 32, progress, b));
                ok = ok && a.done() == kUnits && b.done() == kUnits;
                NullLog log;
                for (const int parallel : {1, 32}) {
                    NodeList checked = list;
                    const auto start = Clock::now();
                    checkNodes(log, progress, checked, parallel);
                    (parallel == 1 ? checkOne : checkFleet).push_back(secondsSince(start));
                }
            }
            std::printf("1,000 reachable units answering after %d ms (median of 3):\n", delayMs);
            std::printf("  synchronise one at a time: %.2f s, fleet mode (32): %.2f s\n", median(one),
                        median(fleet));
            std::printf("  check one at a time:       %.2f s, fleet mode (32): %.2f s\n", median(checkOne),
                        median(checkFleet));
            // The set times wait for the start of a second, and a loopback
            // fleet is done in less than that: fleet mode cannot win there.
            if (delayMs > 0)
                ok = ok && median(fleet) <= median(one) && median(checkFleet) <= median(checkOne);
        }
    }

    // 7. 5,000 reachable units: the per-unit cost from the first to the last tenth.
    if (wanted("growth")) {
        raiseFileLimit();
        constexpr int kUnits = 5000;
        sim::SimUnits units(kUnits, false);
        const NodeList list{units.group("Growth")};
        std::printf("5,000 reachable units, per-unit time of the first and the last tenth:\n");
        // Fleet mode's synchronisation finishes units in waves, one a second
        // (their set times wait for it): its time check shows the cost.
        for (const int parallel : {1, 32}) {
            TimedProgress progress;
            RunResult counters;
            NullLog log;
            NodeList checked = list;
            const auto start = Clock::now();
            if (parallel == 1)
                counters = syncNodes(list, log, progress, parallel);
            else
                checkNodes(log, progress, checked, parallel);
            const double t = secondsSince(start);
            const auto [first, last] = tenths(progress.times);
            std::printf("  %-28s %.2f s: %.3f -> %.3f ms, ratio %.3f (target <= 1.2)\n",
                        parallel == 1 ? "synchronise one at a time:" : "check in fleet mode (32):", t, first,
                        last, last / first);
            ok = ok && last / first <= 1.2 && (parallel > 1 || counters.done() == kUnits);
        }
        // The same over a bare libcurl loop, with and without libcurl's name cache.
        std::vector<BareUnit> bare;
        for (const NodeParams& n : list[0].nodes)
            bare.push_back({"http://" + n.ip + "/api.php", withZero(urlEncode(loginText(n))),
                            withZero(urlEncode(setTimeText(1735689600))),
                            withZero(urlEncode("json={\"cmd\":\"sys2hwclock\"}"))});
        for (const long cache : {60L, 0L}) {
            bareDnsCache = cache;
            std::vector<Clock::time_point> times;
            const double perUnit = bareLoop(bare, nullptr, &times);
            const auto [first, last] = tenths(times);
            std::printf(
                "  bare libcurl loop, name cache %2lds: %.3f ms per unit: %.3f -> %.3f ms, ratio %.3f\n",
                cache, perUnit * 1e3, first, last, last / first);
        }
        bareDnsCache = 60;
    }

    std::remove((std::string(folder) + "/cookies.txt").c_str());
    rmdir(folder);
    std::printf("%s\n", ok ? "all targets met" : "a target was missed");
    return ok ? 0 : 1;
}
