/*
 * Builds the text block that sums up a finished run. failureReason() folds the many unit outcomes
 * into a few reasons, and summaryBlock() goes through those reasons in a fixed order, listing the
 * units that fall under each with the heading from reasonTitle(). It only reads the run and its
 * list, which must belong together because nodes are looked up by position.
 */
#include "unit/run_summary.h"

#include "base/narrow_text.h"

namespace {

/// The units named under one reason; the rest are counted.
constexpr size_t kNamedPerReason = 20;

// The order here is the order of the sections in the summary. A reason left out would drop its
// units from the lists without any sign, so each value failureReason() can return has to appear.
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

} // namespace

// Nothing is returned for success, which keeps such units out of the failure lists. Outcomes that
// share a reason are merged: a wrong board type and a bad unit time both count as a wrong reply,
// and an interrupted unit is listed with those not reached.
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

std::string summaryBlock(const NodeList& list, const RunResult& run, const std::vector<std::string>& notes) {
    const bool sync = run.kind == RunKind::synchronisation;
    std::string block = narrowFromUtf8(sync ? "==== Итог синхронизации ====\n" : "==== Итог проверки ====\n");
    // The total is the whole list, including units Cancel left out, unlike the notification, whose
    // total is started().
    block += narrowFromUtf8(sync ? "Время установлено: " : "Время прочитано: ") + std::to_string(run.done()) +
             narrowFromUtf8(" из ") + std::to_string(run.units.size()) + narrowFromUtf8(" узлов\n");
    if (!run.notRun.empty()) {
        // When the run was held back on purpose, its one reason stands in for the lists, which
        // would otherwise show the units under the «Отмена» heading.
        block += run.notRun + "\n";
    } else {
        for (const FailureReason reason : kReasons) {
            std::vector<const UnitResult*> failed;
            // An empty optional never equals a reason, so successful units match in no pass. Each
            // pass keeps list order, and the stored pointers stay valid because run.units does not
            // change here.
            for (const UnitResult& unit : run.units)
                if (failureReason(unit.outcome) == reason)
                    failed.push_back(&unit);
            if (failed.empty())
                continue;
            block += reasonTitle(reason) + " (" + std::to_string(failed.size()) + "):\n";
            // With 23 failures under one reason, 20 are named and the line after the loop counts
            // the other 3; with exactly 20 that line is left out.
            for (size_t n = 0; n < failed.size() && n < kNamedPerReason; ++n) {
                const NodeParams& node = nodeOf(list, *failed[n]);
                block += "  " + node.name + " (" + node.ip + narrowFromUtf8("), группа «") +
                         list[failed[n]->group].name + narrowFromUtf8("»\n");
            }
            if (failed.size() > kNamedPerReason)
                block += narrowFromUtf8("  и ещё ") + std::to_string(failed.size() - kNamedPerReason) + "\n";
        }
    }
    for (const std::string& note : notes)
        block += note + "\n";
    // The notification counts the units the run contacted, and says so when
    // Cancel left some out.
    if (sync && run.notRun.empty() && !run.notification.empty() &&
        static_cast<size_t>(run.started()) != run.units.size())
        block += narrowFromUtf8("Уведомление считает только опрошенные узлы: ") +
                 std::to_string(run.started()) + narrowFromUtf8(" из ") + std::to_string(run.units.size()) +
                 "\n";
    // An empty notification, as after a check, adds no blank line.
    if (!run.notification.empty())
        block += run.notification + "\n";
    return block;
}
