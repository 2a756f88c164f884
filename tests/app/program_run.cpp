/*
 * Starts a program as a separate process with a changed environment and gathers what it did.
 * runProgram hands the launch to startProgram, which has environmentFor build the variables, then
 * polls the process until it ends or the time limit passes and reads its output back from files.
 * withClock starts nothing: it returns an environment to pass to either of them. A caller of
 * startProgram has to reap the process itself, while runProgram does so before it returns.
 */
#include "tests/app/program_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

ProgramFolder::ProgramFolder() {
    std::error_code error;
    // A hard link cannot cross file systems, so a failure here falls back to a real copy.
    fs::create_hard_link(CALDRIS_EXECUTABLE, executable(), error);
    if (error)
        fs::copy_file(CALDRIS_EXECUTABLE, executable(), fs::copy_options::overwrite_existing);
}

namespace {

std::vector<std::string> environmentFor(const ProgramEnvironment& env) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry && !env.clear; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool dropped = false;
        for (const std::string& unset : env.unset)
            dropped = dropped || name == unset;
        // Inherited entries that `set` replaces are dropped too, or the program would get the same
        // name twice.
        for (const auto& set : env.set)
            dropped = dropped || name == set.first;
        if (!dropped)
            result.push_back(text);
    }
    for (const auto& set : env.set)
        result.push_back(set.first + "=" + set.second);
    return result;
}

// The pointers lead into the strings of `texts`, which must outlive the result and stay unchanged.
// The closing null marks the end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ProgramEnvironment withClock(ProgramEnvironment env, const FakeClock& clock) {
    std::string preload = CALDRIS_CLOCK_SHIM;
    // environmentFor drops the inherited LD_PRELOAD once `set` names it, so its value is carried
    // over here, after the shim.
    if (const char* other = std::getenv("LD_PRELOAD"); other && *other)
        preload += std::string(":") + other;
    env.set.emplace_back("LD_PRELOAD", preload);
    // The sanitizers' runtime would insist on coming first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // An inherited "a=1" becomes "a=1:verify_asan_link_order=0"; with none, no leading colon is
    // written.
    env.set.emplace_back("ASAN_OPTIONS", std::string(asan && *asan ? asan : "") + (asan && *asan ? ":" : "") +
                                             "verify_asan_link_order=0");
    if (clock.state)
        env.set.emplace_back("CALDRIS_FAKE_CLOCK_STATE", clock.state);
    if (clock.second)
        env.set.emplace_back("CALDRIS_FAKE_CLOCK_SECONDS", std::to_string(clock.second));
    return env;
}

pid_t startProgram(const std::vector<std::string>& args, const std::string& workFolder,
                   const ProgramEnvironment& env, const std::string& outPath, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order added: relative output paths are opened from the caller's
    // folder, before this change of folder.
    posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());

    std::vector<std::string> argTexts = args;
    std::vector<std::string> envTexts = environmentFor(env);
    std::vector<char*> argv = pointers(argTexts);
    std::vector<char*> envp = pointers(envTexts);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so `rc` and not errno goes into the message.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error(std::string("cannot start ") + args[0] + ": " + std::strerror(rc));
    return pid;
}

ProgramResult runProgram(const std::vector<std::string>& args, const std::string& workFolder,
                         const ProgramEnvironment& env, int timeoutMs) {
    TempFolder output;
    // Files, unlike pipes, never fill up and block the program while the loop below only polls.
    const std::string outPath = output.file("out");
    const std::string errPath = output.file("err");
    const pid_t pid = startProgram(args, workFolder, env,
                                   env.standardOutput.empty() ? outPath : env.standardOutput, errPath);

    ProgramResult result;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() > end) {
            result.timedOut = true;
            // SIGKILL cannot be caught, so the blocking waitpid that follows ends and leaves no
            // zombie.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Death by a signal leaves exitStatus at -1.
    if (!result.timedOut && WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    result.out = env.standardOutput.empty() ? readFileBytes(outPath) : std::string();
    result.err = readFileBytes(errPath);
    return result;
}
