#pragma once

// Runs the built program the way a user or the scheduler starts it: a
// separate process from a copy of the executable in a folder of its own.

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "tests/support/temp_folder.h"

/// A temporary application folder holding a copy (a hard link where possible)
/// of the built caldrissync executable; the program's data folder is below it.
/// While it lives, this process's appFolder() and configuration folder are
/// the program's too, so the test can write the node store the program reads.
class ProgramFolder : public TempAppFolder {
public:
    ProgramFolder();
    std::string executable() const { return file("caldrissync"); }
    std::string dataFile(const std::string& name) const { return file("data/" + name); }
};

struct ProgramResult {
    int exitStatus = -1;   ///< 0..255; -1 when it did not exit normally
    bool timedOut = false; ///< killed after the time limit
    std::string out;       ///< standard output
    std::string err;       ///< standard error
};

struct ProgramEnvironment {
    ProgramEnvironment(std::vector<std::string> removed = {},
                       std::vector<std::pair<std::string, std::string>> added = {})
        : unset(std::move(removed)), set(std::move(added)) {}

    std::vector<std::string> unset;                       ///< variables removed
    std::vector<std::pair<std::string, std::string>> set; ///< variables set
    /// Start from an empty environment (as "env -i" does): only `set` is there.
    bool clear = false;
    /// A file standard output goes to (such as /dev/full) instead of being collected.
    std::string standardOutput;
};

/// What the PC's clock says under the program (tests/app/clock_shim.cpp):
/// the kernel's state of its clock and the wall clock's second.
struct FakeClock {
    const char* state = nullptr; ///< "synchronised:<µs>", "unsynchronised", "failing"; null: the real one
    long long second = 0;        ///< the wall clock's second (UTC) at the start; 0: the real one
};

/// `env` with the program's clock replaced as `clock` says.
ProgramEnvironment withClock(ProgramEnvironment env, const FakeClock& clock);

/// Starts `args` (args[0] is the program) in the folder `workFolder` with
/// this process's environment changed by `env` (its standardOutput aside),
/// standard output and error going to the files named, and returns at once:
/// the caller waits for the process (waitpid).
pid_t startProgram(const std::vector<std::string>& args, const std::string& workFolder,
                   const ProgramEnvironment& env, const std::string& outPath = "/dev/null",
                   const std::string& errPath = "/dev/null");

/// Runs `args` (args[0] is the program) in the folder `workFolder` with this
/// process's environment changed by `env`, and waits at most `timeoutMs`.
ProgramResult runProgram(const std::vector<std::string>& args, const std::string& workFolder,
                         const ProgramEnvironment& env = {}, int timeoutMs = 60000);
