// The block a run ends with: the counts, the failed units grouped by reason
// with their group, and the notification's text.
#include "unit/run_summary.h"

#include "tests/unit/unit_fixture.h"

namespace {

using O = UnitOutcome;

// The name is converted with cp1251 while the address is stored as given. The expected blocks
// below are UTF-8, so a summary has to go through narrowToUtf8 before it is compared with them.
NodeParams unit(const std::string& name, const std::string& ip) {
    NodeParams node;
    node.name = cp1251(name.c_str());
    node.ip = ip;
    return node;
}

/// A run of `kind` over `list` whose units ended with `outcomes`, in list order.
RunResult runOf(const NodeList& list, RunKind kind, const std::vector<O>& outcomes,
                std::string notification = {}, std::string notRun = {}) {
    RunResult run;
    run.kind = kind;
    // Every unit starts as unitsNotReached leaves it, so a list of outcomes shorter than the fleet
    // is allowed: the units past its end keep that state. The case "no unit set on purpose" relies
    // on this and passes no outcomes at all.
    run.units = unitsNotReached(list);
    // Both bounds are needed: outcomes beyond the last unit are ignored, and units without an
    // outcome are left alone.
    for (size_t i = 0; i < outcomes.size() && i < run.units.size(); ++i)
        run.units[i].outcome = outcomes[i];
    run.notification = std::move(notification);
    run.notRun = std::move(notRun);
    return run;
}

// Five units in two groups, with an empty group between them. An outcome's index counts units
// straight across the groups, so index 3 is «Вышка», the first unit of the last group. The empty
// group takes no index and must not appear in a block.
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
    const RunKind sync = RunKind::synchronisation;
    // The order of the reasons in a block is the summary's own, not that of the units: in "every
    // reason once" the unreadable password belongs to the last unit, index 4, but is printed
    // third. That case also shows that rtcNotWritten counts as set (1 of 5) and is still listed
    // under its reason. In "cancelled", the interrupted unit and the two not reached share one
    // heading, which makes 3, while the notification's 3 are the units at index 0, 1 and 2.
    struct Case {
        const char* name;
        RunResult run;
        std::vector<std::string> notes;
        const char* block; // UTF-8
    } cases[] = {
        {"every unit set",
         runOf(list, sync, {O::timeSet, O::timeSet, O::timeSet, O::timeSet, O::timeSet},
               cp1251("Успешно синхронизированно 5 из 5 узлов")),
         {},
         "==== Итог синхронизации ====\nВремя установлено: 5 из 5 узлов\n"
         "Успешно синхронизированно 5 из 5 узлов\n"},
        {"every reason once",
         runOf(list, sync,
               {O::unreachable, O::refused, O::rtcNotWritten, O::timeNotConfirmed, O::passwordUnreadable},
               cp1251("Успешно синхронизированно 1 из 5 узлов")),
         {},
         "==== Итог синхронизации ====\nВремя установлено: 1 из 5 узлов\n"
         "Блок недоступен (1):\n  Насосная (10.0.0.1), группа «Север»\n"
         "Блок отклонил вход или команду (1):\n  Котельная (10.0.0.2), группа «Север»\n"
         "Пароль не расшифрован, блок пропущен (1):\n  Ворота (10.0.1.2:8080), группа «Юг»\n"
         "Время установлено, но не записано в RTC (1):\n  Склад (10.0.0.3), группа «Север»\n"
         "Время не подтверждено проверкой (1):\n  Вышка (10.0.1.1), группа «Юг»\n"
         "Успешно синхронизированно 1 из 5 узлов\n"},
        // The notification counts the units contacted; the block says so.
        {"cancelled, with units of one reason in two groups",
         runOf(list, sync, {O::timeNotSent, O::timeSet, O::interrupted, O::notReached, O::notReached},
               cp1251("Успешно синхронизированно 1 из 3 узлов")),
         {cp1251("Журнал запуска не записан: /x/data/unattended.log: отказано")},
         "==== Итог синхронизации ====\nВремя установлено: 1 из 5 узлов\n"
         "Блок не ответил на команду (1):\n  Насосная (10.0.0.1), группа «Север»\n"
         "Не опрошен: нажата «Отмена» (3):\n  Склад (10.0.0.3), группа «Север»\n"
         "  Вышка (10.0.1.1), группа «Юг»\n  Ворота (10.0.1.2:8080), группа «Юг»\n"
         "Журнал запуска не записан: /x/data/unattended.log: отказано\n"
         "Уведомление считает только опрошенные узлы: 3 из 5\n"
         "Успешно синхронизированно 1 из 3 узлов\n"},
        {"check: no notification",
         runOf(list, RunKind::check,
               {O::checked, O::wrongBoardType, O::badUnitTime, O::checked, O::timeNotReceived}),
         {},
         "==== Итог проверки ====\nВремя прочитано: 2 из 5 узлов\n"
         "Блок не ответил на команду (1):\n  Ворота (10.0.1.2:8080), группа «Юг»\n"
         "Неверный ответ блока (2):\n  Котельная (10.0.0.2), группа «Север»\n"
         "  Склад (10.0.0.3), группа «Север»\n"},
        {"no unit set on purpose",
         runOf(list, sync, {}, cp1251("Время узлов не установлено"),
               cp1251("Часы компьютера не синхронизированы: время узлов не устанавливается")),
         {},
         "==== Итог синхронизации ====\nВремя установлено: 0 из 5 узлов\n"
         "Часы компьютера не синхронизированы: время узлов не устанавливается\n"
         "Время узлов не установлено\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole text is compared, so an extra line, a changed order or a missing line end
        // fails as well as a wrong count.
        EXPECT_EQ(narrowToUtf8(summaryBlock(list, c.run, c.notes)), c.block);
    }
}

// The heading counts all the units, while the lines under it stop after twenty: U0 to U19 are
// named and 1000 - 20 = 980 are left for the closing line.
TEST(RunSummary, AThousandDeadUnitsAreCountedAfterTheFirstTwenty) {
    NodeList list{GroupParams{"G", {}}};
    for (int i = 0; i < 1000; ++i)
        list[0].nodes.push_back(unit("U" + std::to_string(i), "10.1.0.1"));
    const RunResult run = runOf(list, RunKind::synchronisation, std::vector<O>(1000, O::unreachable));
    const std::string block = narrowToUtf8(summaryBlock(list, run));
    EXPECT_NE(block.find("Блок недоступен (1000):\n  U0 (10.1.0.1)"), std::string::npos) << block;
    EXPECT_NE(block.find("  U19 (10.1.0.1), группа «G»\n  и ещё 980\n"), std::string::npos) << block;
    EXPECT_EQ(block.find("U20 "), std::string::npos);
}

TEST(RunSummary, EveryOutcomeFallsUnderAReasonUnlessItSucceeded) {
    // The loop runs over the enum's numbers from 0 to pastLastSecond, so it covers the outcomes as
    // long as they are numbered without gaps and pastLastSecond stays the last. An outcome added
    // after it would not be tested.
    for (int value = 0; value <= static_cast<int>(O::pastLastSecond); ++value) {
        const O outcome = static_cast<O>(value);
        EXPECT_EQ(failureReason(outcome).has_value(), outcome != O::timeSet && outcome != O::checked)
            << value;
    }
}

// The one judgement of a set unit, whoever read it back: within 2 s of the
// PC it stays set; off, or not readable, it is not confirmed; a read-back
// Cancel cut short, or none, leaves the set as it was.
TEST(JudgedSet, AUnitCountsAsSetOnlyWhereItsReadBackConfirmsIt) {
    const std::optional<TimeReading> none;
    // `set` is what the set itself ended with, `read` how the read-back ended (none when there was
    // none) and `reading` the two clocks it compared. The limit is inclusive and works both ways:
    // 1000 against 1002 is 2 s off and keeps the outcome, 1000 against 1003 is 3 s off and does
    // not. A confirmed rtcNotWritten stays rtcNotWritten rather than becoming timeSet, and a good
    // reading does not turn a refused set into a successful one.
    struct Case {
        const char* name;
        O set;
        std::optional<O> read;
        std::optional<TimeReading> reading;
        O judged;
    } cases[] = {
        {"not read back", O::timeSet, std::nullopt, none, O::timeSet},
        {"within 2 s", O::timeSet, O::checked, TimeReading{1000, 1002, std::nullopt}, O::timeSet},
        {"within 2 s the other way", O::rtcNotWritten, O::checked, TimeReading{1002, 1000, std::nullopt},
         O::rtcNotWritten},
        {"3 s off", O::timeSet, O::checked, TimeReading{1000, 1003, std::nullopt}, O::timeNotConfirmed},
        {"two hours off", O::timeSet, O::checked, TimeReading{1000, 8200, std::nullopt}, O::timeNotConfirmed},
        {"refused in words", O::timeSet, O::wrongBoardType, none, O::timeNotConfirmed},
        {"time unreadable", O::timeSet, O::badUnitTime, none, O::timeNotConfirmed},
        {"silent", O::timeSet, O::timeNotReceived, none, O::timeNotConfirmed},
        {"unreachable", O::rtcNotWritten, O::unreachable, none, O::timeNotConfirmed},
        {"refused", O::timeSet, O::refused, none, O::timeNotConfirmed},
        {"Cancel during the read-back", O::timeSet, O::interrupted, none, O::timeSet},
        {"Cancel before the read-back", O::timeSet, O::notReached, none, O::timeSet},
        {"not set stays not set", O::refused, O::checked, TimeReading{1000, 1000, std::nullopt}, O::refused},
        {"never contacted", O::notReached, std::nullopt, none, O::notReached},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judgedSet(c.set, c.read, c.reading), c.judged) << c.name;
}
