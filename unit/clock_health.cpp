#include "unit/clock_health.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <unordered_map>

#include "base/local_time.h"
#include "base/narrow_text.h"

namespace {

/// Whether the unit answered nothing in that run: it could not be reached,
/// or stopped answering in the middle.
bool noAnswer(UnitOutcome outcome) {
    return outcome == UnitOutcome::unreachable || outcome == UnitOutcome::timeNotSent ||
           outcome == UnitOutcome::timeNotReceived;
}

/// Whether the unit answered in that run (whatever it said).
bool answered(UnitOutcome outcome) {
    switch (outcome) {
    case UnitOutcome::timeSet:
    case UnitOutcome::rtcNotWritten:
    case UnitOutcome::rtcInterrupted:
    case UnitOutcome::wrongBoardType:
    case UnitOutcome::badUnitTime:
    case UnitOutcome::checked:
    case UnitOutcome::refused:
    case UnitOutcome::timeNotConfirmed:
    case UnitOutcome::pastLastSecond: // its login was answered
        return true;
    case UnitOutcome::notReached:
    case UnitOutcome::unreachable:
    case UnitOutcome::timeNotSent:
    case UnitOutcome::timeNotReceived:
    case UnitOutcome::passwordUnreadable:
    case UnitOutcome::interrupted:
        return false;
    }
    return false;
}

/// An event as kept for a plot, in 12 bytes: the PC's time as unsigned
/// seconds, an offset beyond what 32 bits of milliseconds hold (24 days)
/// kept as the unit's second instead (the plot shows such a reading only as
/// off its axis, with the unit's date), a bound up to a minute.
struct PackedEvent {
    std::uint32_t time = 0;
    std::int32_t value = 0; // PC − unit, ms; or (far) the unit's time, seconds
    std::uint16_t boundMs = 0;
    std::uint8_t kind = 0;
    std::uint8_t flags = 0;
};
constexpr std::uint8_t kResetFlag = 1;
constexpr std::uint8_t kFarFlag = 2;

/// A drift's line as kept: the same terms.
struct PackedLine {
    std::uint32_t from = 0;
    std::int32_t fromMs = 0;
    std::uint32_t to = 0;
    std::int32_t toMs = 0;
};

template <typename T> T clamped(long long value) {
    return static_cast<T>(
        std::clamp<long long>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

PackedEvent packed(long long time, long long differenceMs, long long boundMs, ClockSeries::Event::Kind kind,
                   bool reset) {
    PackedEvent event;
    event.time = clamped<std::uint32_t>(time);
    const bool far = differenceMs != clamped<std::int32_t>(differenceMs);
    event.value =
        far ? clamped<std::int32_t>(time - differenceMs / 1000) : static_cast<std::int32_t>(differenceMs);
    event.boundMs = clamped<std::uint16_t>(boundMs);
    event.kind = kind;
    event.flags = static_cast<std::uint8_t>((reset ? kResetFlag : 0) | (far ? kFarFlag : 0));
    return event;
}

ClockSeries::Event unpacked(const PackedEvent& event) {
    ClockSeries::Event out;
    out.time = event.time;
    out.differenceMs = event.flags & kFarFlag ? (out.time - event.value) * 1000 : event.value;
    out.boundMs = event.boundMs;
    out.kind = static_cast<ClockSeries::Event::Kind>(event.kind);
    out.reset = (event.flags & kResetFlag) != 0;
    return out;
}

ClockSeries::Line unpacked(const PackedLine& line) {
    return {line.from, line.fromMs, line.to, line.toMs};
}

template <typename T> void keepInRing(std::vector<T>& ring, size_t& start, const T& item) {
    if (ring.size() < kSeriesEvents) {
        ring.push_back(item);
        return;
    }
    ring[start] = item;
    start = (start + 1) % ring.size();
}

/// A ring's items unpacked, oldest first.
template <typename Out, typename T> std::vector<Out> inOrder(const std::vector<T>& ring, size_t start) {
    std::vector<Out> out;
    out.reserve(ring.size());
    for (size_t i = 0; i < ring.size(); ++i)
        out.push_back(unpacked(ring[(start + i) % ring.size()]));
    return out;
}

} // namespace

/// One unit's latest events and drifts' lines, each a ring once full.
struct ClockSeriesKept::Ring {
    std::vector<PackedEvent> events;
    size_t eventsStart = 0;
    std::vector<PackedLine> lines;
    size_t linesStart = 0;

    void keep(const PackedEvent& event) { keepInRing(events, eventsStart, event); }
    /// Keeps `line`, in place of the last one when `replacing`.
    void keep(const PackedLine& line, bool replacing) {
        if (replacing && !lines.empty())
            lines[(linesStart + lines.size() - 1) % lines.size()] = line;
        else
            keepInRing(lines, linesStart, line);
    }
    ClockSeries series() const {
        ClockSeries out;
        out.events = inOrder<ClockSeries::Event>(events, eventsStart);
        out.lines = inOrder<ClockSeries::Line>(lines, linesStart);
        return out;
    }
};

/// What the history has said so far of one unit (one name and address).
struct ClockStates::State {
    ClockHealth health;
    bool resetSinceSet = false; // a reading since the last set showed a reset: no drift from it
    std::optional<long long> resetAt;
    std::string resetReason;
    int silentRuns = 0;
    long long silentSince = 0;
    bool answeredBeforeSet = false; // the reading before the set of the run under way was answered

    // The clock's period under way (see the top of clock_health.h): its first
    // precise reading, and how the drift shown was measured in it.
    struct Baseline {
        long long time = 0;
        long long differenceMs = 0;
        long long boundMs = 0;
    };
    std::optional<Baseline> preciseBase;
    int driftRank = -1; // of the drift measured in this period (DriftRank); -1: none yet

    ClockSeriesKept::Ring series; // the latest events for the plot (keepSeries())
    bool lineInPeriod = false;    // its last line is this period's: a better drift replaces it

    void take(const HistoryRecord& record, bool keep);
    void takeReading(const HistoryRecord& record, bool keep);
    void keepEvent(long long time, ClockSeries::Event::Kind kind, long long differenceMs = 0,
                   long long boundMs = 0, bool reset = false);
    void keepLine(long long from, long long fromMs, long long to, long long toMs);
};

namespace {

/// How a drift was measured, worst first: a drift of a period is replaced
/// only by one measured at least as well.
enum DriftRank {
    fromSetInSeconds, // from the set (0 within half a second) to a reading in whole seconds
    fromSetPrecise,   // from the set to a precise reading
    betweenPreciseReadings,
};

/// The most a set's clock differs from the PC's just after it, as the
/// history can tell (one unit at a time the second sent is rounded), and the
/// most a reading in whole seconds differs from its seconds: milliseconds.
constexpr long long kSetErrorMs = 500;
constexpr long long kSecondsReadingErrorMs = 1000;

} // namespace

void ClockStates::State::keepEvent(long long time, ClockSeries::Event::Kind kind, long long differenceMs,
                                   long long boundMs, bool reset) {
    series.keep(packed(time, differenceMs, boundMs, kind, reset));
}

void ClockStates::State::keepLine(long long from, long long fromMs, long long to, long long toMs) {
    series.keep(PackedLine{clamped<std::uint32_t>(from), clamped<std::int32_t>(fromMs),
                           clamped<std::uint32_t>(to), clamped<std::int32_t>(toMs)},
                lineInPeriod);
    lineInPeriod = true;
}

void ClockStates::State::take(const HistoryRecord& record, bool keep) {
    if (!record.outcome)
        return;
    const UnitOutcome outcome = *record.outcome;
    // A run is its set, or its Check; the readings just before and after a
    // set belong to the set's run and only tell that the unit answered.
    switch (record.kind) {
    case HistoryKind::readBeforeSet:
        answeredBeforeSet = answered(outcome);
        break;
    case HistoryKind::readBack:
        if (answered(outcome))
            silentRuns = 0;
        break;
    case HistoryKind::set:
    case HistoryKind::check:
        if (noAnswer(outcome) && !answeredBeforeSet) {
            if (silentRuns++ == 0)
                silentSince = record.time;
            if (keep)
                keepEvent(record.time, ClockSeries::Event::silent);
        } else if (answered(outcome) || answeredBeforeSet) {
            silentRuns = 0;
        }
        answeredBeforeSet = false;
        break;
    }
    if (record.kind == HistoryKind::set && timeWasSet(outcome)) {
        health.lastSet = record.pcTime ? *record.pcTime : record.time;
        resetSinceSet = false;
        preciseBase.reset();
        driftRank = -1;
        lineInPeriod = false;
        if (keep)
            keepEvent(*health.lastSet, ClockSeries::Event::set);
    } else if (record.kind == HistoryKind::set && record.pcTime && keep) {
        keepEvent(*record.pcTime, ClockSeries::Event::setNotTaken);
    }
    if (outcome == UnitOutcome::checked && record.unitTime && record.pcTime)
        takeReading(record, keep);
}

void ClockStates::State::takeReading(const HistoryRecord& record, bool keep) {
    const long long pc = *record.pcTime;
    const long long difference = pc - *record.unitTime;
    const bool precise = record.differenceMs && record.boundMs;
    const long long differenceMs = precise ? *record.differenceMs : difference * 1000;
    const long long boundMs = precise ? *record.boundMs : 0;
    health.lastReading = pc;
    health.lastDifference = difference;
    health.lastDifferenceMs = precise ? record.differenceMs : std::nullopt;
    health.lastBoundMs = precise ? record.boundMs : std::nullopt;
    const bool before2020 = *record.unitTime < kResetBefore;
    const bool lostADay = health.lastSet && pc >= *health.lastSet && difference > 86400;
    if (keep)
        keepEvent(pc, precise ? ClockSeries::Event::preciseReading : ClockSeries::Event::reading,
                  differenceMs, boundMs, before2020 || lostADay);
    if (before2020 || lostADay) {
        resetAt = pc;
        resetSinceSet = true;
        preciseBase.reset();
        resetReason = localDateTimeText(pc, false);
        if (before2020)
            resetReason += narrowFromUtf8(" блок показывал ") + localDateTimeText(*record.unitTime, false);
        else
            resetReason += narrowFromUtf8(" часы отстали на ") + driftText(difference / 86400.0) +
                           narrowFromUtf8(" сут. с установки ") + localDateTimeText(*health.lastSet, false);
        return;
    }
    if (resetSinceSet)
        return;
    if (precise && !preciseBase) {
        preciseBase = Baseline{pc, differenceMs, boundMs};
    }

    // The drift this reading gives, from the best baseline the period has.
    int rank = -1;
    Baseline base;
    long long errorMs = 0; // the most the two differences may be off, together
    if (precise && pc - preciseBase->time >= kDriftMinSeconds) {
        rank = betweenPreciseReadings;
        base = *preciseBase;
        errorMs = preciseBase->boundMs + boundMs;
    } else if (health.lastSet && pc - *health.lastSet >= kDriftMinSeconds) {
        rank = precise ? fromSetPrecise : fromSetInSeconds;
        base = Baseline{*health.lastSet, 0, kSetErrorMs};
        errorMs = kSetErrorMs + (precise ? boundMs : kSecondsReadingErrorMs);
    }
    if (rank < driftRank || rank < 0)
        return;
    driftRank = rank;
    const double days = static_cast<double>(pc - base.time) / 86400.0;
    const double drift = static_cast<double>(differenceMs - base.differenceMs) / 1000.0 / days;
    health.driftPerDay = drift;
    // The times are whole seconds: the time between them is known within a
    // second, which moves the drift by its share of it.
    health.driftPrecision =
        static_cast<double>(errorMs) / 1000.0 / days + std::fabs(drift) / static_cast<double>(pc - base.time);
    health.preciseDrift = rank == betweenPreciseReadings;
    if (keep)
        keepLine(base.time, base.differenceMs, pc, differenceMs);
}

namespace {

/// The word for `count` of something: "1 запуск", "3 запуска", "5 запусков".
const char* plural(int count, const char* one, const char* few, const char* many) {
    const int lastTwo = count % 100;
    const int last = count % 10;
    if (lastTwo >= 11 && lastTwo <= 14)
        return many;
    return last == 1 ? one : last >= 2 && last <= 4 ? few : many;
}

std::string keyOf(std::string_view name, std::string_view ip) {
    std::string key;
    key.reserve(name.size() + ip.size() + 1);
    key.append(name.data(), name.size());
    key += '\x1f';
    key.append(ip.data(), ip.size());
    return key;
}

} // namespace

std::string ClockHealth::flagsText() const {
    std::string text;
    for (const ClockFlag& flag : flags) {
        if (!text.empty())
            text += "; ";
        text += flag.text;
    }
    return text;
}

std::string decimalText(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out = text;
    if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos)
        out.erase(0, 1);
    for (char& c : out)
        if (c == '.')
            c = ',';
    return out;
}

std::string boundText(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return decimalText(std::ceil(value * scale - 1e-9) / scale, decimals);
}

std::string driftText(double perDay) {
    return decimalText(perDay, 1);
}

std::string localDateTimeText(long long seconds, bool withSeconds) {
    std::tm local{};
    if (!toLocalTime(static_cast<std::time_t>(seconds), local))
        return {};
    char text[64];
    if (withSeconds)
        std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                      local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    else
        std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d", local.tm_mday, local.tm_mon + 1,
                      local.tm_year + 1900, local.tm_hour, local.tm_min);
    return text;
}

ClockStates::ClockStates(const NodeList& list) {
    // One state per name and address of the list; units of the history that
    // are not in the list are passed over.
    for (const GroupParams& group : list)
        for (const NodeParams& node : group.nodes) {
            const auto placed =
                stateOf_.emplace(keyOf(narrowToUtf8(node.name), narrowToUtf8(node.ip)), stateOf_.size());
            unitState_.push_back(placed.first->second);
        }
    states_.resize(stateOf_.size());
}

ClockStates::~ClockStates() = default;

void ClockStates::take(const HistoryRecord& record) {
    key_.assign(record.name.data(), record.name.size());
    key_ += '\x1f';
    key_.append(record.ip.data(), record.ip.size());
    const auto found = stateOf_.find(key_);
    if (found != stateOf_.end())
        states_[found->second].take(record, keepSeries_);
}

void ClockStates::keepSeries() {
    keepSeries_ = true;
}

ClockSeriesKept ClockStates::takeSeries() {
    ClockSeriesKept kept;
    kept.rings_.reserve(states_.size());
    for (State& state : states_) {
        kept.rings_.push_back(std::move(state.series));
        state.series = ClockSeriesKept::Ring();
    }
    kept.unitRing_ = unitState_;
    keepSeries_ = false;
    return kept;
}

ClockSeriesKept::ClockSeriesKept() = default;
ClockSeriesKept::~ClockSeriesKept() = default;
ClockSeriesKept::ClockSeriesKept(ClockSeriesKept&&) noexcept = default;
ClockSeriesKept& ClockSeriesKept::operator=(ClockSeriesKept&&) noexcept = default;

ClockSeries ClockSeriesKept::series(size_t unit) const {
    return unit < unitRing_.size() ? rings_[unitRing_[unit]].series() : ClockSeries();
}

void ClockStates::read(const std::string& folder) {
    readHistory(folder, [this](const HistoryRecord& record) { take(record); });
}

void ClockStates::take(const std::vector<HistoryEvent>& events) {
    // As the file gives them back: texts in UTF-8.
    for (const HistoryEvent& event : events) {
        const std::string group = narrowToUtf8(event.group);
        const std::string name = narrowToUtf8(event.name);
        const std::string ip = narrowToUtf8(event.ip);
        HistoryRecord record;
        record.time = event.time;
        record.kind = event.kind;
        record.group = group;
        record.name = name;
        record.ip = ip;
        record.outcome = event.outcome;
        record.unitTime = event.unitTime;
        record.pcTime = event.pcTime;
        if (event.differenceMs && event.boundMs && event.unitTime && event.pcTime) {
            record.differenceMs = event.differenceMs;
            record.boundMs = event.boundMs;
        }
        take(record);
    }
}

std::vector<ClockHealth> ClockStates::health(double driftAlarm, long long now) const {
    std::vector<ClockHealth> perState;
    perState.reserve(states_.size());
    for (const State& state : states_) {
        ClockHealth health = state.health;
        if (state.resetAt && now - *state.resetAt <= kResetFlagSeconds)
            health.flags.push_back(
                {ClockFlag::reset, narrowFromUtf8("часы сбрасывались: ") + state.resetReason});
        if (health.driftPerDay && std::fabs(*health.driftPerDay) > driftAlarm)
            health.flags.push_back(
                {ClockFlag::fast, narrowFromUtf8("быстро уходят: ") + driftText(*health.driftPerDay) +
                                      narrowFromUtf8(" с/сутки (порог ") + driftText(driftAlarm) + ")"});
        if (state.silentRuns >= kSilentRuns)
            health.flags.push_back(
                {ClockFlag::silent,
                 narrowFromUtf8("не отвечает: ") + std::to_string(state.silentRuns) +
                     narrowFromUtf8(plural(state.silentRuns, " запуск", " запуска", " запусков")) +
                     narrowFromUtf8(" подряд с ") + localDateTimeText(state.silentSince, false)});
        perState.push_back(std::move(health));
    }
    std::vector<ClockHealth> out;
    out.reserve(unitState_.size());
    for (const size_t state : unitState_)
        out.push_back(perState[state]);
    return out;
}

std::vector<ClockHealth> clockHealth(const NodeList& list, const std::string& folder, double driftAlarm,
                                     long long now) {
    ClockStates states(list);
    states.read(folder);
    return states.health(driftAlarm, now);
}

int unitsNeedingAttention(const std::vector<ClockHealth>& units) {
    int count = 0;
    for (const ClockHealth& unit : units)
        count += unit.flagged();
    return count;
}

std::string attentionText(int units) {
    if (units <= 0)
        return {};
    return std::to_string(units) +
           narrowFromUtf8(plural(units, " блок требует внимания", " блока требуют внимания",
                                 " блоков требуют внимания"));
}
