#include "ui/run_marks.h"

#include <map>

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

// A check that read nothing leaves the times of an earlier one in the row.
std::string readFailure(const NodeParams& node, UnitOutcome outcome) {
    std::string text = failureText(outcome);
    if (!text.empty() && !(node.unitTime.empty() && node.checkTime.empty() && node.timeDiff.empty()))
        text += narrowFromUtf8(" (показано время прошлой проверки)");
    return text;
}

} // namespace

std::string failureText(UnitOutcome outcome) {
    return narrowFromUtf8(failureUtf8(outcome));
}

std::vector<std::string> checkFailures(const NodeList& list, const std::vector<UnitOutcome>& outcomes) {
    std::vector<std::string> out;
    for (const GroupParams& group : list)
        for (const NodeParams& node : group.nodes) {
            const size_t index = out.size();
            out.push_back(index < outcomes.size() ? readFailure(node, outcomes[index]) : std::string());
        }
    return out;
}

std::vector<std::string> synchronizeFailures(const NodeList& list,
                                             const std::vector<UnitOutcome>& syncOutcomes,
                                             const NodeList& checked,
                                             const std::vector<UnitOutcome>& checkOutcomes) {
    std::map<std::uint64_t, std::string> read;
    const std::vector<std::string> readFailures = checkFailures(checked, checkOutcomes);
    size_t index = 0;
    for (const GroupParams& group : checked)
        for (const NodeParams& node : group.nodes)
            read[node.id] = readFailures[index++];
    std::vector<std::string> out;
    for (const GroupParams& group : list)
        for (const NodeParams& node : group.nodes) {
            const size_t unit = out.size();
            std::string text = unit < syncOutcomes.size() ? failureText(syncOutcomes[unit]) : std::string();
            const auto readBack = read.find(node.id);
            if (readBack != read.end() && !readBack->second.empty()) {
                // The same failure twice (a unit that did not answer either
                // time) is said once.
                if (readBack->second.compare(0, text.size(), text) == 0)
                    text = readBack->second;
                else
                    text += "; " + readBack->second;
            }
            out.push_back(text);
        }
    return out;
}
