// The block a run ends with: the counts, the failed units grouped by reason
// with their group, and the notification's text.
#include "unit/run_summary.h"

#include "tests/unit/unit_fixture.h"

namespace {

using O = UnitOutcome;

NodeParams unit(const std::string& name, const std::string& ip) {
    NodeParams node;
    node.name = cp1251(name.c_str());
    node.ip = ip;
    return node;
}

NodeList fleet() {
    return {
        GroupParams{cp1251("Север"),
                    {unit("Насосная", "10.0.0.1"), unit("Котельная", "10.0.0.2"), unit("Склад", "10.0.0.3")}},
        GroupParams{cp1251("Пустая"), {}},
        GroupParams{cp1251("Юг"), {unit("Вышка", "10.0.1.1"), unit("Ворота", "10.0.1.2:8080")}}};
}

} // namespace

TEST(RunSummary, CountsAndGroupsTheFailedUnitsByReasonWithTheirGroup) {
    const NodeList list = fleet();
    struct Case {
        const char* name;
        RunSummary summary;
        const char* block; // UTF-8
    } cases[] = {
        {"every unit set",
         {RunKind::synchronisation,
          {O::timeSet, O::timeSet, O::timeSet, O::timeSet, O::timeSet},
          {},
          {},
          cp1251("Успешно синхронизированно 5 из 5 узлов")},
         "==== Итог синхронизации ====\nВремя установлено: 5 из 5 узлов\n"
         "Успешно синхронизированно 5 из 5 узлов\n"},
        {"every reason once",
         {RunKind::synchronisation,
          {O::unreachable, O::refused, O::rtcNotWritten, O::timeNotConfirmed, O::passwordUnreadable},
          {},
          {},
          cp1251("Успешно синхронизированно 1 из 5 узлов")},
         "==== Итог синхронизации ====\nВремя установлено: 1 из 5 узлов\n"
         "Блок недоступен (1):\n  Насосная (10.0.0.1), группа «Север»\n"
         "Блок отклонил вход или команду (1):\n  Котельная (10.0.0.2), группа «Север»\n"
         "Пароль не расшифрован, блок пропущен (1):\n  Ворота (10.0.1.2:8080), группа «Юг»\n"
         "Время установлено, но не записано в RTC (1):\n  Склад (10.0.0.3), группа «Север»\n"
         "Время не подтверждено проверкой (1):\n  Вышка (10.0.1.1), группа «Юг»\n"
         "Успешно синхронизированно 1 из 5 узлов\n"},
        {"cancelled, with units of one reason in two groups",
         {RunKind::synchronisation,
          {O::timeNotSent, O::timeSet, O::interrupted, O::notReached, O::notReached},
          {},
          {cp1251("Журнал запуска не записан: /x/data/unattended.log: отказано")},
          cp1251("Успешно синхронизированно 1 из 3 узлов")},
         "==== Итог синхронизации ====\nВремя установлено: 1 из 5 узлов\n"
         "Блок не ответил на команду (1):\n  Насосная (10.0.0.1), группа «Север»\n"
         "Не опрошен: нажата «Отмена» (3):\n  Склад (10.0.0.3), группа «Север»\n"
         "  Вышка (10.0.1.1), группа «Юг»\n  Ворота (10.0.1.2:8080), группа «Юг»\n"
         "Журнал запуска не записан: /x/data/unattended.log: отказано\n"
         "Успешно синхронизированно 1 из 3 узлов\n"},
        {"check: no notification",
         {RunKind::check,
          {O::checked, O::wrongBoardType, O::badUnitTime, O::checked, O::timeNotReceived},
          {},
          {},
          {}},
         "==== Итог проверки ====\nВремя прочитано: 2 из 5 узлов\n"
         "Блок не ответил на команду (1):\n  Ворота (10.0.1.2:8080), группа «Юг»\n"
         "Неверный ответ блока (2):\n  Котельная (10.0.0.2), группа «Север»\n"
         "  Склад (10.0.0.3), группа «Север»\n"},
        {"no unit set on purpose",
         {RunKind::synchronisation,
          {},
          cp1251("Часы компьютера не синхронизированы: время узлов не устанавливается"),
          {},
          cp1251("Время узлов не установлено")},
         "==== Итог синхронизации ====\nВремя установлено: 0 из 5 узлов\n"
         "Часы компьютера не синхронизированы: время узлов не устанавливается\n"
         "Время узлов не установлено\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(narrowToUtf8(summaryBlock(list, c.summary)), c.block);
    }
}

TEST(RunSummary, AThousandDeadUnitsAreCountedAfterTheFirstTwenty) {
    NodeList list{GroupParams{"G", {}}};
    RunSummary summary;
    for (int i = 0; i < 1000; ++i) {
        list[0].nodes.push_back(unit("U" + std::to_string(i), "10.1.0.1"));
        summary.outcomes.push_back(O::unreachable);
    }
    const std::string block = narrowToUtf8(summaryBlock(list, summary));
    EXPECT_NE(block.find("Блок недоступен (1000):\n  U0 (10.1.0.1)"), std::string::npos) << block;
    EXPECT_NE(block.find("  U19 (10.1.0.1), группа «G»\n  и ещё 980\n"), std::string::npos) << block;
    EXPECT_EQ(block.find("U20 "), std::string::npos);
}

TEST(RunSummary, EveryOutcomeFallsUnderAReasonUnlessItSucceeded) {
    for (int value = 0; value <= static_cast<int>(O::pastLastSecond); ++value) {
        const O outcome = static_cast<O>(value);
        EXPECT_EQ(failureReason(outcome).has_value(), outcome != O::timeSet && outcome != O::checked)
            << value;
    }
}

// Synchronize reads its units back: a unit whose time it set but whose clock
// is more than 2 s off is named and counted as not set; a unit the
// synchronisation did not finish was not read back.
TEST(RunSummary, TheReadBackNamesTheUnitsItFindsOff) {
    const NodeList list{fleet()[0]};
    SyncCounters sync;
    sync.add({true, {O::timeSet, O::notReached, O::timeSet}, {}});
    RunOutcomes check;
    check.units = {O::checked, O::checked};
    check.readings = {TimeReading{1000, 1002}, TimeReading{1000, 1003}}; // the first and the third unit
    StringLogSink log;
    EXPECT_EQ(confirmByReadBack(list, sync, check, log),
              (std::vector<O>{O::timeSet, O::notReached, O::timeNotConfirmed}));
    EXPECT_EQ(narrowToUtf8(log.text()),
              "Узел Склад (10.0.0.3): время не установлено, после установки его часы расходятся с часами "
              "компьютера на 00:00:03\n");
}
