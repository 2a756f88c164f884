/*
 * Turns the outcomes of a run into the words the tree shows for its units. Each result's outcome
 * goes through failureText, and after a synchronisation the outcome of the read-back does too. An
 * empty text means nothing went wrong, and that decides how the two texts are joined and whether
 * the times are flagged as an earlier check's.
 */
#include "ui/run_marks.h"

#include "base/narrow_text.h"

namespace {

const char* failureUtf8(UnitOutcome outcome) {
    switch (outcome) {
    case UnitOutcome::timeSet:
    case UnitOutcome::checked:
        return "";
    case UnitOutcome::notReached:
        return "Не опрошен: запуск прерван кнопкой «Отмена»";
    case UnitOutcome::rtcNotWritten:
        return "Время установлено, но не записано в RTC";
    case UnitOutcome::rtcInterrupted:
        return "Время установлено, запись в RTC прервана кнопкой «Отмена»";
    case UnitOutcome::unreachable:
        return "Блок недоступен";
    case UnitOutcome::timeNotSent:
        return "Не удалось отправить время";
    case UnitOutcome::timeNotReceived:
        return "Не удалось получить время";
    case UnitOutcome::wrongBoardType:
        return "Неверный тип платы";
    case UnitOutcome::badUnitTime:
        return "Не удалось прочитать время блока";
    case UnitOutcome::passwordUnreadable:
        return "Пароль блока не удалось расшифровать";
    case UnitOutcome::interrupted:
        return "Прервано кнопкой «Отмена»";
    case UnitOutcome::refused:
        return "Блок отклонил запрос";
    case UnitOutcome::timeNotConfirmed:
        return "Время отправлено, но проверка не подтвердила его";
    case UnitOutcome::pastLastSecond:
        return "Время не отправлено: оно позже 2038-01-19 03:14:07 UTC";
    }
    return "Неизвестная ошибка";
}

} // namespace

std::string failureText(UnitOutcome outcome) {
    return narrowFromUtf8(failureUtf8(outcome));
}

std::vector<RunMark> runMarks(const NodeList& list, const RunResult& run) {
    std::vector<RunMark> marks;
    for (const UnitResult& unit : run.units) {
        RunMark mark;
        mark.reason = failureText(unit.outcome);
        // A reading that failed after a set says why too; the same failure
        // twice (a unit that did not answer either time) is said once.
        if (run.kind == RunKind::synchronisation && unit.readOutcome) {
            const std::string read = failureText(*unit.readOutcome);
            // The set's failure comes first: rtcNotWritten followed by an unreachable reading
            // gives both texts with "; " between them, while timeSet followed by the same reading
            // gives "Блок недоступен" alone.
            if (!read.empty() && read != mark.reason)
                mark.reason = mark.reason.empty() ? read : mark.reason + "; " + read;
        }
        const NodeParams& node = nodeOf(list, unit);
        // A unit that was set without trouble and not read back has no reason, so it is not
        // flagged.
        mark.earlierTimes = !mark.reason.empty() && !unit.read();
        // One filled field of the three is enough for the note; a unit with no times at all keeps
        // the flag but gets no note, as there is nothing earlier to show.
        if (mark.earlierTimes && !(node.unitTime.empty() && node.checkTime.empty() && node.timeDiff.empty()))
            mark.reason += narrowFromUtf8(" (показано время прошлой проверки)");
        marks.push_back(std::move(mark));
    }
    return marks;
}
