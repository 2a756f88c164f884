// The PC clock's state in the main window: the mark beside the clock, the
// question before Synchronize sets units from a clock that is not
// synchronised, the refusal of a date that cannot be right; and the run's
// own summary in the pane, the units a read-back finds not set named in it.
#include <sys/timex.h>

#include <gtest/gtest.h>

#include "nodes/node_store.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"
#include "tests/ui/notification_monitor.h"
#include "tests/unit/unit_fixture.h"
#include "ui/clock_state.h"
#include "ui/main_frame.h"

namespace {

constexpr long long kYear2000 = 946684805;  // 2000-01-01 00:00:05 UTC
constexpr long long kYear2040 = 2208988800; // 2040-01-01 00:00:00 UTC

const std::vector<std::string> kSynchronised = {"login", "setSysTime", "login", "sys2hwclock"};
const std::vector<std::string> kCheck = {"login", "ntplist"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ClockStateTest : public testing::Test {
protected:
    void TearDown() override {
        if (frame)
            destroyWindow(frame);
    }
    /// Two simulated units, ticked, in group "Север".
    void openFrame() {
        writeNodeStore({units.group(cp1251("Север"))});
        frame = new MainFrame(wxS("CaldrisSync"));
        frame->SetSize(800, 600);
        frame->Centre();
        showWindow(frame);
        frame->nodeTree->CheckItemRecursively(frame->nodeTree->GetRootItem(), wxCHK_CHECKED);
    }
    std::string mark() const { return frame->clockState->GetLabel().utf8_string(); }
    std::string tooltip() const { return frame->clockState->GetToolTipText().utf8_string(); }
    std::string logText() const { return frame->logText->GetValue().utf8_string(); }

    /// Clicks Synchronize; a dialog that opens is handed to `answer`.
    void synchronize(const std::function<void(wxDialog*)>& answer) {
        LiveDialogs live(answer);
        clickOn(frame->syncButton);
        waitFor("the dialog to be answered", [&] { return live.done(); });
    }

    ScopedTimeZone zone{"UTC0"};
    TempAppFolder folder;
    sim::SimUnits units{2};
    MainFrame* frame = nullptr;
};

} // namespace

TEST_F(ClockStateTest, TheMarkBesideTheClockShowsEachStateAndIsReadAgain) {
    const struct {
        const char* name;
        ReferenceClock clock;
        long long pcSecond; // 0: the real one
        const char* mark;
        const char* tooltip;
    } cases[] = {
        {"synchronised",
         {ClockSync::synchronised, 4000},
         0,
         "✔",
         "Часы компьютера синхронизированы с сервером времени (оценка погрешности ±4 мс)"},
        {"not synchronised",
         {ClockSync::notSynchronised, -1},
         0,
         "!",
         "Часы компьютера не синхронизированы с сервером времени"},
        {"not known",
         {ClockSync::unknown, -1},
         0,
         "?",
         "Синхронизированы ли часы компьютера с сервером времени, узнать не удалось"},
        {"the year 2000",
         {ClockSync::synchronised, 4000},
         kYear2000,
         "✖",
         "Часы компьютера показывают 2000-01-01 00:00:05 — это раньше выпуска этой версии программы "
         "(2026-12-01), такое время не может быть верным"},
        {"2040",
         {ClockSync::unknown, -1},
         kYear2040,
         "✖",
         "Часы компьютера показывают 2040-01-01 00:00:00 — это позже 2038-01-19 03:14:07 UTC, последнего "
         "времени, которое можно прочитать у блока"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StandInReferenceClock clock(c.clock);
        std::unique_ptr<FixedPcClock> pc;
        if (c.pcSecond)
            pc = std::make_unique<FixedPcClock>(c.pcSecond);
        openFrame();
        EXPECT_EQ(mark(), c.mark);
        EXPECT_EQ(tooltip(), c.tooltip);
        // Beside the clock, on the same row.
        EXPECT_TRUE(frame->clockState->IsShownOnScreen());
        const wxRect time = frame->clockLabel->GetScreenRect();
        const wxRect shown = frame->clockState->GetScreenRect();
        EXPECT_GE(shown.GetLeft(), time.GetRight());
        EXPECT_LT(shown.GetTop(), time.GetBottom());
        EXPECT_GT(shown.GetBottom(), time.GetTop());
        destroyWindow(frame);
        frame = nullptr;
    }

    // Read again at least every minute: the state the timer finds is shown.
    const StandInReferenceClock synchronised({ClockSync::synchronised, 4000});
    openFrame();
    ASSERT_EQ(mark(), "✔");
    wxTimer& timer = frame->clockState->refreshTimer();
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_LE(timer.GetInterval(), 60000);
    const StandInReferenceClock lost({ClockSync::notSynchronised, -1});
    timer.Notify();
    EXPECT_EQ(mark(), "!");
    EXPECT_EQ(tooltip(), "Часы компьютера не синхронизированы с сервером времени");
}

// The state shown is the one the kernel keeps for this machine's clock.
TEST_F(ClockStateTest, TheMarkAgreesWithTheKernel) {
    const RealReferenceClock real;
    openFrame();
    struct timex kernel {};
    ASSERT_GE(::adjtimex(&kernel), 0);
    if (kernel.maxerror < 16000000) {
        EXPECT_EQ(mark(), "✔");
        EXPECT_EQ(tooltip().rfind("Часы компьютера синхронизированы с сервером времени", 0), 0u) << tooltip();
    } else {
        EXPECT_EQ(mark(), "!");
        EXPECT_EQ(tooltip(), "Часы компьютера не синхронизированы с сервером времени");
    }
}

// Synchronize from a clock that is not synchronised asks first, Нет by
// default; Нет sets nothing, Да sets the units and the run says the clock's state.
TEST_F(ClockStateTest, SynchronizeAsksBeforeSettingUnitsFromAClockNotSynchronised) {
    const StandInReferenceClock clock({ClockSync::notSynchronised, -1});
    openFrame();
    std::string message;
    std::vector<std::string> labels;
    synchronize([&](wxDialog* dialog) {
        auto* question = dynamic_cast<wxMessageDialog*>(dialog);
        ASSERT_NE(question, nullptr);
        message = question->GetCaption().utf8_string() + ": " + question->GetMessage().utf8_string();
        EXPECT_EQ(question->GetParent(), frame);
        EXPECT_NE(question->GetMessageDialogStyle() & wxNO_DEFAULT, 0);
        for (const ShownButton& button : shownButtons(question))
            labels.push_back(button.label);
        clickButton(question, "Нет");
    });
    EXPECT_EQ(message,
              "Внимание!: Часы этого компьютера не синхронизированы с сервером времени. Если они идут "
              "неверно, все узлы получат неверное время.\n\nУстановить время узлов по часам этого "
              "компьютера?");
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"Да", "Нет"}));
    EXPECT_TRUE(units.commands(0).empty());
    EXPECT_TRUE(units.commands(1).empty());
    EXPECT_EQ(logText(),
              "Часы компьютера не синхронизированы с сервером времени: синхронизация не выполнена\n");

    NotificationMonitor monitor;
    ASSERT_TRUE(monitor.ready());
    synchronize([&](wxDialog* dialog) { clickButton(dialog, "Да"); });
    EXPECT_TRUE(monitor.waitForNotification("Синхронизация узлов", "Успешно синхронизированно 2 из 2 узлов"));
    EXPECT_EQ(units.commands(0), concat(kSynchronised, kCheck));
    const std::string run = logText().substr(logText().find("выполнена\n") + 19);
    EXPECT_EQ(run.rfind("Внимание: часы компьютера не синхронизированы с сервером времени, время узлов "
                        "устанавливается по ним\nГруппа Север\n",
                        0),
              0u)
        << run;
}

// A date that cannot be right is never copied: the log and a message box say
// why, and no unit is contacted.
TEST_F(ClockStateTest, SynchronizeRefusesADateThatCannotBeRight) {
    for (const long long second : {kYear2000, kYear2040}) {
        SCOPED_TRACE(second);
        const StandInReferenceClock clock({ClockSync::synchronised, 1000});
        const FixedPcClock pc(second);
        openFrame();
        std::string message;
        synchronize([&](wxDialog* dialog) {
            auto* box = dynamic_cast<wxMessageDialog*>(dialog);
            ASSERT_NE(box, nullptr);
            message = box->GetCaption().utf8_string() + ": " + box->GetMessage().utf8_string();
            clickButton(box, "ОК");
        });
        const std::string refusal =
            narrowToUtf8(clockRefusal(checkClock({ClockSync::synchronised, 1000}, second), false));
        EXPECT_NE(
            refusal.find(second == kYear2000 ? "показывают 2000-01-01 00:00:05" : "показывают 2040-01-01"),
            std::string::npos);
        EXPECT_EQ(message, "Внимание!: " + refusal);
        // The run's summary says it too, as the unattended run's does.
        const std::string notice =
            narrowToUtf8(clockRefusalNotice(checkClock({ClockSync::synchronised, 1000}, second), false));
        EXPECT_EQ(logText(), refusal + "\n==== Итог синхронизации ====\nВремя установлено: 0 из 2 узлов\n" +
                                 refusal + "\n" + notice + "\n");
        EXPECT_TRUE(units.commands(0).empty());
        EXPECT_TRUE(units.commands(1).empty());
        destroyWindow(frame);
        frame = nullptr;
    }
}

// A synchronised clock, or one whose state is not known, asks nothing (an
// unexpected dialog would fail the test); the run's log starts with the
// state and ends with its summary block, and so does Check's.
TEST_F(ClockStateTest, AClockSynchronisedOrNotKnownAsksNothingAndTheRunEndsWithItsSummary) {
    const struct {
        ReferenceClock clock;
        const char* line;
    } cases[] = {
        {{ClockSync::synchronised, 250},
         "Часы компьютера синхронизированы с сервером времени (оценка погрешности ±250 мкс)\n"},
        {{ClockSync::unknown, -1},
         "Синхронизированы ли часы компьютера с сервером времени, узнать не удалось\n"},
    };
    units.setRefusing(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const StandInReferenceClock clock(c.clock);
        openFrame();
        NotificationMonitor monitor;
        ASSERT_TRUE(monitor.ready());
        clickOn(frame->syncButton);
        // By the second case the unit has not answered in three runs: the
        // history flags it, and the summary says so, as the unattended run's does.
        const std::string attention = c.clock.sync == ClockSync::unknown ? "\n1 блок требует внимания" : "";
        EXPECT_TRUE(monitor.waitForNotification("Синхронизация узлов",
                                                "Успешно синхронизированно 1 из 2 узлов" + attention));
        const std::string log = logText();
        EXPECT_EQ(log.rfind(std::string(c.line) + "Группа Север\n", 0), 0u) << log;
        const std::string block = "==== Итог синхронизации ====\nВремя установлено: 1 из 2 узлов\n"
                                  "Блок недоступен (1):\n  Unit 2 (" +
                                  units.ip(1) + "), группа «Север»\nУспешно синхронизированно 1 из 2 узлов" +
                                  attention + "\n";
        ASSERT_GE(log.size(), block.size());
        EXPECT_EQ(log.substr(log.size() - block.size()), block) << log;

        clickOn(frame->checkButton);
        const std::string check = "==== Итог проверки ====\nВремя прочитано: 1 из 2 узлов\n"
                                  "Блок недоступен (1):\n  Unit 2 (" +
                                  units.ip(1) + "), группа «Север»\n";
        EXPECT_EQ(logText().substr(logText().size() - check.size()), check) << logText();
        destroyWindow(frame);
        frame = nullptr;
    }
}

// A unit that takes its time without setting it (it answers in words only)
// is named by Synchronize's read-back as not set, with its difference; the
// notification, shown once the read-back is done, counts it as not set too,
// and the columns show the truth.
TEST_F(ClockStateTest, TheReadBackNamesAUnitThatWasNotSet) {
    sim::makeRefusingInWords(units, 0);
    units.setClockOffset(0, -3600);
    openFrame();
    NotificationMonitor monitor;
    ASSERT_TRUE(monitor.ready());
    clickOn(frame->syncButton);
    EXPECT_TRUE(monitor.waitForNotification("Синхронизация узлов", "Успешно синхронизированно 1 из 2 узлов"));
    EXPECT_EQ(units.commands(0), concat(kSynchronised, kCheck));
    const std::string log = logText();
    const std::string named = "Узел Unit 1 (" + units.ip(0) +
                              "): время не установлено, после установки его часы расходятся с часами "
                              "компьютера на 01:00:0";
    EXPECT_NE(log.find(named), std::string::npos) << log;
    EXPECT_NE(log.find("==== Итог синхронизации ====\nВремя установлено: 1 из 2 узлов\n"
                       "Время не подтверждено проверкой (1):\n  Unit 1 (" +
                       units.ip(0) + "), группа «Север»\nУспешно синхронизированно 1 из 2 узлов\n"),
              std::string::npos)
        << log;
    const wxTreeListItem row =
        frame->nodeTree->GetFirstChild(frame->nodeTree->GetFirstChild(frame->nodeTree->GetRootItem()));
    EXPECT_EQ(frame->nodeTree->shownText(row, 4).utf8_string().rfind("01:00:0", 0), 0u);
}
