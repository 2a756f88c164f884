// Start-up of the built program: `caldrissync --version` and the unattended
// run without a display over an empty unit list, each run 15 times; the
// median wall time and the median peak memory (resident set) of each.
//
//   startup_bench [executable...]    (default: the program of this build)
//
// Several executables (an older build, say) are run in turns, so that a
// change of load hits them alike.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Sample {
    double seconds = 0;
    long peakKiB = 0;
    int status = 0;
};

// Runs `program argument` in `folder` without a display, its output dropped.
Sample run(const std::string& program, const char* argument, const std::string& folder) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(program.c_str(), program.c_str(), argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Sample s;
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.peakKiB = usage.ru_maxrss;
    s.status = status;
    return s;
}

template <typename T> T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string load() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> programs(argv + 1, argv + argc);
    if (programs.empty())
        programs.push_back(CALDRIS_EXECUTABLE);
    char base[] = "/tmp/caldris-startup-bench-XXXXXX";
    if (!mkdtemp(base))
        return 2;
    // Each program in a folder of its own (it keeps its data beside it),
    // with the help module when there is one.
    std::vector<std::string> copies;
    for (size_t i = 0; i < programs.size(); ++i) {
        const std::string folder = std::string(base) + "/" + std::to_string(i);
        fs::create_directories(folder + "/config");
        const fs::path source(programs[i]);
        fs::copy_file(source, folder + "/caldrissync");
        const fs::path module = source.parent_path() / "caldrissync-help.so";
        if (fs::exists(module))
            fs::copy_file(module, folder + "/caldrissync-help.so");
        copies.push_back(folder + "/caldrissync");
    }
    setenv("XDG_CONFIG_HOME", (std::string(base) + "/config").c_str(), 1);
    constexpr int kRuns = 15;
    std::printf("start-up, median of %d runs [load %s]:\n", kRuns, load().c_str());
    for (const char* argument : {"--version", "start_task"}) {
        std::vector<std::vector<Sample>> samples(copies.size());
        for (int round = 0; round < kRuns; ++round)
            for (size_t i = 0; i < copies.size(); ++i)
                samples[i].push_back(run(copies[i], argument, fs::path(copies[i]).parent_path().string()));
        for (size_t i = 0; i < copies.size(); ++i) {
            std::vector<double> seconds;
            std::vector<long> peak;
            for (const Sample& s : samples[i]) {
                seconds.push_back(s.seconds);
                peak.push_back(s.peakKiB);
            }
            std::printf("  %-12s %-40s %.3f s, peak %.1f MiB (status %d)\n", argument, programs[i].c_str(),
                        median(seconds), static_cast<double>(median(peak)) / 1024, samples[i].back().status);
        }
    }
    fs::remove_all(base);
    return 0;
}
