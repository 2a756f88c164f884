// The clock history in the main window, on real windows: the window
// "Состояние часов" from the menu (sorting, filter, double click), its CSV
// and the saved log through the real file chooser, and the marks of flagged
// units in the tree.
#include <cstdio>
#include <memory>

#include <wx/filedlg.h>
#include <wx/listctrl.h>

#include <gtest/gtest.h>

#include "base/narrow_text.h"
#include "base/paths.h"
#include "nodes/node_store.h"
#include "tests/nodes/node_text.h"
#include "tests/support/gui_test.h"
#include "tests/support/python_csv.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"
#include "ui/clock_state_window.h"
#include "ui/main_frame.h"
#include "unit/clock_history.h"
#include "unit/pc_clock.h"

namespace {

constexpr long long kDay = 86400;

HistoryEvent event(long long time, HistoryKind kind, const char* group, const char* name, const char* ip,
                   UnitOutcome outcome, std::optional<long long> behind = {}) {
    HistoryEvent e;
    e.time = time;
    e.kind = kind;
    e.group = cp1251(group);
    e.name = cp1251(name);
    e.ip = ip;
    e.outcome = outcome;
    e.pcTime = time;
    if (behind)
        e.unitTime = time - *behind;
    return e;
}

/// Three units: "Котёл 1" drifting 5 s a day (flagged), "Насос" 1 s a day,
/// "Котёл 2" unreachable three nights (flagged); a fourth, "Новый", has no
/// history.
struct ClockFixture {
    TempAppFolder folder;
    long long now = pcClockSeconds();
    ClockFixture() {
        writeNodeStore(
            {{cp1251("Котельная"),
              {unit("10.0.0.1", cp1251("Котёл 1"), "l", ""), unit("10.0.0.3", cp1251("Котёл 2"), "l", "")}},
             {cp1251("Насосная"),
              {unit("10.0.0.2", cp1251("Насос"), "l", ""), unit("10.0.0.4", cp1251("Новый"), "l", "")}}});
        const long long start = now - 4 * kDay;
        std::string text = historyHeader();
        for (const HistoryEvent& e : {
                 event(start, HistoryKind::set, "Котельная", "Котёл 1", "10.0.0.1", UnitOutcome::timeSet),
                 event(start, HistoryKind::set, "Котельная", "Котёл 2", "10.0.0.3", UnitOutcome::timeSet),
                 event(start, HistoryKind::set, "Насосная", "Насос", "10.0.0.2", UnitOutcome::timeSet),
                 event(start + 2 * kDay, HistoryKind::check, "Котельная", "Котёл 1", "10.0.0.1",
                       UnitOutcome::checked, 10),
                 event(start + 2 * kDay, HistoryKind::check, "Насосная", "Насос", "10.0.0.2",
                       UnitOutcome::checked, -2),
                 event(start + kDay, HistoryKind::set, "Котельная", "Котёл 2", "10.0.0.3",
                       UnitOutcome::unreachable),
                 event(start + 2 * kDay, HistoryKind::set, "Котельная", "Котёл 2", "10.0.0.3",
                       UnitOutcome::unreachable),
                 event(start + 3 * kDay, HistoryKind::set, "Котельная", "Котёл 2", "10.0.0.3",
                       UnitOutcome::unreachable),
             })
            text += historyLine(e);
        writeFileBytes(folder.file("data/history.csv"), text);
    }
};

struct Frame {
    MainFrame* frame;
    Frame() : frame(new MainFrame(wxS("CaldrisSync"))) {
        frame->SetSize(800, 600);
        showWindow(frame);
    }
    ~Frame() { destroyWindow(frame); }
    treeGroupList& tree() { return *frame->nodeTree; }
    wxTreeListItem unitRow(int group, int index) {
        wxTreeListItem g = tree().GetFirstChild(tree().GetRootItem());
        for (int i = 0; i < group; ++i)
            g = tree().GetNextSibling(g);
        wxTreeListItem u = tree().GetFirstChild(g);
        for (int i = 0; i < index; ++i)
            u = tree().GetNextSibling(u);
        return u;
    }
    ClockStateWindow* openClockState() {
        chooseMenuItem(frame, "Файл", "Состояние часов…");
        waitFor("the clock window to show",
                [&] { return frame->clockStateWindow() && shownOnDisplay(frame->clockStateWindow()); });
        return frame->clockStateWindow();
    }
};

/// The shown rows' unit names, " " between them.
std::string names(const ClockStateWindow& window) {
    std::string out;
    for (const auto& row : window.shownTexts())
        out += (out.empty() ? "" : ", ") + row[kStateUnit].utf8_string();
    return out;
}

/// The column header of the list, a window of its own in the generic list control.
wxWindow* headerOf(wxListCtrl* list) {
    wxWindow* header = nullptr;
    for (wxWindow* child : list->GetChildren())
        if (!header || child->GetSize().y < header->GetSize().y)
            header = child;
    return header;
}

/// Clicks the header of `column`, `shift` pixels right of its middle (a
/// second click a few pixels away is not a double click).
void clickHeader(wxListCtrl* list, int column, int shift = 0) {
    int x = 0;
    for (int i = 0; i < column; ++i)
        x += list->GetColumnWidth(i);
    wxWindow* header = headerOf(list);
    clickAt(header, wxPoint(x + list->GetColumnWidth(column) / 2 + shift, header->GetSize().y / 2));
}

/// Saves through the real file chooser: the whole path typed (pasted) into
/// its name entry, then Enter.
void saveThroughTheChooser(const std::string& path, const std::function<void()>& start) {
    LiveDialogs live([&](wxDialog* dialog) {
        ASSERT_NE(dynamic_cast<wxFileDialog*>(dialog), nullptr);
        pointAt(dialog);
        pressKeyHere('A', wxMOD_CONTROL);
        pasteText(path);
        pressKeyHere(WXK_RETURN);
    });
    start();
    waitFor("the file chooser to close", [&] { return live.done(); });
}

} // namespace

TEST(ClockHistoryWindow, TheWindowShowsEveryUnitSortsFiltersAndShowsAUnitInTheTree) {
    ClockFixture history;
    Frame f;
    ClockStateWindow* window = f.openClockState();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTitle(), wxString::FromUTF8("Состояние часов"));
    EXPECT_EQ(names(*window), "Котёл 1, Котёл 2, Насос, Новый");
    const auto rows = window->shownTexts();
    EXPECT_EQ(rows[0][kStateDrift], wxS("5,0"));
    // In ppm too, known within what whole seconds and a set's rounding allow.
    EXPECT_EQ(rows[0][kStateDriftPpm].utf8_string(), "57,9 ± 8,7");
    EXPECT_EQ(rows[0][kStatePreciseDifference], wxS(""));
    EXPECT_EQ(rows[0][kStateDifference], wxS("10"));
    EXPECT_EQ(rows[0][kStateFlags].utf8_string(), "быстро уходят: 5,0 с/сутки (порог 3,0)");
    EXPECT_EQ(rows[1][kStateFlags].utf8_string().find("не отвечает: 3 запуска подряд с "), 0u);
    EXPECT_EQ(rows[2][kStateDrift], wxS("-1,0"));
    EXPECT_EQ(rows[3][kStateLastSet], wxS(""));

    // A click on "Уход, с/сутки" sorts by the drift, a second one the other
    // way; units without a drift stay last.
    clickHeader(window->list, kStateDrift);
    EXPECT_EQ(window->sortColumn(), kStateDrift);
    EXPECT_EQ(names(*window), "Насос, Котёл 1, Котёл 2, Новый");
    clickHeader(window->list, kStateDrift, 20);
    EXPECT_EQ(names(*window), "Котёл 1, Насос, Котёл 2, Новый");
    clickHeader(window->list, kStateGroup);
    EXPECT_EQ(names(*window), "Котёл 1, Котёл 2, Насос, Новый");

    // Typed into the filter: the rows that hold the text.
    pressKey(window->filterEntry, WXK_END);
    typeText("10.0.0.");
    EXPECT_EQ(window->list->GetItemCount(), 4);
    typeText("2");
    EXPECT_EQ(window->filterEntry->GetValue(), wxS("10.0.0.2"));
    EXPECT_EQ(names(*window), "Насос");
    pressKey(window->filterEntry, 'A', wxMOD_CONTROL);
    pasteText("не отвечает");
    waitFor("the pasted filter",
            [&] { return window->filterEntry->GetValue() == wxString::FromUTF8("не отвечает"); });
    EXPECT_EQ(names(*window), "Котёл 2");
    EXPECT_EQ(window->list->GetItemCount(), 1);

    // A double click on the row selects that unit in the tree and shows it.
    wxRect rect;
    ASSERT_TRUE(window->list->GetItemRect(0, rect));
    clickAt(window->list, wxPoint(rect.x + window->list->GetColumnWidth(0) + 20, rect.y + rect.height / 2),
            2);
    waitFor("the unit to be selected in the tree",
            [&] { return f.tree().GetSelection() == f.unitRow(0, 1); });
    EXPECT_TRUE(f.tree().IsExpanded(f.tree().GetItemParent(f.unitRow(0, 1))));
}

// The tree marks the flagged units (a sign in their row), and only them;
// the columns stay as they are.
TEST(ClockHistoryWindow, FlaggedUnitsAreMarkedInTheTree) {
    ClockFixture history;
    Frame f;
    waitFor("the marks", [&] { return f.tree().markedForAttention(f.unitRow(0, 0)); });
    EXPECT_TRUE(f.tree().markedForAttention(f.unitRow(0, 1)));
    EXPECT_FALSE(f.tree().markedForAttention(f.unitRow(1, 0)));
    EXPECT_FALSE(f.tree().markedForAttention(f.unitRow(1, 1)));
    EXPECT_EQ(f.tree().GetColumnCount(), 5u);
    // A rebuild of the rows (after adding or deleting a unit) keeps them.
    f.tree().rebuildTree();
    EXPECT_TRUE(f.tree().markedForAttention(f.unitRow(0, 0)));
    EXPECT_FALSE(f.tree().markedForAttention(f.unitRow(1, 0)));
}

// "Сохранить как CSV…" and "Сохранить журнал…" through the real file
// chooser, into a folder with a Cyrillic name; the CSV read back by
// Python's csv module holds the rows as shown.
TEST(ClockHistoryWindow, TheTableAndTheLogAreSavedThroughTheFileChooser) {
    const ScopedTimeZone zone("UTC0");
    ClockFixture history;
    const std::string folder = history.folder.file("Отчёты для начальства");
    writeFileBytes(folder + "/.keep", "");
    Frame f;
    ClockStateWindow* window = f.openClockState();
    ASSERT_NE(window, nullptr);
    clickHeader(window->list, kStateDrift);

    const std::string csvPath = folder + "/состояние часов.csv";
    saveThroughTheChooser(csvPath, [&] { clickOn(window->saveButton); });
    std::vector<std::vector<std::string>> expected = {
        {"Группа", "Блок", "Адрес", "Последняя установка (местное время)",
         "Последняя проверка (местное время)", "Разница, с (ПК − блок)", "Точная разница, мс",
         "Уход, с/сутки", "Уход, ppm", "Требует внимания"}};
    for (const auto& row : window->shownTexts()) {
        expected.emplace_back();
        for (size_t i = 0; i < row.size(); ++i) {
            const bool time = (i == kStateLastSet || i == kStateLastReading) && !row[i].empty();
            expected.back().push_back(row[i].utf8_string() + (time ? " UTC+00:00" : ""));
        }
    }
    EXPECT_EQ(readByPythonCsv(csvPath), expected);
    EXPECT_EQ(readFileBytes(csvPath).substr(0, 3), "\xEF\xBB\xBF");

    f.frame->logText->AppendText(wxString::FromUTF8("Строка журнала: Котёл 1\n"));
    const std::string logPath = folder + "/журнал смены.txt";
    saveThroughTheChooser(logPath, [&] { chooseMenuItem(f.frame, "Файл", "Сохранить журнал…"); });
    EXPECT_EQ(readFileBytes(logPath), f.frame->logText->GetValue().utf8_string());
    EXPECT_NE(readFileBytes(logPath).find("Строка журнала: Котёл 1\n"), std::string::npos);
}

// The saved table names each time's offset from UTC as the PC's time zone
// had it at that moment: a set in winter and a reading in summer differ.
TEST(ClockHistoryWindow, TheSavedTableNamesEachTimesOffsetFromUtc) {
    constexpr long long kWinter = 1736942400; // 2025-01-15 12:00:00 UTC
    constexpr long long kSummer = 1752580800; // 2025-07-15 12:00:00 UTC
    const struct {
        const char* zone;
        const char* set;
        const char* read;
    } cases[] = {
        {"UTC0", "15.01.2025 12:00:00 UTC+00:00", "15.07.2025 12:00:00 UTC+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "15.01.2025 13:00:00 UTC+01:00", "15.07.2025 14:00:00 UTC+02:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "15.01.2025 07:00:00 UTC-05:00", "15.07.2025 08:00:00 UTC-04:00"},
        {"IST-5:30", "15.01.2025 17:30:00 UTC+05:30", "15.07.2025 17:30:00 UTC+05:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const ScopedTimeZone zone(c.zone);
        ClockHealth health;
        health.lastSet = kWinter;
        health.lastReading = kSummer;
        StringLogSink log;
        auto* window = new ClockStateWindow(
            nullptr, {{"G", "U", "10.0.0.1", health}, {"G", "V", "10.0.0.2", {}}}, {}, log);
        const std::string csv = window->shownCsv();
        window->Destroy();
        EXPECT_EQ(csv,
                  std::string("\xEF\xBB\xBF") +
                      "Группа;Блок;Адрес;Последняя установка (местное время);Последняя проверка (местное "
                      "время);Разница, с (ПК − блок);Точная разница, мс;Уход, с/сутки;Уход, ppm;Требует "
                      "внимания\r\n" +
                      "G;U;10.0.0.1;" + c.set + ";" + c.read + ";;;;;\r\n" + "G;V;10.0.0.2;;;;;;;\r\n");
    }
}

namespace {

/// A reading found PC − unit `ms` within `bound` milliseconds.
HistoryEvent precise(long long time, HistoryKind kind, const char* group, const char* name, const char* ip,
                     long long ms, long long bound) {
    HistoryEvent e = event(time, kind, group, name, ip, UnitOutcome::checked, ms / 1000);
    e.differenceMs = ms;
    e.boundMs = bound;
    return e;
}

/// Nightly runs that read each unit before its set and after it, precise:
/// "Котёл 1" drifts 2 s a day over four nights; "Котёл 2" answers nothing
/// three nights; the clock of "Насос" fell back to 2000 before the last
/// night; "Новый" has no history.
struct PreciseFixture {
    TempAppFolder folder;
    long long now = pcClockSeconds();
    PreciseFixture() {
        writeNodeStore(
            {{cp1251("Котельная"),
              {unit("10.0.0.1", cp1251("Котёл 1"), "l", ""), unit("10.0.0.3", cp1251("Котёл 2"), "l", "")}},
             {cp1251("Насосная"),
              {unit("10.0.0.2", cp1251("Насос"), "l", ""), unit("10.0.0.4", cp1251("Новый"), "l", "")}}});
        std::vector<HistoryEvent> events;
        for (int night = 0; night < 4; ++night) {
            const long long t = now - (4 - night) * kDay;
            events.push_back(precise(t, HistoryKind::readBeforeSet, "Котельная", "Котёл 1", "10.0.0.1",
                                     night ? 1997 : 500, 3));
            events.push_back(
                event(t + 3, HistoryKind::set, "Котельная", "Котёл 1", "10.0.0.1", UnitOutcome::timeSet));
            events.push_back(
                precise(t + 5, HistoryKind::readBack, "Котельная", "Котёл 1", "10.0.0.1", -3, 2));
        }
        for (int night = 1; night < 4; ++night) {
            const long long t = now - (4 - night) * kDay + 60;
            for (const HistoryKind kind : {HistoryKind::readBeforeSet, HistoryKind::set}) {
                HistoryEvent silent =
                    event(t, kind, "Котельная", "Котёл 2", "10.0.0.3", UnitOutcome::unreachable);
                silent.pcTime.reset();
                events.push_back(silent);
            }
        }
        for (int night = 2; night < 4; ++night) {
            const long long t = now - (4 - night) * kDay + 120;
            HistoryEvent read =
                precise(t, HistoryKind::readBeforeSet, "Насосная", "Насос", "10.0.0.2", 100, 4);
            if (night == 3) {
                read.unitTime = 946720800; // 2000-01-01 10:00:00 UTC
                read.differenceMs = (t - *read.unitTime) * 1000 + 250;
            }
            events.push_back(read);
            events.push_back(
                event(t + 3, HistoryKind::set, "Насосная", "Насос", "10.0.0.2", UnitOutcome::timeSet));
            events.push_back(precise(t + 5, HistoryKind::readBack, "Насосная", "Насос", "10.0.0.2", 1, 2));
        }
        std::string text = historyHeader();
        for (const HistoryEvent& e : events)
            text += historyLine(e);
        writeFileBytes(folder.file("data/history.csv"), text);
    }
};

/// The title of what the plot shows now (UTF-8), or its message.
std::string plotted(const ClockStateWindow& window) {
    const ClockPlotModel& model = window.plot->model();
    return (model.drawsPlot() ? model.title : model.message).utf8_string();
}

/// Clicks the row `item` of the list, in its unit's column.
void clickRow(ClockStateWindow* window, long item) {
    wxRect rect;
    ASSERT_TRUE(window->list->GetItemRect(item, rect));
    clickAt(window->list, wxPoint(rect.x + window->list->GetColumnWidth(0) + 20, rect.y + rect.height / 2));
}

/// Waits until the plot has been painted since `paints` with what its model holds.
void waitForPaint(const ClockStateWindow& window, int paints) {
    waitFor("the plot to be painted", [&] {
        const ClockPlot::Drawn& drawn = window.plot->drawn();
        const ClockPlotModel& model = window.plot->model();
        return drawn.paints > paints && drawn.message == !model.drawsPlot() &&
               drawn.points == static_cast<int>(model.points.size());
    });
}

} // namespace

// The difference to the millisecond where the last reading was precise, and
// the drift in ppm (microseconds a second) with how closely it is known.
TEST(ClockHistoryWindow, TheColumnsShowThePreciseDifferenceAndTheDriftInPpm) {
    const ScopedTimeZone zone("UTC0");
    PreciseFixture history;
    Frame f;
    ClockStateWindow* window = f.openClockState();
    ASSERT_NE(window, nullptr);
    const auto rows = window->shownTexts();
    ASSERT_EQ(names(*window), "Котёл 1, Котёл 2, Насос, Новый");
    EXPECT_EQ(rows[0][kStateDifference], wxS("0"));
    EXPECT_EQ(rows[0][kStatePreciseDifference].utf8_string(), "-3 ± 2");
    EXPECT_EQ(rows[0][kStateDrift], wxS("2,0"));
    EXPECT_EQ(rows[0][kStateDriftPpm].utf8_string(), "23,1 ± 0,1");
    EXPECT_EQ(rows[0][kStateFlags], wxS(""));
    EXPECT_EQ(rows[1][kStatePreciseDifference], wxS(""));
    EXPECT_EQ(rows[1][kStateFlags].utf8_string().find("не отвечает: 3 запуска подряд с "), 0u);
    EXPECT_EQ(rows[2][kStatePreciseDifference].utf8_string(), "1 ± 2");
    EXPECT_EQ(rows[2][kStateFlags].utf8_string().find("часы сбрасывались: "), 0u);
    EXPECT_NE(rows[2][kStateFlags].utf8_string().find("блок показывал 01.01.2000 10:00"), std::string::npos);

    // "Точная разница, мс" sorts by the milliseconds, empty cells last.
    clickHeader(window->list, kStatePreciseDifference);
    EXPECT_EQ(window->sortColumn(), kStatePreciseDifference);
    EXPECT_EQ(names(*window), "Котёл 1, Насос, Котёл 2, Новый");
    clickHeader(window->list, kStatePreciseDifference, 20);
    EXPECT_EQ(names(*window), "Насос, Котёл 1, Котёл 2, Новый");
}

// The plot under the list follows the selection, by the pointer and by the
// keyboard: each reading a point (a precise one with its bound as an error
// bar), each set a mark, each drift measured a line, each run without an
// answer a cross, and a clock that fell back years an arrow at the edge
// that says what it showed, the rest of the plot in milliseconds. Sorting
// keeps the selection on its unit; a filter that hides the unit clears it.
TEST(ClockHistoryWindow, ThePlotFollowsTheSelection) {
    const ScopedTimeZone zone("UTC0");
    PreciseFixture history;
    Frame f;
    ClockStateWindow* window = f.openClockState();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->plot->IsShownOnScreen());
    EXPECT_GE(window->plot->GetScreenRect().GetTop(), window->list->GetScreenRect().GetBottom());
    waitForPaint(*window, 0);
    EXPECT_EQ(plotted(*window), "Выберите блок в списке — здесь появится график его часов");

    int paints = window->plot->drawn().paints;
    clickRow(window, 0);
    waitFor("Котёл 1 to be plotted", [&] {
        return plotted(*window) ==
               "Котёл 1 (10.0.0.1): разница ПК − блок, уход 2,00 ± 0,01 с/сутки (23,1 ppm)";
    });
    waitForPaint(*window, paints);
    {
        const ClockPlotModel& model = window->plot->model();
        const ClockPlot::Drawn& drawn = window->plot->drawn();
        EXPECT_EQ(model.points.size(), 8u);
        EXPECT_EQ(drawn.errorBars, 8);
        EXPECT_EQ(drawn.sets, 4);
        EXPECT_EQ(drawn.lines, 3);
        EXPECT_EQ(drawn.silent, 0);
        EXPECT_EQ(drawn.clipped, 0);
        // Each drift's line runs from a read-back to the next night's reading before the set.
        ASSERT_EQ(model.lines.size(), 3u);
        EXPECT_EQ(model.lines[0].fromMs, -3);
        EXPECT_EQ(model.lines[0].toMs, 1997);
        EXPECT_EQ(model.lines[0].to - model.lines[0].from, kDay - 5);
        EXPECT_FALSE(model.inSeconds);
        EXPECT_LT(model.valueFrom, -5);
        EXPECT_GT(model.valueTo, 2000);
        EXPECT_FALSE(model.timeTicks.empty());
        EXPECT_FALSE(model.valueTicks.empty());
    }

    // The keyboard's Down: "Котёл 2", three runs without an answer.
    paints = window->plot->drawn().paints;
    pressKey(window->list, WXK_DOWN);
    waitFor("Котёл 2 to be plotted", [&] { return plotted(*window).rfind("Котёл 2 (10.0.0.3)", 0) == 0; });
    waitForPaint(*window, paints);
    EXPECT_EQ(window->plot->drawn().silent, 3);
    EXPECT_EQ(window->plot->drawn().points, 0);

    // Down again: "Насос", whose clock fell back to 2000.
    paints = window->plot->drawn().paints;
    pressKey(window->list, WXK_DOWN);
    waitFor("Насос to be plotted", [&] { return plotted(*window).rfind("Насос (10.0.0.2)", 0) == 0; });
    waitForPaint(*window, paints);
    {
        const ClockPlotModel& model = window->plot->model();
        ASSERT_EQ(model.points.size(), 4u);
        EXPECT_EQ(model.points[2].clipped, 1);
        EXPECT_EQ(model.points[2].label.utf8_string(), "блок: 01.01.2000");
        EXPECT_EQ(window->plot->drawn().clipped, 1);
        EXPECT_FALSE(model.inSeconds);
        EXPECT_LT(model.valueTo, 1000);
    }

    // Sorted by the milliseconds, "Насос" is the second row and still selected.
    clickHeader(window->list, kStatePreciseDifference);
    ASSERT_EQ(names(*window), "Котёл 1, Насос, Котёл 2, Новый");
    EXPECT_EQ(window->list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 1);
    EXPECT_EQ(plotted(*window).rfind("Насос (10.0.0.2)", 0), 0u);

    // Filtered out: no unit plotted.
    pressKey(window->filterEntry, WXK_END);
    typeText("10.0.0.1");
    EXPECT_EQ(names(*window), "Котёл 1");
    EXPECT_EQ(plotted(*window), "Выберите блок в списке — здесь появится график его часов");
    EXPECT_EQ(window->list->GetSelectedItemCount(), 0);

    // A unit without a history says so.
    pressKey(window->filterEntry, 'A', wxMOD_CONTROL);
    typeText("10.0.0.4");
    ASSERT_EQ(names(*window), "Новый");
    paints = window->plot->drawn().paints;
    clickRow(window, 0);
    waitFor("Новый to be plotted", [&] { return plotted(*window).rfind("Новый (10.0.0.4)", 0) == 0; });
    EXPECT_EQ(plotted(*window),
              "Новый (10.0.0.4): разница ПК − блок\nВ истории нет установок и проверок этого блока");
    waitForPaint(*window, paints);
}
