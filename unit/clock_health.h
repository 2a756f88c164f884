#pragma once

// What the clock history tells of each unit of the list: when its time was
// last set and read, how fast its clock drifts, and the flags that ask for
// the technician's attention, each with its reason. A unit is matched by
// name and address (its group may change); a unit renamed or moved to
// another address starts a history of its own.
//
// The drift is measured within one period of the clock: since the last set
// that took (or, before any set, since the history begins), as a set moves
// the clock by its own error: up to half a second one unit at a time, a few
// milliseconds in fleet mode. Where the period has precise readings (their
// difference in milliseconds proven within a bound), the drift runs from the
// first of them (usually the read-back just after the set) to the latest one
// at least kDriftMinSeconds later, and is then known to a few milliseconds a
// day after a night. Without such a pair it runs from the set itself (the
// difference 0, within half a second) to the latest reading at least
// kDriftMinSeconds after it, precise or in whole seconds. A drift measured
// from precise readings is not replaced by a rougher one of the same period.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "nodes/node_params.h"
#include "unit/clock_history.h"

/// DriftAlarm= when the settings do not say: seconds per day (about 35 ppm,
/// beyond a healthy quartz clock).
constexpr double kDefaultDriftAlarm = 3.0;
/// A reading that shows the clock was reset keeps its flag this long.
constexpr long long kResetFlagSeconds = 30LL * 86400;
/// A reading at least this long after a set gives the drift rate.
constexpr long long kDriftMinSeconds = 3600;
/// The units' times before this instant (2020-01-01 00:00:00 UTC) are a reset clock's.
constexpr long long kResetBefore = 1577836800;
/// Runs in a row without an answer that flag a unit.
constexpr int kSilentRuns = 3;
/// The most events of each unit kept for its plot (ClockStates::keepSeries).
constexpr size_t kSeriesEvents = 512;

/// A flag of a unit, and its reason, as narrow text ("быстро уходят: 5,1 с/сутки ...").
struct ClockFlag {
    enum Kind { reset, fast, silent } kind;
    std::string text;
};

/// One unit's clock as the history tells it (times: UTC seconds since 1970).
struct ClockHealth {
    std::optional<long long> lastSet;        ///< the last set that took: the second it carried
    std::optional<long long> lastReading;    ///< the PC's time at the last reading
    std::optional<long long> lastDifference; ///< PC − unit at the last reading, in seconds
    /// Where the last reading was a precise one: its difference PC − unit in
    /// milliseconds and the bound it was proven within.
    std::optional<long long> lastDifferenceMs;
    std::optional<long long> lastBoundMs;
    std::optional<double> driftPerDay; ///< PC − unit gained per day: above 0 the clock falls behind
    /// How closely the drift is known: it lay within driftPerDay ± this
    /// (seconds per day), as far as the readings and sets it comes from prove.
    std::optional<double> driftPrecision;
    /// Whether the drift comes from two precise readings.
    bool preciseDrift = false;
    std::vector<ClockFlag> flags;

    bool flagged() const { return !flags.empty(); }
    /// The flags with their reasons, "; " between them (narrow text).
    std::string flagsText() const;
};

/// A unit's latest clock events as the history tells them, oldest first: what
/// a plot of its offset over time draws.
struct ClockSeries {
    struct Event {
        enum Kind : unsigned char {
            reading,        ///< a reading in whole seconds: differenceMs is its seconds × 1000
            preciseReading, ///< a precise reading: PC − unit within differenceMs ± boundMs
            set,            ///< a set that took, at the second it carried
            setNotTaken,    ///< a set whose time went out but did not take
            silent,         ///< a run (a set or a Check) the unit did not answer
        };
        long long time = 0;         ///< the PC's time: UTC seconds since 1970
        long long differenceMs = 0; ///< readings: PC − unit, milliseconds
        int boundMs = 0;            ///< precise readings: the bound, milliseconds
        Kind kind = reading;
        bool reset = false; ///< a reading that showed the clock reset
    };
    /// A drift measured: from its baseline (the period's first precise
    /// reading, or its set at 0) to the reading that gave it.
    struct Line {
        long long from = 0;
        long long fromMs = 0;
        long long to = 0;
        long long toMs = 0;
    };
    std::vector<Event> events;
    std::vector<Line> lines;
};

/// The events ClockStates kept of each unit for its plot, apart from the
/// rest of what the history told: what a window keeps while it shows them.
class ClockSeriesKept {
public:
    ClockSeriesKept();
    ~ClockSeriesKept();
    ClockSeriesKept(ClockSeriesKept&&) noexcept;
    ClockSeriesKept& operator=(ClockSeriesKept&&) noexcept;

    /// The events of the unit at `unit` (its place in the list, groups one
    /// after the other), oldest first; empty for a unit beyond the list.
    ClockSeries series(size_t unit) const;

    struct Ring; ///< one unit's latest events, packed

private:
    friend class ClockStates;
    std::vector<Ring> rings_;
    std::vector<size_t> unitRing_; // for each unit of the list: its ring
};

/// What the history says of each unit of a list, taken record by record:
/// the history's files, then the events of a run as they are appended.
/// Memory grows with the list, never with the history.
class ClockStates {
public:
    explicit ClockStates(const NodeList& list);
    ~ClockStates();
    ClockStates(const ClockStates&) = delete;
    ClockStates& operator=(const ClockStates&) = delete;

    /// Takes the history of `folder` (history.1.csv, then history.csv), oldest first.
    void read(const std::string& folder);
    /// Takes events after those read, as if they had been read back from the file.
    void take(const std::vector<HistoryEvent>& events);
    /// For each unit of the list, in list order, what the records taken say of its clock.
    std::vector<ClockHealth> health(double driftAlarm, long long now) const;

    /// Keeps, from now on, each unit's latest kSeriesEvents events (and the
    /// drifts measured between them) for takeSeries(). Memory then grows
    /// with the history too, within that many events a unit, 12 bytes each.
    void keepSeries();
    /// Hands over the events kept so far (none without keepSeries()), and
    /// keeps none from then on.
    ClockSeriesKept takeSeries();

private:
    struct State;
    void take(const HistoryRecord& record);

    std::unordered_map<std::string, size_t> stateOf_; // name and address (UTF-8) -> state
    std::vector<size_t> unitState_;                   // for each unit of the list: its state
    std::vector<State> states_;
    std::string key_;
    bool keepSeries_ = false;
};

/// Reads the history of `folder` (history.1.csv, then history.csv) once and
/// tells, for each unit of `list` in list order, what it says of its clock.
/// `driftAlarm` is the drift (seconds per day, either way) above which a
/// clock counts as fast; `now` the present (a reset's flag ages against it).
/// Memory grows with the list, never with the history.
std::vector<ClockHealth> clockHealth(const NodeList& list, const std::string& folder, double driftAlarm,
                                     long long now);

/// How many of them have a flag.
int unitsNeedingAttention(const std::vector<ClockHealth>& units);

/// The summary's line for `units` flagged units, narrow text: "1 блок
/// требует внимания", "3 блока требуют внимания", "5 блоков требуют
/// внимания"; empty for 0.
std::string attentionText(int units);

/// Seconds per day as shown: one decimal, a comma ("-5,2").
std::string driftText(double perDay);

/// Seconds per day as parts per million (microseconds per second).
inline double driftPpm(double perDay) {
    return perDay / 86400.0 * 1e6;
}

/// A number as shown: `decimals` decimals, a comma ("24,3"; "0,0" never "-0,0").
std::string decimalText(double value, int decimals);
/// A bound as shown: rounded up at `decimals` decimals, so that it still covers what it bounds.
std::string boundText(double value, int decimals);

/// UTC seconds as the PC's local date and time, "15.03.2025 14:02:11"
/// (`withSeconds` false: "15.03.2025 14:02"); empty when it cannot be shown.
std::string localDateTimeText(long long seconds, bool withSeconds = true);
