// Fleet mode in the fleets it is for, each built here: one simulated unit per
// loopback address, dead units among them, thousands of instant units, a low
// open-file limit. Every unit records when each request arrived; the error
// of a set time is the time it carries minus its arrival (PC clock).
//
//  edge         set-time error, Parallel=32:
//                 200 live units, 6 runs: median |error| <= 20 ms, none beyond 100 ms
//                 1,000 units, every 10th dead, 1 ms replies, 4 runs: the same
//                 5,000 instant units: median |error| <= 30 ms, 99 % within 100 ms
//               and the TCP connections of every run: at most one at a
//               time's count + 5 % (one a unit: `connections` measures it)
//  speed        1,000 instant units: the fleet run <= 1.3 x a lean libcurl
//               multi loop that logs every unit in, waits for one second's
//               start, sends every set time, then writes the RTCs
//  limit        5,000 instant units with the open-file limit at 1,024 (soft
//               and hard, as `ulimit -n 1024` sets them): every unit set
//  cpu          5,000 and 10,000 instant units, Parallel=32, the fleet run
//               and the lean loop of `speed` (its set times 32 at a time,
//               in portions of 4,096 units) each in a process of its own
//               (the units' thread stays in this one): the fleet run's CPU
//               time <= 1.5 x the lean loop's; its poll() calls per unit,
//               libcurl's included, <= 1.5 x the lean loop's, and those
//               that may sleep (the loop's own waits) 3 at most; besides
//               its wall time and the set-time error of its first burst
//               alone (|error| <= 25 ms: within the 40 ms a burst is given)
//  connections  the connections of one-at-a-time runs over the live fleets
//  sequential   the same over the fleet with dead units (about 100 s)
//
// `fleet_bench [part...]` runs the parts named (all but `sequential` by
// default), prints one line per figure with the load average at its start,
// and exits with status 1 when a target is missed. Runs start at set
// points of the second, spread evenly, so that the waits for a second's
// start are alike from build to build.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include "bench/unit/lean_post.h"
#include "tests/unit/support/sim_unit.h"
#include "unit/batch.h"
#include "unit/transport.h"
#include "unit/unit_ops.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kParallel = 32;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string load() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    char text[32];
    std::snprintf(text, sizeof text, "load %.2f", one);
    return text;
}

class NullLog final : public LogSink {
public:
    void append(const std::string&) override {}
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Waits for the point `phase` (0 .. 1) of the next second of the system clock.
void startAtPhase(double phase) {
    const auto now = std::chrono::system_clock::now();
    const auto second = std::chrono::floor<std::chrono::seconds>(now);
    std::this_thread::sleep_until(second + std::chrono::seconds(1) +
                                  std::chrono::microseconds(static_cast<long long>(phase * 1e6)));
}

// The second a set time carried.
long long carriedSecond(const sim::Request& r) {
    return std::stoll(r.text.substr(r.text.rfind(':') + 1));
}

// Time carried minus arrival, in ms, for every set time the units received
// (those carrying `only`, when given).
std::vector<double> setTimeErrors(const sim::SimUnits& units, std::optional<long long> only = std::nullopt) {
    std::vector<double> errors;
    for (int unit = 0; unit < units.size(); ++unit)
        for (const sim::Request& r : units.requests(unit))
            if (r.command == "setSysTime" && (!only || carriedSecond(r) == *only))
                errors.push_back(static_cast<double>(carriedSecond(r)) * 1e3 -
                                 static_cast<double>(r.receivedUs) / 1e3);
    return errors;
}

struct ErrorFigures {
    size_t count = 0;
    double medianAbs = 0, worst = 0, beyond100 = 0, within100Share = 0;
};

ErrorFigures figures(const std::vector<double>& errors) {
    ErrorFigures f;
    std::vector<double> magnitude;
    for (const double e : errors)
        magnitude.push_back(std::fabs(e));
    f.count = errors.size();
    f.medianAbs = median(magnitude);
    f.worst = magnitude.empty() ? 0 : *std::max_element(magnitude.begin(), magnitude.end());
    f.beyond100 = static_cast<double>(
        std::count_if(magnitude.begin(), magnitude.end(), [](double e) { return e > 100; }));
    f.within100Share = magnitude.empty() ? 0 : 1 - f.beyond100 / static_cast<double>(magnitude.size());
    return f;
}

struct FleetRun {
    double seconds = 0;
    RunResult counters;
    size_t connections = 0;
    std::vector<double> errors;
};

// One synchronisation of `list` against `units`, started at `phase` of a second.
FleetRun synchronise(sim::SimUnits& units, const NodeList& list, int parallel, double phase) {
    units.clearRequests();
    NullLog log;
    NullProgress progress;
    FleetRun out;
    const size_t before = units.connectionsAccepted();
    startAtPhase(phase);
    const auto start = Clock::now();
    out.counters = syncNodes(list, log, progress, parallel);
    out.seconds = secondsSince(start);
    out.connections = units.connectionsAccepted() - before;
    out.errors = setTimeErrors(units);
    return out;
}

// 10,000 units listening, and as many connections to them: the hard limit
// is raised where the process may (root), the soft one to it.
void raiseFileLimit() {
    const rlimit wide{65536, 65536};
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_max < wide.rlim_max && setrlimit(RLIMIT_NOFILE, &wide) == 0)
        return;
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
}

// ---- set-time error and connections

bool edgeFleet(const char* name, sim::SimUnits& units, const NodeList& list, int runs, int expectSet,
               double medianTarget, bool noneBeyond100) {
    std::printf("%s, Parallel=%d, %d run(s) [%s]:\n", name, kParallel, runs, load().c_str());
    std::vector<double> all;
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        const FleetRun r = synchronise(units, list, kParallel, (run + 0.5) / runs);
        const ErrorFigures f = figures(r.errors);
        std::printf(
            "  run %d: %.2f s, set %d of %d, median |error| %5.1f ms, worst %6.1f ms, beyond 100 ms %3.0f, "
            "connections %zu (%zu units)\n",
            run + 1, r.seconds, r.counters.done(), r.counters.started(), f.medianAbs, f.worst, f.beyond100,
            r.connections, static_cast<size_t>(units.size()));
        ok = ok && r.counters.done() == expectSet &&
             r.connections <= static_cast<size_t>(units.size()) * 105 / 100;
        all.insert(all.end(), r.errors.begin(), r.errors.end());
    }
    const ErrorFigures f = figures(all);
    std::printf(
        "  all runs: n=%zu, median |error| %.1f ms (target <= %.0f), worst %.1f ms, within 100 ms %.2f %% "
        "(target %s)\n",
        f.count, f.medianAbs, medianTarget, f.worst, f.within100Share * 100,
        noneBeyond100 ? "100 %" : ">= 99 %");
    ok = ok && f.medianAbs <= medianTarget && (noneBeyond100 ? f.beyond100 == 0 : f.within100Share >= 0.99);
    return ok;
}

void setDelay(sim::SimUnits& units, int delayMs) {
    for (int unit = 0; unit < units.size(); ++unit)
        units.setBehaviour(unit, "", {std::nullopt, std::nullopt, delayMs, false});
}

// ---- a lean multi loop that waits for one second's start

struct LeanUnit {
    std::string url, login, rtc, setTime;
    CURL* h = nullptr;
    std::string body, reply;
    curl_slist* headers = nullptr;
    bool ok = true;
};

std::string encoded(const std::string& text) {
    return urlEncode(text) + std::string(1, '\0');
}

// Runs `step(unit)` for every unit still ok, `slots` at once (0: all at once).
void leanPhase(CURLM* m, std::vector<LeanUnit>& units, size_t slots,
               const std::function<const std::string&(LeanUnit&)>& body, bool login) {
    size_t next = 0, inFlight = 0;
    const auto post = [&](LeanUnit& u) {
        leanPost(m, u, body(u), login);
        ++inFlight;
    };
    for (;;) {
        while ((slots == 0 || inFlight < slots) && next < units.size()) {
            LeanUnit& u = units[next++];
            if (u.ok)
                post(u);
        }
        if (inFlight == 0 && next == units.size())
            return;
        int running = 0;
        curl_multi_perform(m, &running);
        int left = 0;
        bool any = false;
        while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            any = true;
            void* data = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &data);
            LeanUnit& u = *static_cast<LeanUnit*>(data);
            u.ok = msg->data.result == CURLE_OK;
            curl_multi_remove_handle(m, u.h);
            curl_slist_free_all(u.headers);
            curl_easy_reset(u.h);
            --inFlight;
        }
        if (!any)
            curl_multi_poll(m, nullptr, 0, 20, nullptr);
    }
}

struct LeanResult {
    double seconds = 0;
    int set = 0; // units whose every request went through
};

// Logs every unit in, waits for one second's start, sends the set times
// (`setTimeSlots` at once; 0: all at once), then writes the RTCs.
LeanResult leanOneSecond(const NodeList& list, size_t setTimeSlots) {
    std::vector<LeanUnit> units;
    for (const GroupParams& g : list)
        for (const NodeParams& n : g.nodes) {
            units.emplace_back();
            units.back().url = "http://" + n.ip + "/api.php";
            units.back().login = encoded(loginText(n));
            units.back().rtc = encoded(kRtcText);
            units.back().h = curl_easy_init();
        }
    const auto start = Clock::now();
    CURLM* m = curl_multi_init();
    curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, static_cast<long>(units.size() + 64));
    leanPhase(
        m, units, kParallel, [](LeanUnit& u) -> const std::string& { return u.login; }, true);
    // The next second's start, then the set times.
    const long long second =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() +
        1;
    std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::seconds(second)));
    for (LeanUnit& u : units)
        u.setTime = encoded(setTimeText(second));
    leanPhase(
        m, units, setTimeSlots, [](LeanUnit& u) -> const std::string& { return u.setTime; }, false);
    leanPhase(
        m, units, kParallel, [](LeanUnit& u) -> const std::string& { return u.login; }, true);
    leanPhase(
        m, units, kParallel, [](LeanUnit& u) -> const std::string& { return u.rtc; }, false);
    LeanResult out;
    for (LeanUnit& u : units) {
        out.set += u.ok;
        curl_easy_cleanup(u.h);
    }
    curl_multi_cleanup(m);
    out.seconds = secondsSince(start);
    return out;
}

// ---- the client in a process of its own

// The units' addresses, one a line, in a temporary file; empty on failure.
std::string writeAddresses(const sim::SimUnits& units) {
    char name[] = "/tmp/caldris-fleet-bench-list-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return {};
    std::string text;
    for (const std::string& ip : units.ips())
        text += ip + "\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written)
        std::remove(name);
    return written ? name : std::string();
}

// The units of an address file, in one group.
NodeList readAddresses(const char* file) {
    NodeList list{GroupParams{"Child", {}}};
    std::ifstream in(file);
    for (std::string ip; std::getline(in, ip);) {
        NodeParams n;
        n.ip = ip;
        n.name = ip;
        n.login = sim::kLogin;
        n.password = sim::kPassword;
        list[0].nodes.push_back(n);
    }
    return list;
}

// Runs this program with `args` and returns what it printed, or nothing
// when it failed.
std::optional<std::string> childOutput(const char* self, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return std::nullopt;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        std::vector<char*> argv{const_cast<char*>(self)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(self, argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

// A child closes the descriptors it inherited (the units' sockets among
// them): they would count against its open-file limit.
void closeInherited() {
    for (int fd = 3; fd < 65536; ++fd)
        close(fd);
}

// ---- 5,000 units under a low open-file limit, in a process of its own

// The child: closes what it inherited, lowers its limit, synchronises the
// units of `file`, and prints "total succeeded seconds".
int limitedChild(const char* file, rlim_t limit) {
    closeInherited();
    const rlimit files{limit, limit};
    if (setrlimit(RLIMIT_NOFILE, &files) != 0) {
        std::perror("setrlimit");
        return 2;
    }
    const NodeList list = readAddresses(file);
    NullLog log;
    NullProgress progress;
    RunResult counters;
    const auto start = Clock::now();
    counters = syncNodes(list, log, progress, kParallel);
    std::printf("%d %d %.3f\n", counters.started(), counters.done(), secondsSince(start));
    return 0;
}

bool limitRun(const char* self) {
    constexpr int kUnits = 5000;
    constexpr rlim_t kLimit = 1024;
    sim::SimUnits units(kUnits);
    const std::string list = writeAddresses(units);
    if (list.empty())
        return false;
    std::printf("%d instant units, Parallel=%d, open-file limit %d [%s]:\n", kUnits, kParallel,
                static_cast<int>(kLimit), load().c_str());
    const size_t before = units.connectionsAccepted();
    const std::optional<std::string> out = childOutput(self, {"limited-child", list, std::to_string(kLimit)});
    std::remove(list.c_str());
    int total = 0, succeeded = 0;
    double seconds = 0;
    if (out)
        std::sscanf(out->c_str(), "%d %d %lf", &total, &succeeded, &seconds);
    int rtc = 0;
    for (int unit = 0; unit < kUnits; ++unit)
        rtc += units.rtcWrites(unit) > 0;
    const ErrorFigures f = figures(setTimeErrors(units));
    const size_t connections = units.connectionsAccepted() - before;
    std::printf(
        "  %.2f s, set %d of %d (target: all), RTC written %d, connections %zu, median |error| %.1f ms, "
        "worst %.1f ms, within 100 ms %.2f %%\n",
        seconds, succeeded, total, rtc, connections, f.medianAbs, f.worst, f.within100Share * 100);
    return out && succeeded == kUnits && total == kUnits && rtc == kUnits &&
           connections <= kUnits * 105 / 100;
}

// ---- CPU time and poll() calls of the fleet run against the lean loop

std::atomic<unsigned long long> gPolls{0}; // every poll() of this process
std::atomic<unsigned long long> gWaits{0}; // those that may sleep (a time-out other than 0)

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The child: runs the fleet (or the lean loop) over the units of `file`,
// and prints "set seconds cpu-seconds polls waits" of that run alone: every
// thread of this process is the client's. The lean loop sends its set times
// kParallel at a time, as its other requests: thousands at once outlast
// their one-second time-out, and a unit whose request failed costs nothing
// further. It holds a connection to each unit of a portion at once, so it
// goes in portions of as many units as the fleet holds at most: 10,000
// connections and the units' 10,000 listening sockets would not fit under
// the usual limit of open files.
int clientChild(const char* kind, const char* file) {
    closeInherited();
    const NodeList list = readAddresses(file);
    const bool lean = std::strcmp(kind, "lean") == 0;
    startAtPhase(0.2);
    const double cpu = cpuSeconds();
    const unsigned long long polls = gPolls, waits = gWaits;
    const auto start = Clock::now();
    int set = 0;
    if (lean) {
        constexpr size_t kPortion = 4096;
        const std::vector<NodeParams>& units = list[0].nodes;
        for (size_t first = 0; first < units.size(); first += kPortion) {
            const auto end = units.begin() + static_cast<long>(std::min(units.size(), first + kPortion));
            const NodeList portion{GroupParams{"Portion", {units.begin() + static_cast<long>(first), end}}};
            set += leanOneSecond(portion, kParallel).set;
        }
    } else {
        NullLog log;
        NullProgress progress;
        set = syncNodes(list, log, progress, kParallel).done();
    }
    const double seconds = secondsSince(start);
    std::printf("%d %.3f %.3f %llu %llu\n", set, seconds, cpuSeconds() - cpu, gPolls - polls, gWaits - waits);
    return 0;
}

struct ClientRun {
    int set = 0;
    double seconds = 0, cpu = 0, polls = 0, waits = 0;
    std::vector<double> firstBurst; // the set-time errors of the first burst, ms
};

std::optional<ClientRun> clientRun(const char* self, sim::SimUnits& units, const std::string& list,
                                   const char* kind) {
    units.clearRequests();
    const std::optional<std::string> out = childOutput(self, {"client-child", kind, list});
    ClientRun r;
    unsigned long long polls = 0, waits = 0;
    if (!out ||
        std::sscanf(out->c_str(), "%d %lf %lf %llu %llu", &r.set, &r.seconds, &r.cpu, &polls, &waits) != 5)
        return std::nullopt;
    r.polls = static_cast<double>(polls);
    r.waits = static_cast<double>(waits);
    // The first burst carries the run's first second.
    std::optional<long long> first;
    for (int unit = 0; unit < units.size(); ++unit)
        for (const sim::Request& q : units.requests(unit))
            if (q.command == "setSysTime")
                first = std::min(first.value_or(carriedSecond(q)), carriedSecond(q));
    if (first)
        r.firstBurst = setTimeErrors(units, first);
    return r;
}

bool cpuFleet(const char* self, int count, int rounds) {
    sim::SimUnits units(count);
    const std::string list = writeAddresses(units);
    if (list.empty())
        return false;
    std::printf("%d instant units, Parallel=%d, each run in a process of its own, started 0.2 s into a "
                "second [%s]:\n",
                count, kParallel, load().c_str());
    const double n = count;
    bool ok = true;
    std::vector<double> fleetCpu, leanCpu, fleetPolls, leanPolls, fleetSeconds, leanSeconds, firstWorst;
    for (int round = 0; round < rounds; ++round) {
        const std::optional<ClientRun> lean = clientRun(self, units, list, "lean");
        const std::optional<ClientRun> fleet = clientRun(self, units, list, "fleet");
        if (!lean || !fleet) {
            std::printf("  round %d: a run failed\n", round + 1);
            ok = false;
            continue;
        }
        const ErrorFigures first = figures(fleet->firstBurst);
        std::printf("  round %d [%s]: lean %.2f s, CPU %.2f s, poll() %.1f a unit (%.2f may sleep), set %d; "
                    "fleet %.2f s, CPU %.2f s, poll() %.1f a unit (%.2f may sleep), set %d; first burst %zu "
                    "units, median |error| %.1f ms, worst %.1f ms\n",
                    round + 1, load().c_str(), lean->seconds, lean->cpu, lean->polls / n, lean->waits / n,
                    lean->set, fleet->seconds, fleet->cpu, fleet->polls / n, fleet->waits / n, fleet->set,
                    first.count, first.medianAbs, first.worst);
        // A lean run that lost units did less work: no comparison.
        ok = ok && lean->set == count && fleet->set == count && fleet->waits / n <= 3 && first.worst <= 25;
        fleetCpu.push_back(fleet->cpu);
        leanCpu.push_back(lean->cpu);
        fleetSeconds.push_back(fleet->seconds);
        leanSeconds.push_back(lean->seconds);
        firstWorst.push_back(first.worst);
        fleetPolls.push_back(fleet->polls / n);
        leanPolls.push_back(lean->polls / n);
    }
    std::remove(list.c_str());
    if (fleetCpu.empty())
        return false;
    const double cpuRatio = median(fleetCpu) / median(leanCpu);
    const double pollRatio = median(fleetPolls) / median(leanPolls);
    std::printf(
        "  median: wall fleet %.2f s, lean %.2f s; CPU fleet %.2f s, lean %.2f s, ratio %.2f (target <= "
        "1.5); poll() a unit fleet %.1f, lean %.1f, ratio %.2f (target <= 1.5); first burst worst "
        "|error| %.1f ms (target <= 25)\n",
        median(fleetSeconds), median(leanSeconds), median(fleetCpu), median(leanCpu), cpuRatio,
        median(fleetPolls), median(leanPolls), pollRatio, median(firstWorst));
    return ok && cpuRatio <= 1.5 && pollRatio <= 1.5;
}

} // namespace

// Every poll() of the program, libcurl's included, is counted on its way to
// the C library's (the benchmark's own definition comes first).
extern "C" int poll(pollfd* fds, nfds_t count, int timeoutMs) {
    using Poll = int (*)(pollfd*, nfds_t, int);
    static const Poll real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    gPolls.fetch_add(1, std::memory_order_relaxed);
    if (timeoutMs != 0)
        gWaits.fetch_add(1, std::memory_order_relaxed);
    return real(fds, count, timeoutMs);
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "limited-child") == 0)
        return limitedChild(argv[2], static_cast<rlim_t>(std::atol(argv[3])));
    if (argc == 4 && std::strcmp(argv[1], "client-child") == 0)
        return clientChild(argv[2], argv[3]);
    std::vector<std::string> parts(argv + 1, argv + argc);
    if (parts.empty())
        parts = {"edge", "speed", "limit", "cpu", "connections"};
    // (`edge-200`, `edge-dead` and `edge-5000` run one fleet of `edge`.)
    const auto wanted = [&](const char* part) {
        return std::find(parts.begin(), parts.end(), part) != parts.end();
    };
    // A folder of our own: the program reads "cookies.txt" from the working folder.
    char folder[] = "/tmp/caldris-fleet-bench-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
        return 2;
    raiseFileLimit();
    bool ok = true;

    if (wanted("edge") || wanted("edge-200")) {
        sim::SimUnits units(200);
        ok = edgeFleet("200 live units", units, {units.group("Live")}, 6, 200, 20, true) && ok;
    }
    if (wanted("edge") || wanted("edge-dead")) {
        sim::SimUnits units(1000);
        setDelay(units, 1);
        for (int unit = 9; unit < 1000; unit += 10)
            units.setSilent(unit);
        ok = edgeFleet("1,000 units, every 10th dead, 1 ms replies", units, {units.group("Dead")}, 4, 900, 20,
                       true) &&
             ok;
    }
    if (wanted("edge") || wanted("edge-5000")) {
        sim::SimUnits units(5000);
        ok = edgeFleet("5,000 instant units", units, {units.group("Many")}, 2, 5000, 30, false) && ok;
    }
    if (wanted("speed")) {
        constexpr int kUnits = 1000;
        sim::SimUnits units(kUnits, false);
        const NodeList list{units.group("Speed")};
        std::printf(
            "1,000 instant units, Parallel=%d: fleet run against a lean loop that waits for one second's "
            "start, both started 0.2 s into a second [%s]:\n",
            kParallel, load().c_str());
        std::vector<double> fleet, lean;
        for (int round = 0; round < 3; ++round) {
            startAtPhase(0.2);
            lean.push_back(leanOneSecond(list, 0).seconds);
            const FleetRun r = synchronise(units, list, kParallel, 0.2);
            fleet.push_back(r.seconds);
            ok = ok && r.counters.done() == kUnits;
            std::printf("  round %d: lean %.3f s, fleet %.3f s\n", round + 1, lean.back(), fleet.back());
        }
        const double f = median(fleet), l = median(lean);
        std::printf("  median: fleet %.3f s, lean %.3f s, ratio %.3f (target <= 1.3)\n", f, l, f / l);
        ok = ok && f / l <= 1.3;
    }

    if (wanted("limit"))
        ok = limitRun("/proc/self/exe") && ok;
    if (wanted("cpu") || wanted("cpu-5000"))
        ok = cpuFleet("/proc/self/exe", 5000, 3) && ok;
    if (wanted("cpu") || wanted("cpu-10000"))
        ok = cpuFleet("/proc/self/exe", 10000, 2) && ok;

    if (wanted("connections") || wanted("sequential")) {
        std::printf("connections of one-at-a-time runs [%s]:\n", load().c_str());
        struct Fleet {
            const char* name;
            int units, delayMs;
            bool dead;
        };
        std::vector<Fleet> fleets;
        if (wanted("connections"))
            fleets = {{"200 live units", 200, 0, false},
                      {"1,000 instant units", 1000, 0, false},
                      {"5,000 instant units", 5000, 0, false}};
        if (wanted("sequential"))
            fleets.push_back({"1,000 units, every 10th dead, 1 ms replies", 1000, 1, true});
        for (const Fleet& fleet : fleets) {
            sim::SimUnits units(fleet.units, false);
            setDelay(units, fleet.delayMs);
            if (fleet.dead)
                for (int unit = 9; unit < fleet.units; unit += 10)
                    units.setSilent(unit);
            const NodeList list{units.group("One")};
            const size_t before = units.connectionsAccepted();
            NullLog log;
            NullProgress progress;
            RunResult counters;
            const auto start = Clock::now();
            counters = syncNodes(list, log, progress, 1);
            const size_t one = units.connectionsAccepted() - before;
            const double t = secondsSince(start);
            const FleetRun r = synchronise(units, list, kParallel, 0.5);
            std::printf("  %-44s one at a time %zu connections (%.2f s), fleet mode %zu (%.2f s), ratio %.3f "
                        "(target <= 1.05)\n",
                        fleet.name, one, t, r.connections, r.seconds,
                        static_cast<double>(r.connections) / static_cast<double>(one));
            ok = ok && r.connections * 100 <= one * 105;
        }
    }

    std::remove((std::string(folder) + "/cookies.txt").c_str());
    rmdir(folder);
    std::printf("%s\n", ok ? "all targets met" : "a target was missed");
    return ok ? 0 : 1;
}
