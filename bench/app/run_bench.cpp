// Timed harness: the built program's unattended run ("caldrissync
// start_task") over 1,000 reachable simulated units, in its window (on the
// display of DISPLAY) and without a display, one unit at a time and in fleet
// mode. Target: the window run takes at most 1.3 x the run without a display.
//
//   run_bench [executable]    (default: the program of this build)
//
// Run it on a display with a session bus, e.g. under
// xvfb-run -a dbus-run-session -- scripts/test-session.sh build/.../run_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/paths.h"
#include "nodes/node_store.h"
#include "tests/unit/support/sim_unit.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Runs "program start_task" in `folder`, with or without the display, its
// output dropped; the seconds it took.
double timedRun(const std::string& program, const std::string& folder, bool display) {
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!display) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        std::freopen("/dev/null", "w", stdout);
        execl(program.c_str(), program.c_str(), "start_task", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 255)
        std::printf("warning: the program ended with status %d\n", status);
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::puts("run_bench needs a display (DISPLAY)");
        return 2;
    }
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    char base[] = "/tmp/caldris-run-bench-XXXXXX";
    if (!mkdtemp(base))
        return 2;
    const std::string folder = base;
    const std::string program = folder + "/caldrissync";
    fs::copy_file(argc > 1 ? argv[1] : CALDRIS_EXECUTABLE, program);
    // The password key of this run, for the program too.
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    overrideAppFolder(folder);

    const int kUnits = std::getenv("RUN_BENCH_UNITS") ? std::atoi(std::getenv("RUN_BENCH_UNITS")) : 1000;
    sim::SimUnits units(kUnits, false);
    writeNodeStore({units.group("Bench")});

    bool ok = true;
    std::printf("unattended run over %d reachable units (median of 5 runs):\n", kUnits);
    for (const char* setting : {"", "Parallel=32\r\n"}) {
        const std::string config = folder + "/data/config.ini";
        fs::remove(config);
        if (std::FILE* file = *setting ? std::fopen(config.c_str(), "wb") : nullptr) {
            std::fputs(setting, file);
            std::fclose(file);
        }
        std::vector<double> window, headless;
        for (int round = 0; round < 5; ++round) {
            headless.push_back(timedRun(program, folder, false));
            window.push_back(timedRun(program, folder, true));
        }
        const double w = median(window), h = median(headless);
        std::printf("  %-16s without a display %.2f s, in the window %.2f s: ratio %.2f (target <= 1.3)\n",
                    *setting ? "fleet mode (32):" : "one at a time:", h, w, w / h);
        ok = ok && w / h <= 1.3;
    }
    fs::remove_all(folder);
    std::printf("%s\n", ok ? "all targets met" : "a target was missed");
    return ok ? 0 : 1;
}
