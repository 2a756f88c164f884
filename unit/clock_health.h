#pragma once

// What the clock history tells of each unit of the list: when its time was
// last set and read, how fast its clock drifts, and the flags that ask for
// the technician's attention, each with its reason. A unit is matched by
// name and address (its group may change); a unit renamed or moved to
// another address starts a history of its own.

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
    std::optional<double> driftPerDay;       ///< PC − unit gained per day: above 0 the clock falls behind
    std::vector<ClockFlag> flags;

    bool flagged() const { return !flags.empty(); }
    /// The flags with their reasons, "; " between them (narrow text).
    std::string flagsText() const;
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

private:
    struct State;
    void take(const HistoryRecord& record);

    std::unordered_map<std::string, size_t> stateOf_; // name and address (UTF-8) -> state
    std::vector<size_t> unitState_;                   // for each unit of the list: its state
    std::vector<State> states_;
    std::string key_;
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

/// UTC seconds as the PC's local date and time, "15.03.2025 14:02:11"
/// (`withSeconds` false: "15.03.2025 14:02"); empty when it cannot be shown.
std::string localDateTimeText(long long seconds, bool withSeconds = true);
