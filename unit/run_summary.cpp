#include "unit/run_summary.h"

#include <cstdlib>

#include "base/narrow_text.h"
#include "unit/conversation.h"
#include "unit/unit_ops.h"
#include "unit/unit_texts.h"

namespace {

/// The units named under one reason; the rest are counted.
constexpr size_t kNamedPerReason = 20;

constexpr FailureReason kReasons[] = {
    FailureReason::unreachable,  FailureReason::noAnswer,           FailureReason::refused,
    FailureReason::wrongReply,   FailureReason::passwordUnreadable, FailureReason::rtcNotWritten,
    FailureReason::notConfirmed, FailureReason::pastLastSecond,     FailureReason::notReached,
};

std::string reasonTitle(FailureReason reason) {
    switch (reason) {
    case FailureReason::unreachable:
        return narrowFromUtf8("Блок недоступен");
    case FailureReason::noAnswer:
        return narrowFromUtf8("Блок не ответил на команду");
    case FailureReason::refused:
        return narrowFromUtf8("Блок отклонил вход или команду");
    case FailureReason::wrongReply:
        return narrowFromUtf8("Неверный ответ блока");
    case FailureReason::passwordUnreadable:
        return narrowFromUtf8("Пароль не расшифрован, блок пропущен");
    case FailureReason::rtcNotWritten:
        return narrowFromUtf8("Время установлено, но не записано в RTC");
    case FailureReason::notConfirmed:
        return narrowFromUtf8("Время не подтверждено проверкой");
    case FailureReason::pastLastSecond:
        return narrowFromUtf8("Время не отправлено: оно позже 2038-01-19 03:14:07 UTC");
    case FailureReason::notReached:
        break;
    }
    return narrowFromUtf8("Не опрошен: нажата «Отмена»");
}

struct ListedUnit {
    const NodeParams* node;
    const std::string* group;
};

std::vector<ListedUnit> unitsOf(const NodeList& list) {
    std::vector<ListedUnit> units;
    for (const GroupParams& group : list)
        for (const NodeParams& node : group.nodes)
            units.push_back({&node, &group.name});
    return units;
}

} // namespace

std::optional<FailureReason> failureReason(UnitOutcome outcome) {
    switch (outcome) {
    case UnitOutcome::timeSet:
    case UnitOutcome::checked:
        return std::nullopt;
    case UnitOutcome::unreachable:
        return FailureReason::unreachable;
    case UnitOutcome::timeNotSent:
    case UnitOutcome::timeNotReceived:
        return FailureReason::noAnswer;
    case UnitOutcome::refused:
        return FailureReason::refused;
    case UnitOutcome::wrongBoardType:
    case UnitOutcome::badUnitTime:
        return FailureReason::wrongReply;
    case UnitOutcome::passwordUnreadable:
        return FailureReason::passwordUnreadable;
    case UnitOutcome::rtcNotWritten:
    case UnitOutcome::rtcInterrupted:
        return FailureReason::rtcNotWritten;
    case UnitOutcome::timeNotConfirmed:
        return FailureReason::notConfirmed;
    case UnitOutcome::pastLastSecond:
        return FailureReason::pastLastSecond;
    case UnitOutcome::notReached:
    case UnitOutcome::interrupted:
        break;
    }
    return FailureReason::notReached;
}

std::string summaryBlock(const NodeList& list, const RunSummary& summary) {
    const std::vector<ListedUnit> units = unitsOf(list);
    const bool sync = summary.kind == RunKind::synchronisation;
    int done = 0;
    for (const UnitOutcome outcome : summary.outcomes)
        done += sync ? timeWasSet(outcome) : outcome == UnitOutcome::checked;

    std::string block = narrowFromUtf8(sync ? "==== Итог синхронизации ====\n" : "==== Итог проверки ====\n");
    block += narrowFromUtf8(sync ? "Время установлено: " : "Время прочитано: ") + std::to_string(done) +
             narrowFromUtf8(" из ") + std::to_string(units.size()) + narrowFromUtf8(" узлов\n");
    if (!summary.notRun.empty()) {
        block += summary.notRun + "\n";
    } else {
        for (const FailureReason reason : kReasons) {
            std::vector<size_t> failed;
            for (size_t i = 0; i < summary.outcomes.size() && i < units.size(); ++i)
                if (failureReason(summary.outcomes[i]) == reason)
                    failed.push_back(i);
            if (failed.empty())
                continue;
            block += reasonTitle(reason) + " (" + std::to_string(failed.size()) + "):\n";
            for (size_t n = 0; n < failed.size() && n < kNamedPerReason; ++n) {
                const ListedUnit& unit = units[failed[n]];
                block += "  " + unit.node->name + " (" + unit.node->ip + narrowFromUtf8("), группа «") +
                         *unit.group + narrowFromUtf8("»\n");
            }
            if (failed.size() > kNamedPerReason)
                block += narrowFromUtf8("  и ещё ") + std::to_string(failed.size() - kNamedPerReason) + "\n";
        }
    }
    for (const std::string& note : summary.notes)
        block += note + "\n";
    if (!summary.notification.empty())
        block += summary.notification + "\n";
    return block;
}

std::vector<UnitOutcome> confirmByReadBack(const NodeList& list, const SyncCounters& sync,
                                           const RunOutcomes& check, LogSink& log) {
    std::vector<UnitOutcome> outcomes = sync.outcomes;
    const std::vector<ListedUnit> units = unitsOf(list);
    size_t read = 0; // the unit's place in the read-back's list
    for (size_t i = 0; i < outcomes.size() && i < units.size(); ++i) {
        const bool readBack = !sync.cancelled || (i < sync.finished.size() && sync.finished[i]);
        if (!readBack)
            continue;
        const size_t at = read++;
        if (!timeWasSet(outcomes[i]) || at >= check.readings.size() || !check.readings[at])
            continue;
        const long long difference = check.readings[at]->pcSeconds - check.readings[at]->unitSeconds;
        if (std::llabs(difference) <= kSetTolerance)
            continue;
        outcomes[i] = UnitOutcome::timeNotConfirmed;
        log.append(unitText(UnitText::SetButOff) + units[i].node->name + " (" + units[i].node->ip +
                   unitText(UnitText::SetButOffMiddle) + formatTimeDiff(difference) +
                   unitText(UnitText::SetButOffEnd));
    }
    return outcomes;
}
