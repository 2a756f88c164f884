#pragma once

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/log_sink.h"
#include "app/progress.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/unit/support/sim_unit.h"
#include "unit/pc_clock.h"

/// Makes `folder` the working folder while it lives ("cookies.txt" is looked
/// for there).
class InWorkingFolder {
public:
    explicit InWorkingFolder(const std::string& folder) {
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer))
            previous_ = buffer;
        EXPECT_EQ(chdir(folder.c_str()), 0);
    }
    ~InWorkingFolder() {
        if (!previous_.empty()) {
            EXPECT_EQ(chdir(previous_.c_str()), 0);
        }
    }

private:
    std::string previous_;
};

/// Sets the process's time zone (a POSIX TZ text) while it lives.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ"))
            previous_ = old, hadOne_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadOne_)
            setenv("TZ", previous_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string previous_;
    bool hadOne_ = false;
};

/// The PC clock stands at `seconds` while it lives.
class FixedPcClock {
public:
    explicit FixedPcClock(long long seconds) {
        overridePcClock([seconds] { return seconds; });
    }
    ~FixedPcClock() { overridePcClock({}); }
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
