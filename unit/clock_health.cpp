#include "unit/clock_health.h"

#include <cmath>
#include <cstdio>
#include <ctime>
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

} // namespace

/// What the history has said so far of one unit (one name and address).
struct ClockStates::State {
    ClockHealth health;
    bool resetSinceSet = false; // a reading since the last set showed a reset: no drift from it
    std::optional<long long> resetAt;
    std::string resetReason;
    int silentRuns = 0;
    long long silentSince = 0;

    void take(const HistoryRecord& record);
    void takeReading(const HistoryRecord& record);
};

void ClockStates::State::take(const HistoryRecord& record) {
    if (!record.outcome)
        return;
    const UnitOutcome outcome = *record.outcome;
    // A run is its set, or its Check; the read-back after a set belongs to
    // the set's run and only tells that the unit answered.
    if (record.kind != HistoryKind::readBack && noAnswer(outcome)) {
        if (silentRuns++ == 0)
            silentSince = record.time;
    } else if (answered(outcome)) {
        silentRuns = 0;
    }
    if (record.kind == HistoryKind::set && timeWasSet(outcome)) {
        health.lastSet = record.pcTime ? *record.pcTime : record.time;
        resetSinceSet = false;
    }
    if (outcome == UnitOutcome::checked && record.unitTime && record.pcTime)
        takeReading(record);
}

void ClockStates::State::takeReading(const HistoryRecord& record) {
    const long long pc = *record.pcTime;
    const long long difference = pc - *record.unitTime;
    health.lastReading = pc;
    health.lastDifference = difference;
    const bool before2020 = *record.unitTime < kResetBefore;
    const bool lostADay = health.lastSet && pc >= *health.lastSet && difference > 86400;
    if (before2020 || lostADay) {
        resetAt = pc;
        resetSinceSet = true;
        resetReason = localDateTimeText(pc, false);
        if (before2020)
            resetReason += narrowFromUtf8(" блок показывал ") + localDateTimeText(*record.unitTime, false);
        else
            resetReason += narrowFromUtf8(" часы отстали на ") + driftText(difference / 86400.0) +
                           narrowFromUtf8(" сут. с установки ") + localDateTimeText(*health.lastSet, false);
        return;
    }
    if (health.lastSet && !resetSinceSet && pc - *health.lastSet >= kDriftMinSeconds)
        health.driftPerDay =
            static_cast<double>(difference) * 86400.0 / static_cast<double>(pc - *health.lastSet);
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

std::string driftText(double perDay) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", perDay);
    std::string out = text;
    if (out == "-0.0")
        out = "0.0";
    for (char& c : out)
        if (c == '.')
            c = ',';
    return out;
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
        states_[found->second].take(record);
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
