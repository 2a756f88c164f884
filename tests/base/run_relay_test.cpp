// A run on a thread of its own, shown on this one: what it wrote arrives
// whole and in order, Cancel reaches it, its failure is thrown here, and it
// never waits for the showing side.
#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/run_relay.h"

namespace {

/// A showing side that notes what reached it, in order, and answers Cancel
/// from the moment a value of `cancelAt` or more is shown.
class Shown final : public LogSink, public ProgressSink {
public:
    void append(const std::string& text) override { seen.push_back("text " + text); }
    void appendReply(const std::string& reply) override { seen.push_back("reply " + reply); }
    void hold() override { seen.push_back("hold"); }
    void flush() override { seen.push_back("flush"); }
    void open(const std::string& title, const std::string& message, int maximum) override {
        seen.push_back("open " + title + "/" + message + "/" + std::to_string(maximum));
    }
    bool update(int value) override {
        seen.push_back("update " + std::to_string(value));
        cancelled = cancelled || (cancelAt >= 0 && value >= cancelAt);
        return !cancelled;
    }
    bool poll() override {
        ++polls;
        return !cancelled;
    }
    void describe(const std::string& message) override { seen.push_back("describe " + message); }
    void close() override { seen.push_back("close"); }

    std::vector<std::string> seen;
    int cancelAt = -1;
    bool cancelled = false;
    int polls = 0;
};

} // namespace

TEST(RunRelay, WhatTheRunWroteArrivesInOrderWithOnlyTheLatestOfSeveralValues) {
    std::promise<void> written;
    RelayedRun run([&](LogSink& log, ProgressSink& progress) {
        progress.open("Синхронизация", "Подключение", 3);
        log.hold();
        log.append("unit 1\n");
        progress.describe("1 из 3");
        EXPECT_TRUE(progress.update(1));
        EXPECT_TRUE(progress.update(2));
        log.appendReply(std::string(5000, 'x'));
        log.flush();
        EXPECT_TRUE(progress.update(3));
        progress.close();
        written.set_value();
    });
    // The run gets to its end without the showing side taking anything.
    written.get_future().wait();

    Shown shown;
    run.showUntilDone(shown, shown);
    EXPECT_EQ(shown.seen, (std::vector<std::string>{
                              "open Синхронизация/Подключение/3", "hold", "text unit 1\n", "describe 1 из 3",
                              "update 2", "reply " + std::string(5000, 'x'), "flush", "update 3", "close"}));
    EXPECT_GE(shown.polls, 1);
}

TEST(RunRelay, CancelOnTheShowingSideStopsTheRunAtItsNextUpdate) {
    std::atomic<int> lastValue{0};
    RelayedRun run([&](LogSink&, ProgressSink& progress) {
        // A run that goes on until it is told to stop, as a batch does.
        for (int value = 1; value < 1000000; ++value) {
            lastValue = value;
            if (!progress.update(value) || !progress.poll())
                return;
            if (value % 100 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    Shown shown;
    shown.cancelAt = 5;
    run.showUntilDone(shown, shown);
    EXPECT_TRUE(shown.cancelled);
    EXPECT_LT(lastValue.load(), 1000000 - 1) << "the run went to its end";
}

TEST(RunRelay, AFailureOfTheRunIsThrownOnTheShowingSide) {
    RelayedRun run([](LogSink& log, ProgressSink&) {
        log.append("before\n");
        throw std::runtime_error("disk gone");
    });
    Shown shown;
    EXPECT_THROW(run.showUntilDone(shown, shown), std::runtime_error);
    EXPECT_EQ(shown.seen, std::vector<std::string>{"text before\n"});
}

TEST(RunRelay, ARunNotShownToItsEndIsCancelledAndWaitedFor) {
    std::atomic<bool> stopped{false};
    {
        RelayedRun run([&](LogSink&, ProgressSink& progress) {
            while (progress.poll())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopped = true;
        });
    }
    EXPECT_TRUE(stopped);
}
