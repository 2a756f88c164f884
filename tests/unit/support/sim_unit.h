#pragma once

// Simulated units for tests and benchmarks: a real HTTP/1.1 server on
// loopback. Every unit listens on its own address (127.0.0.2, 127.0.0.3, ...)
// with a port of its own, so cookies, which belong to a host, are never
// shared between units; units asked for on port 80 listen there, on an
// address of their own (127.80.x.y, ip() without a port), as real units do.
// One background thread serves all units.
//
//   SimUnits units(3);                      // three units, answering at once
//   NodeList list{units.group("A")};        // their records, ready for syncNodes
//   units.setSilent(1);                     // accepts connections, never answers
//   units.setRefusing(2);                   // refuses connections
//   units.commands(0);                      // {"login","setSysTime","login","sys2hwclock"}
//
// Every unit keeps a clock in microseconds, as a real unit does, and tells
// ntplist only its whole second. The clock runs with the units' true time
// (this machine's clock, see setTimeSource and advanceTime) plus an offset,
// gaining or losing its drift; setSysTime makes it show exactly the second
// sent at the moment the request arrived. What a clock showed is read
// exactly, to the microsecond: clockOffsetUs, Request::unitClockUs.
//
//   units.setClockOffsetUs(0, -250300);     // 0.2503 s behind
//   units.setDrift(1, 2.0);                 // gains 2 s a day
//   PcClockOfTheUnits pc(units);            // the program's PC clock reads the true time
//                                           // (tests/unit/unit_fixture.h)
//   units.advanceTime(sim::kDayUs);         // a night later: unit 1 is 2 s further ahead

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nodes/node_params.h"

namespace sim {

/// One request as a unit received it.
struct Request {
    std::string raw;    ///< every byte of the request: request line, headers and body
    std::string method; ///< "POST"
    std::string target; ///< "/api.php"
    std::vector<std::pair<std::string, std::string>> headers; ///< as sent, in order
    long long declaredLength = -1;                            ///< Content-Length, -1 when absent
    std::string body;                                         ///< the body bytes, exactly
    std::string text;         ///< the body form-decoded, a trailing zero byte dropped: `json={...}`
    std::string command;      ///< the value of "cmd" in text, empty if none
    long long receivedUs = 0; ///< when the whole request had arrived: µs since 1970 (system clock)
    long long trueUs = 0;     ///< that moment in the units' true time (SimUnits::nowUs)
    /// The unit's clock at that moment, exactly (before a setSysTime in this
    /// request moved it): ntplist tells its whole second.
    long long unitClockUs = 0;

    /// Value of a header (name compared without case); empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

/// What a unit does with a request. Unset fields keep the unit's own behaviour.
struct Behaviour {
    std::optional<int> status;       ///< status code instead of the unit's own
    std::optional<std::string> body; ///< reply body instead of the unit's own
    int delayMs = 0;                 ///< wait this long before answering
    bool silent = false;             ///< read the request and never answer
    bool held = false;               ///< answer only once release() lets it go
};

/// How a unit frames its replies.
enum class ReplyStyle {
    KeepAlive,       ///< HTTP/1.1 with Content-Length, the connection stays open (default)
    ConnectionClose, ///< HTTP/1.1 with Content-Length and "Connection: close", then closes
    Chunked,         ///< HTTP/1.1 "Transfer-Encoding: chunked", the body in several chunks
    Http10,          ///< HTTP/1.0 without Content-Length: the body ends when the unit closes
};

/// Login and password every unit expects unless told otherwise.
inline const char* const kLogin = "admin";
inline const char* const kPassword = "secret";

/// A day in microseconds.
constexpr long long kDayUs = 86400LL * 1000000;

class SimUnits {
public:
    /// Starts `count` units. With `keepRequests` false the units remember no
    /// request (long benchmark runs). The first `onPort80` units listen on
    /// port 80 (the process needs the right to bind it: root on Linux).
    explicit SimUnits(int count, bool keepRequests = true, int onPort80 = 0);
    ~SimUnits();
    SimUnits(const SimUnits&) = delete;
    SimUnits& operator=(const SimUnits&) = delete;

    int size() const;
    /// "127.0.0.x:port" ("127.80.x.y" on port 80), the text for NodeParams::ip.
    std::string ip(int unit) const;
    std::vector<std::string> ips() const;
    /// A record for the unit: its ip, name "Unit <n>" (n from 1) and the
    /// credentials it expects.
    NodeParams node(int unit) const;
    /// A group named `name` holding units first .. first+count-1 (count < 0: all
    /// from first on).
    GroupParams group(const std::string& name, int first = 0, int count = -1) const;

    // ---- configuration (any time, from any thread)
    void setCredentials(int unit, const std::string& login, const std::string& password);
    /// The unit's clock runs `seconds` ahead of the true time from now on
    /// (whole seconds: it tells the true time's second plus `seconds`).
    void setClockOffset(int unit, long long seconds);
    /// The unit's clock runs `microseconds` ahead (< 0: behind) of the true
    /// time from now on; its drift, if any, adds to that from now.
    void setClockOffsetUs(int unit, long long microseconds);
    /// Every unit's clock gets an offset drawn at random from `fromUs` to
    /// `toUs` (both included), the same ones for the same `seed` on every
    /// platform. Returns them, one per unit.
    std::vector<long long> spreadClockOffsetsUs(long long fromUs, long long toUs, std::uint64_t seed);
    /// The unit's clock stands still at `seconds` (a setSysTime moves it to
    /// the second sent, where it stands still again).
    void setClock(int unit, long long seconds);
    /// The unit's clock shows `seconds` now and runs on from there: a clock
    /// that fell back (to 2000-01-01 after losing its battery, say).
    void restartClockAt(int unit, long long seconds);
    /// The unit's clock gains `secondsPerDay` a day on the true time (< 0:
    /// loses), from now on; from -100 to 100 (std::invalid_argument else).
    /// Computed from the true time, so advanceTime(kDayUs) adds a day's drift.
    void setDrift(int unit, double secondsPerDay);
    /// Once the unit has told its time to `readings` more ntplist requests,
    /// its clock steps by `stepUs` (< 0: back), as a clock that jumps between
    /// two readings; 0 steps it now. One step at a time: a new call replaces
    /// the one still due.
    void setClockStep(int unit, long long stepUs, int readings);
    /// The behaviour for one command ("login", "setSysTime", "sys2hwclock",
    /// "ntplist"), or for every request when `command` is empty.
    void setBehaviour(int unit, const std::string& command, const Behaviour& behaviour);
    /// Accepts connections and reads requests but never answers.
    void setSilent(int unit);
    /// Answers the first `answered` requests, then goes silent.
    void setSilentAfter(int unit, int answered);
    /// Refuses connections from now on (its listening socket is closed).
    void setRefusing(int unit);
    /// Whether commands need the session cookie of a login (default true);
    /// without it they get status 401 and an error body.
    void setRequireSession(int unit, bool require);
    void setReplyStyle(int unit, ReplyStyle style);
    /// Takes every setSysTime and keeps its clock as it is.
    void setKeepsClock(int unit);

    /// Lets the held answers of the unit go out (see Behaviour::held).
    void release(int unit);

    // ---- the units' true time
    /// The true time in µs since 1970: `source` (empty: this machine's
    /// clock) plus what advanceTime added. The units' clocks run with it; it
    /// is read when a request has arrived (Request::trueUs), from the server
    /// thread, and must not call back into these units. Set it before the
    /// clocks: they are counted from the true time, so a source that reads
    /// otherwise than the one before moves every running clock along (and
    /// adds drift for the time between them).
    void setTimeSource(std::function<long long()> source);
    /// Moves the true time by `microseconds` (kDayUs: a night passes): every
    /// running clock moves with it and gains its drift over it. Thread-safe.
    void advanceTime(long long microseconds);
    /// The true time now, in µs since 1970. Thread-safe; cheap enough for
    /// overridePcClock, so that the program's PC clock is the true time.
    long long nowUs() const;

    // ---- what happened
    /// Waits until the unit has received `count` requests in all (since the
    /// last clearRequests); false when `timeoutMs` passes first.
    bool waitForRequests(int unit, size_t count, int timeoutMs = 60000) const;
    std::vector<Request> requests(int unit) const;
    /// The command of every request received, in order.
    std::vector<std::string> commands(int unit) const;
    /// The unit's clock now, in whole seconds (the second ntplist tells).
    long long clock(int unit) const;
    /// The unit's clock at the true time `atUs`, exactly (µs since 1970), as
    /// it runs now: a pending step or a later set is not foreseen.
    long long clockUs(int unit, long long atUs) const;
    /// The unit's clock minus the true time at the true time `atUs`, in µs,
    /// exactly: what a reading at that moment should find.
    long long clockOffsetUs(int unit, long long atUs) const;
    /// The time of the last setSysTime received, if any.
    std::optional<long long> lastSetTime(int unit) const;
    int rtcWrites(int unit) const;
    /// Forgets the received requests of every unit.
    void clearRequests();
    /// The TCP connections the units have accepted since they started.
    size_t connectionsAccepted() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

/// The unit that refuses in words only: it answers the login, setSysTime and
/// sys2hwclock with status 200 and an error text, never changes its clock,
/// and tells its (unchanged) time to ntplist; with `timeToo`, ntplist gets
/// the error text as well.
void makeRefusingInWords(SimUnits& units, int unit, bool timeToo = false);

/// The form decoding of a request body (%XX and '+'); bad escapes stay as they are.
std::string formDecode(const std::string& body);

} // namespace sim
