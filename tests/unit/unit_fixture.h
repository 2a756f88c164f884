#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "base/log_sink.h"
#include "base/progress.h"
#include "tests/support/env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/unit/support/sim_unit.h"
#include "unit/pc_clock.h"
#include "unit/reference_clock.h"
#include "unit/run_result.h"

/// Makes `folder` the working folder while it lives ("cookies.txt" is looked
/// for there).
class InWorkingFolder {
public:
    explicit InWorkingFolder(const std::string& folder) {
        std::error_code error;
        previous_ = std::filesystem::current_path(error);
        std::filesystem::current_path(folder, error);
        EXPECT_FALSE(error) << folder << ": " << error.message();
    }
    ~InWorkingFolder() {
        if (!previous_.empty()) {
            std::error_code error;
            std::filesystem::current_path(previous_, error);
            EXPECT_FALSE(error) << error.message();
        }
    }

private:
    std::filesystem::path previous_;
};

/// The PC clock stands at `seconds` and `microseconds` while it lives.
class FixedPcClock {
public:
    explicit FixedPcClock(long long seconds, long long microseconds = 0) {
        overridePcClock([=] { return seconds * 1000000 + microseconds; });
    }
    ~FixedPcClock() { overridePcClock({}); }
};

/// The PC clock reads the true time of `units` while it lives (SimUnits::nowUs:
/// the system clock, or the units' time source, moved on by advanceTime), so
/// that a night passed with units.advanceTime(sim::kDayUs) passes for the
/// program too. Make it after the units: it must end first.
class PcClockOfTheUnits {
public:
    explicit PcClockOfTheUnits(const sim::SimUnits& units) {
        overridePcClock([&units] { return units.nowUs(); });
    }
    ~PcClockOfTheUnits() { overridePcClock({}); }
    PcClockOfTheUnits(const PcClockOfTheUnits&) = delete;
    PcClockOfTheUnits& operator=(const PcClockOfTheUnits&) = delete;
};

/// The platform says `state` of the PC's clock while it lives (the test
/// machine's clock follows no time source, and its state is not the test's);
/// then what was said before comes back.
class StandInReferenceClock {
public:
    explicit StandInReferenceClock(ReferenceClock state)
        : previous_(overrideReferenceClock([state] { return state; })) {}
    ~StandInReferenceClock() { overrideReferenceClock(previous_); }
    StandInReferenceClock(const StandInReferenceClock&) = delete;
    StandInReferenceClock& operator=(const StandInReferenceClock&) = delete;

private:
    std::function<ReferenceClock()> previous_;
};

/// The platform's own answer while it lives.
class RealReferenceClock {
public:
    RealReferenceClock() : previous_(overrideReferenceClock({})) {}
    ~RealReferenceClock() { overrideReferenceClock(previous_); }
    RealReferenceClock(const RealReferenceClock&) = delete;
    RealReferenceClock& operator=(const RealReferenceClock&) = delete;

private:
    std::function<ReferenceClock()> previous_;
};

/// The PC clock runs with the system clock, set to `seconds` and
/// `microseconds` when made, while it lives.
class RunningPcClock {
public:
    explicit RunningPcClock(long long seconds, long long microseconds = 0)
        : offset_(seconds * 1000000 + microseconds - systemMicroseconds()) {
        const long long offset = offset_;
        overridePcClock([offset] { return systemMicroseconds() + offset; });
    }
    ~RunningPcClock() { overridePcClock({}); }
    /// What this clock read at `systemUs` (µs since 1970 on the system clock).
    long long at(long long systemUs) const { return systemUs + offset_; }

    static long long systemMicroseconds() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

private:
    long long offset_;
};

/// A transfer handle for one test.
class CurlHandle {
public:
    CurlHandle() : handle_(curl_easy_init()) {}
    ~CurlHandle() { curl_easy_cleanup(handle_); }
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    CURL* get() const { return handle_; }

private:
    CURL* handle_;
};

/// Each unit's outcome in a run, in list order.
inline std::vector<UnitOutcome> outcomesOf(const RunResult& run) {
    std::vector<UnitOutcome> outcomes;
    for (const UnitResult& unit : run.units)
        outcomes.push_back(unit.outcome);
    return outcomes;
}

/// For each unit of a run, in list order: whether the run finished it.
inline std::vector<bool> finishedOf(const RunResult& run) {
    std::vector<bool> finished;
    for (const UnitResult& unit : run.units)
        finished.push_back(ranToItsEnd(unit.outcome));
    return finished;
}

/// Records what a batch run shows; answers "cancelled" from update number
/// `cancelAt` on (1-based; 0: never).
class RecordingProgress final : public ProgressSink {
public:
    explicit RecordingProgress(size_t cancelAt = 0) : cancelAt_(cancelAt) {}
    void open(const std::string& t, const std::string& m, int max) override {
        title = t, message = m, maximum = max;
        ++opened;
    }
    bool update(int value) override {
        values.push_back(value);
        return cancelAt_ == 0 || values.size() < cancelAt_;
    }
    void close() override { ++closed; }

    std::string title, message;
    int maximum = -1;
    int opened = 0, closed = 0;
    std::vector<int> values;

private:
    size_t cancelAt_;
};

/// Units on loopback, a fresh working folder, a handle and a log.
class UnitTestBase : public testing::Test {
protected:
    explicit UnitTestBase(int units = 1) : units_(units) {}

    TempFolder folder_;
    InWorkingFolder cwd_{folder_.path()};
    sim::SimUnits units_;
    CurlHandle handle_;
    StringLogSink log_;
};
