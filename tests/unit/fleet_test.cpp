// Fleet mode (several units at once) against the one-at-a-time run.
#include "unit/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/unit/unit_fixture.h"
#include "unit/unit_texts.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr long long kNewYear = 1735689600;

// One request as the unit saw it, with the session number in its cookie
// counted from the run's first session, so two runs compare.
struct WireRequest {
    std::string raw;
    bool operator==(const WireRequest& other) const { return raw == other.raw; }
};

std::vector<std::vector<WireRequest>> wire(const sim::SimUnits& units) {
    std::map<std::string, int> sessions; // session id -> number in this run
    std::vector<std::vector<WireRequest>> out;
    for (int unit = 0; unit < units.size(); ++unit) {
        out.emplace_back();
        for (const sim::Request& r : units.requests(unit)) {
            std::string raw = r.raw;
            const size_t at = raw.find("session=");
            if (at != std::string::npos) {
                const size_t end = raw.find_first_of(";\r", at);
                const std::string id = raw.substr(at, end - at);
                const int n = sessions.emplace(id, static_cast<int>(sessions.size())).first->second;
                raw.replace(at, end - at, "session#" + std::to_string(n));
            }
            out.back().push_back({raw});
        }
    }
    return out;
}

/// The wire with the time of every setSysTime replaced by "T".
std::vector<std::vector<WireRequest>> withoutTimes(std::vector<std::vector<WireRequest>> wire) {
    static const std::regex time(R"((time(%22|")(%3A|:))[0-9]+)");
    for (auto& unit : wire)
        for (WireRequest& r : unit)
            r.raw = std::regex_replace(r.raw, time, "$1T");
    return wire;
}

std::ostream& operator<<(std::ostream& os, const WireRequest& r) {
    return os << r.raw;
}

// A run's visible outcome.
struct Outcome {
    std::string log;
    int total = 0, succeeded = 0;
    std::vector<int> progress;
    std::vector<std::vector<WireRequest>> wire;
    NodeList checked;
};

} // namespace

// Every kind of unit a fleet meets, in groups with an empty one between.
class Fleet : public testing::Test {
protected:
    // Unit 11 listens on port 80 of a bare address.
    Fleet() : units_(14, true, 1) {}

    NodeList fleetList() const {
        NodeList list{units_.group("A", 0, 5), units_.group(cp1251("Пустая"), 0, 0), units_.group("B", 5, 5),
                      units_.group("C", 10, 4)};
        list[2].nodes[2].password.clear(); // unit 7
        list[2].nodes[2].unreadablePassword = "AQAAANCMnd8BFdERjHoAwE";
        return list;
    }

    // Set before each run: some behaviours count the requests answered.
    void configure() {
        for (int unit = 0; unit < units_.size(); ++unit)
            units_.setClock(unit, kNewYear - 100 - unit);
        units_.setRefusing(1);
        units_.setSilent(2);                                                       // accepts, never answers
        units_.setBehaviour(3, "login", {std::nullopt, std::nullopt, 600, false}); // slow
        units_.setBehaviour(4, "", {401, std::string("{\"error\":\"denied\"}"), 0, false});
        units_.setBehaviour(5, "", {500, std::string("{\"error\":\"crash\"}"), 0, false});
        units_.setBehaviour(6, "ntplist",
                            {std::nullopt, std::string("{\"time\":5}"), 0, false}); // other board
        // 7: unreadable password; 8: needs the session cookie (as every unit does)
        units_.setReplyStyle(9, sim::ReplyStyle::Chunked);
        units_.setReplyStyle(10, sim::ReplyStyle::ConnectionClose);
        units_.setReplyStyle(12, sim::ReplyStyle::Http10);
        units_.setSilentAfter(13, 2); // stops answering after the set time
    }

    Outcome synchronise(int parallel) {
        configure();
        units_.clearRequests();
        Outcome out;
        StringLogSink log;
        RecordingProgress progress;
        const RunResult run = syncNodes(fleetList(), log, progress, parallel);
        out.log = log.text();
        out.total = run.started();
        out.succeeded = run.done();
        out.progress = progress.values;
        out.wire = wire(units_);
        EXPECT_FALSE(run.cancelled);
        EXPECT_EQ(finishedOf(run), std::vector<bool>(14, true));
        return out;
    }

    Outcome check(int parallel) {
        configure();
        units_.clearRequests();
        Outcome out;
        StringLogSink log;
        RecordingProgress progress;
        out.checked = fleetList();
        checkNodes(log, progress, out.checked, parallel);
        out.log = log.text();
        out.progress = progress.values;
        out.wire = wire(units_);
        return out;
    }

    TempFolder folder_;
    InWorkingFolder cwd_{folder_.path()};
    sim::SimUnits units_;
};

// A burst of set times is centred on the second's start, so that its first
// and its last unit are set equally close to it: it begins at most half a
// burst (about 20 ms of sending) before the second starts.
constexpr long long kHalfBurstUs = 20000;

TEST_F(Fleet, GivesTheLogCountersAndWireOfTheOneAtATimeRunWithAPcClockThatRuns) {
    // The PC clock runs: the logged-in units wait for it to start a new
    // second and are sent that second. Only the times sent differ from the
    // one-at-a-time run, which sends the time rounded when it gets there.
    ScopedTimeZone zone("UTC0");
    RunningPcClock clock(kNewYear, 300000);
    const Outcome one = synchronise(1);
    const Outcome many = synchronise(4);
    int sent = 0;
    for (int unit = 0; unit < units_.size(); ++unit) {
        for (const sim::Request& r : units_.requests(unit)) {
            if (r.command != "setSysTime")
                continue;
            ++sent;
            const long long second = std::stoll(r.text.substr(r.text.rfind(':') + 1));
            const long long received = clock.at(r.receivedUs);
            EXPECT_GE(received, second * 1000000 - kHalfBurstUs) << unit;
            EXPECT_LT(received, second * 1000000 + 500000) << unit << ": not just after the second started";
        }
    }
    // All but the unreachable, the silent and the unreadable one, and the two
    // that refuse their login with an error status.
    EXPECT_EQ(sent, 9);
    EXPECT_EQ(many.log, one.log);
    EXPECT_EQ(many.total, one.total);
    EXPECT_EQ(many.succeeded, one.succeeded);
    EXPECT_EQ(many.progress, one.progress);
    EXPECT_EQ(withoutTimes(many.wire), withoutTimes(one.wire));
    EXPECT_EQ(one.total, 14);
    EXPECT_EQ(one.succeeded, 9);
}

TEST_F(Fleet, GivesTheLogCountersAndWireOfTheOneAtATimeRun) {
    // The PC clock stands still (as when it was set back during the run):
    // the logged-in units wait their longest for a new second, then are
    // sent the time as it is.
    ScopedTimeZone zone("UTC0");
    FixedPcClock clock(kNewYear);
    const Outcome one = synchronise(1);
    const Outcome many = synchronise(4);
    const std::vector<sim::Request> unit0 = units_.requests(0);
    ASSERT_GE(unit0.size(), 2u);
    EXPECT_EQ(unit0[1].command, "setSysTime");
    EXPECT_GE(unit0[1].receivedUs - unit0[0].receivedUs, 1100000) << "sent before the longest wait was over";
    EXPECT_EQ(many.log, one.log);
    EXPECT_EQ(many.total, one.total);
    EXPECT_EQ(many.succeeded, one.succeeded);
    EXPECT_EQ(many.progress, one.progress);
    EXPECT_EQ(many.wire, one.wire);
    // What the one-at-a-time run did, so that the comparison means something.
    EXPECT_EQ(one.total, 14);
    EXPECT_EQ(one.succeeded, 9); // as above: the units that refuse with an error status are not set
    EXPECT_NE(one.log.find(cp1251("Группа Пустая\n")), std::string::npos);
    EXPECT_EQ(units_.lastSetTime(0), kNewYear);

    const Outcome checkOne = check(1);
    const Outcome checkMany = check(8);
    EXPECT_EQ(checkMany.log, checkOne.log);
    EXPECT_EQ(checkMany.progress, checkOne.progress);
    EXPECT_EQ(checkMany.wire, checkOne.wire);
    ASSERT_EQ(checkMany.checked.size(), checkOne.checked.size());
    for (size_t g = 0; g < checkOne.checked.size(); ++g)
        for (size_t u = 0; u < checkOne.checked[g].nodes.size(); ++u) {
            const NodeParams &a = checkOne.checked[g].nodes[u], &b = checkMany.checked[g].nodes[u];
            EXPECT_EQ(b.unitTime, a.unitTime) << a.name;
            EXPECT_EQ(b.checkTime, a.checkTime) << a.name;
            EXPECT_EQ(b.timeDiff, a.timeDiff) << a.name;
        }
    EXPECT_EQ(checkOne.checked[0].nodes[0].timeDiff, "00:01:40");
}

TEST(FleetCancel, ContactsNoUnitAfterItAndEndsTheOnesUnderWay) {
    // Ten units, three at a time, that hold their logins unanswered; Cancel
    // once the first three logins have arrived, while those requests would
    // wait until their time-out.
    TempFolder folder;
    InWorkingFolder cwd(folder.path());
    sim::SimUnits units(10);
    for (int unit = 0; unit < 10; ++unit)
        units.setBehaviour(unit, "login", {std::nullopt, std::nullopt, 0, false, true});

    class CancelLater final : public ProgressSink {
    public:
        explicit CancelLater(const sim::SimUnits& units) : units_(units) {}
        void open(const std::string&, const std::string&, int) override {}
        bool update(int) override { return !cancelled; }
        bool poll() override {
            if (cancelled)
                return false;
            std::vector<size_t> counts;
            size_t underWay = 0;
            for (int unit = 0; unit < units_.size(); ++unit) {
                counts.push_back(units_.requests(unit).size());
                underWay += counts.back() > 0;
            }
            // Every slot holds an unanswered login: nothing else is sent
            // until Cancel.
            if (underWay >= 3) {
                atCancel = counts;
                cancelledAt = Steady::now();
                cancelled = true;
            }
            return !cancelled;
        }
        void close() override {}
        std::vector<size_t> atCancel;
        bool cancelled = false;
        Steady::time_point cancelledAt;

    private:
        const sim::SimUnits& units_;
    };

    for (const bool synchronise : {true, false}) {
        SCOPED_TRACE(synchronise ? "synchronise" : "check");
        units.clearRequests();
        CancelLater progress(units);
        StringLogSink log;
        NodeList list{units.group("A")};
        const RunResult run =
            synchronise ? syncNodes(list, log, progress, 3) : checkNodes(log, progress, list, 3);
        ASSERT_TRUE(progress.cancelled);
        // The requests under way ended with Cancel, not with their time-out.
        EXPECT_LT(Steady::now() - progress.cancelledAt, std::chrono::milliseconds(1000));
        ASSERT_EQ(progress.atCancel.size(), 10u);
        size_t contacted = 0;
        for (int unit = 0; unit < 10; ++unit) {
            EXPECT_EQ(units.requests(unit).size(), progress.atCancel[unit]) << unit;
            contacted += progress.atCancel[unit] > 0;
        }
        EXPECT_GE(contacted, 3u);
        EXPECT_LT(contacted, 10u);
        EXPECT_NE(log.text().find(cp1251("Прервано кнопкой «Отмена»\n")), std::string::npos) << log.text();
        EXPECT_EQ(log.text().find(units.node(static_cast<int>(contacted)).name), std::string::npos)
            << log.text();
        if (synchronise) {
            EXPECT_TRUE(run.cancelled);
            EXPECT_EQ(run.started(), static_cast<int>(contacted));
            EXPECT_EQ(finishedOf(run).size(), 10u);
            EXPECT_FALSE(finishedOf(run)[9]);
        }
    }
}

TEST(FleetSetTime, GoesOutJustAfterThePcClockStartsASecond) {
    // The unit keeps whole seconds: the time it is sent is right only at the
    // start of that second. The PC clock runs 0.7 s into a second when the
    // run starts (rounding alone would send the next second 0.3 s early).
    TempFolder folder;
    InWorkingFolder cwd(folder.path());
    sim::SimUnits units(12);
    const auto realUs = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const long long offset = 700000 - realUs() % 1000000;
    overridePcClock([&] { return realUs() + offset; });
    StringLogSink log;
    NullProgress progress;
    const RunResult run = syncNodes({units.group("A")}, log, progress, 4);
    overridePcClock({});
    ASSERT_EQ(run.done(), 12);
    for (int unit = 0; unit < 12; ++unit) {
        const long long received = units.requests(unit).at(1).receivedUs + offset; // on the PC clock
        const long long sent = *units.lastSetTime(unit);
        EXPECT_GE(received, sent * 1000000 - kHalfBurstUs) << unit;
        EXPECT_LT(received, sent * 1000000 + 500000) << unit;
    }
}

namespace {

// Answers "cancelled" at the first poll once `when` holds, and on every
// later call.
class CancelWhen final : public ProgressSink {
public:
    explicit CancelWhen(std::function<bool()> when) : when_(std::move(when)) {}
    void open(const std::string&, const std::string&, int) override {}
    bool update(int) override { return !cancelled; }
    bool poll() override {
        cancelled = cancelled || when_();
        return !cancelled;
    }
    void close() override {}
    std::atomic<bool> cancelled{false};

private:
    std::function<bool()> when_;
};

// Waits until the PC clock is `fraction` of the way into a second: a run
// started then reaches its first second's start in 1 - fraction seconds.
void waitUntilIntoSecond(double fraction) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    auto at =
        time_point_cast<seconds>(now) + duration_cast<system_clock::duration>(duration<double>(fraction));
    if (at < now)
        at += seconds(1);
    std::this_thread::sleep_until(at);
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++count;
    return count;
}

} // namespace

TEST(FleetCancel, UnitsWhoseTimeWentOutStillGetTheirRtcWrite) {
    // Three at a time. Units 0 and 1 log in and are sent their time, which
    // they hold unanswered; units 2 to 4 hold their logins. Cancel then: the
    // units whose time went out are finished with their RTC write and count
    // as set, the three in their login end at once, and units 5 to 7 are
    // never contacted.
    TempFolder folder;
    InWorkingFolder cwd(folder.path());
    sim::SimUnits units(8);
    for (int unit : {0, 1})
        units.setBehaviour(unit, "setSysTime", {std::nullopt, std::nullopt, 0, false, true});
    for (int unit = 2; unit < 8; ++unit)
        units.setBehaviour(unit, "login", {std::nullopt, std::nullopt, 0, false, true});
    const auto underWay = [&] {
        return units.commands(0).size() == 2 && units.commands(1).size() == 2 &&
               units.requests(2).size() == 1 && units.requests(3).size() == 1 &&
               units.requests(4).size() == 1;
    };
    CancelWhen progress(underWay);
    std::thread hand([&] {
        for (int unit : {0, 1})
            EXPECT_TRUE(units.waitForRequests(unit, 2)) << unit;
        for (int unit : {2, 3, 4})
            EXPECT_TRUE(units.waitForRequests(unit, 1)) << unit;
        while (!progress.cancelled)
            std::this_thread::yield();
        for (int unit : {0, 1}) {
            units.setBehaviour(unit, "setSysTime", {});
            units.release(unit);
        }
    });
    // Units 0 and 1 are sent their time at the first second's start, while
    // the logins of units 2 to 4 are held: the run starts 0.6 s into a
    // second, so that the held logins are 0.4 s old then, well within their
    // one-second time-out, whatever the machine's load.
    waitUntilIntoSecond(0.6);
    StringLogSink log;
    const RunResult run = syncNodes({units.group("A")}, log, progress, 3);
    hand.join();

    using O = UnitOutcome;
    EXPECT_TRUE(run.cancelled);
    EXPECT_EQ(outcomesOf(run), (std::vector<O>{O::timeSet, O::timeSet, O::interrupted, O::interrupted,
                                               O::interrupted, O::notReached, O::notReached, O::notReached}));
    EXPECT_EQ(run.started(), 5);
    EXPECT_EQ(run.done(), 2);
    for (int unit : {0, 1}) {
        EXPECT_EQ(units.commands(unit),
                  (std::vector<std::string>{"login", "setSysTime", "login", "sys2hwclock"}));
        EXPECT_EQ(units.rtcWrites(unit), 1) << unit;
    }
    for (int unit = 2; unit < 8; ++unit)
        EXPECT_EQ(units.requests(unit).size(), unit < 5 ? 1u : 0u) << unit;
    // Each unit's text says what happened to it; the run's last line how
    // many units it did not reach.
    const std::string& text = log.text();
    EXPECT_EQ(occurrences(text, cp1251("Запись в RTC прошла успешно!\n")), 2u) << text;
    EXPECT_EQ(occurrences(text, cp1251("Прервано кнопкой «Отмена»\n")), 3u) << text;
    EXPECT_EQ(text.find(units.node(5).name), std::string::npos) << text;
    const std::string last = cp1251("Прервано кнопкой «Отмена»: до 3 из 8 узлов очередь не дошла\n");
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << text;
}

TEST(FleetReplies, AReplyThatArrivedWhileTheDisplayWasBusyCounts) {
    // The display takes 1.5 s for one drawing (a window laying out a lot of
    // text) while the units' logins are answered: the replies that arrived
    // meanwhile count, and no unit is taken for unreachable.
    TempFolder folder;
    InWorkingFolder cwd(folder.path());
    sim::SimUnits units(3);
    for (int unit = 0; unit < 3; ++unit)
        units.setBehaviour(unit, "login", {std::nullopt, std::nullopt, 0, false, true});

    class SlowDisplay final : public ProgressSink {
    public:
        explicit SlowDisplay(sim::SimUnits& units) : units_(units) {}
        void open(const std::string&, const std::string&, int) override {}
        bool update(int) override { return true; }
        bool poll() override {
            if (!drawn && units_.requests(0).size() == 1 && units_.requests(1).size() == 1 &&
                units_.requests(2).size() == 1) {
                drawn = true;
                for (int unit = 0; unit < 3; ++unit) {
                    units_.setBehaviour(unit, "login", {});
                    units_.release(unit);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the drawing
            }
            return true;
        }
        void close() override {}
        bool drawn = false;

    private:
        sim::SimUnits& units_;
    } progress(units);

    StringLogSink log;
    const RunResult run = syncNodes({units.group("A")}, log, progress, 3);
    EXPECT_TRUE(progress.drawn);
    EXPECT_EQ(run.done(), 3) << log.text();
    EXPECT_EQ(log.text().find(cp1251("Блок недоступен")), std::string::npos) << log.text();
}

#ifndef _WIN32
TEST(FleetFiles, SetsEveryUnitWithFewDescriptorsLeft) {
    // A process whose open-file limit leaves room for about 60 more files
    // synchronises 60 units, four at a time: the units holding a connection
    // are kept below the limit, and every unit is set. The process is forked
    // before the units' thread starts (a fork beside a running thread may
    // inherit a lock that thread held); it takes their addresses through a
    // pipe.
    TempFolder folder;
    InWorkingFolder cwd(folder.path());
    constexpr int kUnits = 60;
    int addresses[2], result[2];
    ASSERT_EQ(pipe(addresses), 0);
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    if (child == 0) {
        for (int fd = 3; fd < 65536; ++fd)
            if (fd != addresses[0] && fd != result[1])
                close(fd);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(addresses[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        close(addresses[0]);
        NodeList list{GroupParams{"A", {}}};
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            NodeParams node;
            node.name = node.ip = text.substr(at, end - at);
            node.login = sim::kLogin;
            node.password = sim::kPassword;
            list[0].nodes.push_back(node);
        }
        // Open: the standard streams and the result pipe.
        const rlim_t limit = static_cast<rlim_t>(3 + 1 + kUnits);
        const rlimit files{limit, limit};
        if (setrlimit(RLIMIT_NOFILE, &files) != 0)
            _exit(2);
        StringLogSink log;
        NullProgress progress;
        const RunResult run = syncNodes(list, log, progress, 4);
        const int counts[2] = {run.started(), run.done()};
        _exit(write(result[1], counts, sizeof counts) == static_cast<ssize_t>(sizeof counts) ? 0 : 3);
    }
    close(addresses[0]);
    close(result[1]);
    sim::SimUnits units(kUnits);
    std::string text;
    for (const std::string& ip : units.ips())
        text += ip + "\n";
    EXPECT_EQ(write(addresses[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(addresses[1]);
    int counts[2] = {-1, -1};
    EXPECT_EQ(read(result[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
    close(result[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(counts[0], kUnits);
    EXPECT_EQ(counts[1], kUnits);
    for (int unit = 0; unit < kUnits; ++unit)
        EXPECT_EQ(units.rtcWrites(unit), 1) << unit;
}
#endif
