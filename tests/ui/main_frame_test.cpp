/*
 * Drives a real, shown main window with simulated keys and menu choices, and checks the results in
 * its controls, its log text and the settings file. Most tests share a fixture that gives each one
 * a new window over its own temporary application folder. The start hint test builds its windows
 * itself, because the folder has to be filled before the window is constructed. The log tests push
 * bytes in through the window's log sink and read them back from the text control, so conversion,
 * batching and ordering are covered together. Dialogs are answered by hooks set before the command
 * runs, as a modal dialog would otherwise block the test.
 */
#include "ui/main_frame.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/menu.h>

#include "base/stdout_redirect.h"
#include "nodes/node_store.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"
#include "schedule/task_dialog.h"
#include "tests/unit/support/sim_unit.h"
#include "ui/window_log.h"
#include "ui/window_progress.h"
#include "unit/batch.h"

#include <gtk/gtk.h>

namespace {

// The folder is a member, so it exists before SetUp constructs the window and outlives TearDown,
// which destroys the window. The window therefore has this folder for its whole life, and no test
// sees files left by another.
class MainFrameTest : public testing::Test {
protected:
    void SetUp() override {
        frame = new MainFrame(wxS("CaldrisSync"));
        frame->SetSize(800, 600);
        frame->Centre();
        showWindow(frame);
    }
    void TearDown() override { destroyWindow(frame); }

    TempAppFolder folder;
    MainFrame* frame = nullptr;
};

// Stands in for the user when the task dialog is shown modally: the hook returns Cancel, so the
// command finishes without input.
struct CancelTaskDialog : wxExpectModalBase<TaskDialog, CancelTaskDialog> {
    int OnInvoked(TaskDialog*) const override { return wxID_CANCEL; }
};

// Gives UTF-8 bytes, so that labels and log text can be compared with the plain string literals in
// these tests.
std::string u8(const wxString& s) {
    return s.utf8_string();
}

} // namespace

TEST_F(MainFrameTest, MenuBarHoldsItsCommandsUnderTheirIds) {
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 4u);
    EXPECT_EQ(u8(bar->GetMenuLabel(0)), "&Файл");
    EXPECT_EQ(u8(bar->GetMenuLabel(1)), "&Правка");
    EXPECT_EQ(u8(bar->GetMenuLabel(2)), "&Настройки");
    EXPECT_EQ(u8(bar->GetMenuLabel(3)), "&Справка");

    // The texts include the mnemonic ampersand and, after a tab, the accelerator, because
    // GetItemLabel returns the raw label. A changed shortcut therefore fails here as well as a
    // changed word.
    const struct {
        int id;
        size_t menu;
        const char* text;
    } items[] = {
        {5050, 0, "&Импорт карты Dravina"},
        {5056, 0, "&Состояние часов…"},
        {5057, 0, "Сохранить &журнал…"},
        {5058, 1, "&Отметить все узлы\tCtrl+A"},
        {5059, 1, "&Снять все отметки\tCtrl+Shift+A"},
        {5051, 2, "&Установить время автоматического запуска"},
        {5060, 2, "&Проверять часы узлов перед установкой"},
        {5061, 2, "&Точные измерения (до миллисекунд)"},
        {5055, 2, "&Сбросить настройки"},
        {5052, 3, "&О программе"},
        {5053, 3, "&Помощь"},
    };
    for (const auto& item : items) {
        wxMenu* owner = nullptr;
        // FindItem searches all the menus by id and reports the owning menu through the pointer,
        // which is how a command placed in the wrong menu is noticed.
        wxMenuItem* found = bar->FindItem(item.id, &owner);
        ASSERT_NE(found, nullptr) << item.id;
        EXPECT_EQ(owner, bar->GetMenu(item.menu)) << item.id;
        EXPECT_EQ(u8(found->GetItemLabel()), item.text);
        EXPECT_TRUE(found->GetHelp().empty());
    }
    EXPECT_EQ(bar->FindItem(5054), nullptr);
    // The switches of the settings file are checkable; a separator sets
    // them apart from the commands on either side.
    for (const int id : {5060, 5061})
        EXPECT_TRUE(bar->FindItem(id)->IsCheckable()) << id;
    // Separators are written as empty strings, so one comparison covers both the order of the
    // commands and the places of the dividing lines.
    const std::vector<std::string> settings = {
        "&Установить время автоматического запуска", "", "&Проверять часы узлов перед установкой",
        "&Точные измерения (до миллисекунд)",        "", "&Сбросить настройки"};
    std::vector<std::string> shown;
    for (const wxMenuItem* item : bar->GetMenu(2)->GetMenuItems())
        shown.push_back(item->IsSeparator() ? "" : u8(item->GetItemLabel()));
    EXPECT_EQ(shown, settings);
    size_t count = 0;
    for (size_t menu = 0; menu < bar->GetMenuCount(); ++menu)
        count += bar->GetMenu(menu)->GetMenuItemCount();
    // Eleven commands from the table plus the two separators of the settings menu make 13. An
    // extra item in any menu fails here even though the table does not know it.
    EXPECT_EQ(count, 13u);
}

TEST_F(MainFrameTest, ControlsCarryTheirLabelsInTabOrder) {
    EXPECT_EQ(u8(frame->checkButton->GetLabel()), "Проверить");
    EXPECT_EQ(u8(frame->syncButton->GetLabel()), "Синхронизировать");
    EXPECT_EQ(u8(frame->addNodesButton->GetLabel()), "Добавить узлы");
    EXPECT_EQ(frame->syncButton->GetSize(), wxSize(200, 25));
    EXPECT_EQ(frame->checkButton->GetSize(), wxSize(200, 25));
    // The check button stands to the left of the sync button, although Tab goes from sync to
    // check. The position on screen and the focus order are separate and are tested separately.
    EXPECT_LT(frame->checkButton->GetPosition().x, frame->syncButton->GetPosition().x);
    EXPECT_TRUE(frame->logText->IsMultiLine());
    EXPECT_FALSE(frame->logText->IsEditable());
    EXPECT_TRUE(frame->logText->IsEmpty());
}

TEST_F(MainFrameTest, TabMovesTheFocusThroughTheButtonsTheTreeAndTheLogInCreationOrder) {
    // The control that holds the keyboard focus, as the toolkit sees it (the
    // tree's column headers are part of the tree).
    const auto focused = [&]() -> std::string {
        // The result is null when nothing in the window has the focus; the loop below tests for
        // that first, and the answer is then "elsewhere".
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(frame->GetHandle()));
        const std::pair<wxWindow*, const char*> controls[] = {
            {frame->syncButton, "Синхронизировать"},
            {frame->checkButton, "Проверить"},
            {frame->nodeTree, "tree"},
            {frame->addNodesButton, "Добавить узлы"},
            {frame->logText, "log"},
        };
        for (const auto& control : controls)
            if (focus && (focus == control.first->GetHandle() ||
                          gtk_widget_is_ancestor(focus, control.first->GetHandle())))
                return control.second;
        return "elsewhere";
    };
    // Only this press names a target. Each later one goes on from where the previous press left
    // the focus, so the steps cannot be reordered.
    pressKey(frame->syncButton, WXK_TAB);
    EXPECT_EQ(focused(), "Проверить");
    pressKeyHere(WXK_TAB);
    EXPECT_EQ(focused(), "tree");
    pressKeyHere(WXK_TAB);
    EXPECT_EQ(focused(), "Добавить узлы");
    pressKeyHere(WXK_TAB);
    EXPECT_EQ(focused(), "log");
    pressKeyHere(WXK_TAB, wxMOD_SHIFT);
    EXPECT_EQ(focused(), "Добавить узлы");
    pressKeyHere(WXK_TAB, wxMOD_SHIFT);
    EXPECT_EQ(focused(), "tree");
    // Backwards the tree's column headers take the focus first.
    for (int i = 0; i < 3 && focused() == "tree"; ++i)
        pressKeyHere(WXK_TAB, wxMOD_SHIFT);
    // At most three presses are made to get out of the tree, and they stop once the focus leaves
    // it. If it stays stuck there, this comparison fails instead of the loop running forever.
    EXPECT_EQ(focused(), "Проверить");
}

TEST_F(MainFrameTest, TheWindowCarriesTheProgramsIcon) {
    const wxIconBundle icons = frame->GetIcons();
    ASSERT_FALSE(icons.IsEmpty());
    const wxIcon icon = icons.GetIconByIndex(0);
    EXPECT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), 128);
    // The window system has it: the window's icon property is set.
    GtkWidget* widget = frame->GetHandle();
    ASSERT_NE(widget, nullptr);
    GdkWindow* window = gtk_widget_get_window(widget);
    ASSERT_NE(window, nullptr);
    GdkAtom type = nullptr;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    // Only a small piece from the start is requested, since its presence is what counts, and
    // GDK_NONE accepts a property of any type. The data is allocated by GDK and has to be freed
    // with g_free, which also takes the null left when nothing was read.
    const bool has = gdk_property_get(window, gdk_atom_intern_static_string("_NET_WM_ICON"), GDK_NONE, 0, 4,
                                      FALSE, &type, &format, &length, &data);
    EXPECT_TRUE(has && length > 0) << "no _NET_WM_ICON on the main window";
    g_free(data);
}

TEST_F(MainFrameTest, EveryMenuCommandIsReachedThroughTheMenu) {
    int asked = 0;
    // Replaces the file chooser with a counter that returns false and leaves the path unset, so
    // reaching the command is proved without a dialog or a map.
    frame->chooseMapFile = [&](wxWindow*, wxString&) {
        ++asked;
        return false;
    };
    chooseMenuItem(frame, "Файл", "Импорт карты Dravina");
    EXPECT_EQ(asked, 1);
    {
        wxTEST_DIALOG(chooseMenuItem(frame, "Настройки", "Установить время автоматического запуска"),
                      CancelTaskDialog());
    }
    chooseMenuItem(frame, "Настройки", "Проверять часы узлов перед установкой");
    chooseMenuItem(frame, "Настройки", "Точные измерения (до миллисекунд)");
    // Both switches start off, so choosing each once turns it on. The exact bytes also fix the
    // line endings and the order of the keys.
    EXPECT_EQ(readFileBytes(folder.file("data/config.ini")), "ReadBeforeSet=1\r\nPreciseReadings=1\r\n");
    {
        wxTEST_DIALOG(chooseMenuItem(frame, "Настройки", "Сбросить настройки"),
                      ExpectMessage("Действительно сбросить настройки?", "Сброс настроек", wxOK | wxCANCEL,
                                    wxID_CANCEL, frame));
    }
    {
        wxTEST_DIALOG(chooseMenuItem(frame, "Справка", "О программе"),
                      ExpectMessage("Версия программы: 1.3", "О программе", wxOK));
    }
    chooseMenuItem(frame, "Справка", "Помощь"); // no help page in this folder
    // The whole log is compared, so this also shows that none of the commands chosen before wrote
    // a line to it.
    EXPECT_EQ(u8(frame->logText->GetValue()), "Не удалось открыть файл справки!\n");
}

TEST_F(MainFrameTest, TheClockShowsTheTimeAtOnceAndTicksEverySecond) {
    const wxString first = frame->clockLabel->GetLabel();
    // Checks only the shape, two characters between colons, because the actual time cannot be
    // known beforehand.
    EXPECT_TRUE(first.Matches(wxS("??:??:??"))) << u8(first);
    EXPECT_TRUE(waitFor("the clock to tick", [&] { return frame->clockLabel->GetLabel() != first; }));
}

TEST_F(MainFrameTest, ResizingChangesOnlyTheTreeAndLogHeightsEqually) {
    // The order of this list is what the indices below refer to: 0 clock, 1 check, 2 sync, 3 tree,
    // 4 add nodes, 5 log.
    const auto snapshot = [&] {
        return std::vector<wxRect>{frame->clockLabel->GetRect(),     frame->checkButton->GetRect(),
                                   frame->syncButton->GetRect(),     frame->nodeTree->GetRect(),
                                   frame->addNodesButton->GetRect(), frame->logText->GetRect()};
    };
    const std::vector<wxRect> before = snapshot();
    frame->SetSize(800, 800);
    // The window system may apply a resize later than the call, so the new height is awaited
    // before Layout and the second snapshot.
    ASSERT_TRUE(waitFor("the window to grow", [&] { return frame->GetSize().y == 800; }));
    frame->Layout();
    const std::vector<wxRect> after = snapshot();

    const int treeGrowth = after[3].height - before[3].height;
    const int logGrowth = after[5].height - before[5].height;
    // The window grows by 200 pixels, about 100 for each of the two if shared equally. The lower
    // bound keeps two unchanged heights from passing as equal growth; the tolerance of 1 allows
    // for an odd pixel.
    EXPECT_GT(treeGrowth, 50);
    EXPECT_NEAR(treeGrowth, logGrowth, 1);
    // Sizes are compared and not positions, since the controls below the tree move down as it
    // grows.
    for (size_t i : {0u, 1u, 2u, 4u})
        EXPECT_EQ(after[i].GetSize(), before[i].GetSize()) << i;
    EXPECT_EQ(after[3].width, before[3].width);
    // Centred rows stay centred.
    const int middle = frame->GetClientSize().x / 2;
    EXPECT_NEAR(after[4].x + after[4].width / 2, middle, 1);
    // The two buttons are centred as a pair, so the middle is taken from the left edge of the
    // first to the right edge of the second. GetRight gives the last pixel inside, hence the wider
    // tolerance.
    EXPECT_NEAR((after[1].x + after[2].GetRight()) / 2, middle, 2);
}

TEST_F(MainFrameTest, TheLogPaneShowsNarrowTextWithoutDroppingUnmappableBytes) {
    // Byte 0x98 has no character in code page 1251. It must appear as U+FFFD, whose UTF-8 form is
    // EF BF BD, with the text on both sides kept.
    frame->log().append(cp1251("Группа ") + "\x98" + cp1251(" Ж\n"));
    EXPECT_EQ(u8(frame->logText->GetValue()), "Группа \xEF\xBF\xBD Ж\n");
    // The length of 11 is given explicitly (5 + 1 + 4 + 1), because the constructor without it
    // would stop at the zero byte.
    frame->log().append(std::string("reply\0tail\n", 11));
    EXPECT_EQ(u8(frame->logText->GetValue()), "Группа \xEF\xBF\xBD Ж\nreply\xEF\xBF\xBDtail\n");
}

// During a run the pane takes text in batches; whatever it held is shown by
// the time the run returns, in order, and a large piece at once.
TEST_F(MainFrameTest, ThePaneShowsARunsWholeTextWhenTheRunEnds) {
    for (const int parallel : {1, 4}) {
        SCOPED_TRACE(parallel);
        frame->logText->Clear();
        sim::SimUnits units(3, false);
        NodeList list{units.group("A")};
        StringLogSink written;
        // The same text goes to the pane and to a plain string, which serves as the reference for
        // whatever order a parallel run produces.
        TeeLogSink both(frame->log(), written);
        {
            // The progress object must be gone before the pane is read, so it has its own scope.
            WindowProgress progress(frame);
            checkNodes(both, progress, list, parallel);
        }
        EXPECT_EQ(std::count(written.text().begin(), written.text().end(), '\n'), 10) << written.text();
        EXPECT_EQ(u8(frame->logText->GetValue()), u8(fromNarrow(written.text())));
    }

    frame->logText->Clear();
    frame->log().hold();
    frame->log().append("a\n");
    frame->log().append("b\n");
    std::string large; // in short lines: a long one takes the pane long to lay out
    while (large.size() < WindowLogSink::kHeldBytes)
        large += std::string(63, 'x') + "\n";
    frame->log().append(large);
    // The large piece is at least kHeldBytes long, so it must bring out the two held lines before
    // it and itself, with no flush call.
    EXPECT_EQ(u8(frame->logText->GetValue()), "a\nb\n" + large);
    frame->log().append("c\n");
    frame->log().flush();
    frame->log().append("d\n");
    // After the flush, "d" has to show without another one.
    EXPECT_EQ(u8(frame->logText->GetValue()), "a\nb\n" + large + "c\nd\n");
}

TEST_F(MainFrameTest, StandardOutputReachesThePaneOnlyInsideARedirection) {
    frame->log().append("first\n");
    std::cout << "outside\n";
    {
        StdoutToLog redirect(frame->log());
        std::cout << "3";
        // The line break is appended directly between two writes to standard output. It lands
        // after the "3" only if redirected text reaches the log in step with direct appends.
        frame->log().append("\n");
        std::cout << "Task creation failed!\n";
    }
    std::cout << "outside again\n";
    EXPECT_EQ(u8(frame->logText->GetValue()), "first\n3\nTask creation failed!\n");
}

// A first start with an empty or missing unit list says in one log line how
// to begin; a list with units, or one that could not be read, gets no hint.
TEST(MainFrameStart, AnEmptyUnitListGivesOneLineOnHowToBegin) {
    const std::string hint =
        "Список узлов пуст. Чтобы начать, импортируйте карту: Файл → Импорт карты Dravina, "
        "или добавьте узлы кнопкой «Добавить узлы».\n";
    // Each arrangement runs before the window is built. The unit case puts its unit in the second
    // group, so looking at the first group alone would give a wrong hint. The unreadable case
    // creates a directory at the list's path, which exists but cannot be read as a file.
    const struct {
        const char* what;
        std::function<void(TempAppFolder&)> arrange;
        bool hinted;
    } cases[] = {
        {"no unit list", [](TempAppFolder&) {}, true},
        {"an empty unit list", [](TempAppFolder& f) { writeFileBytes(f.file("data/data.ini"), ""); }, true},
        {"groups without units",
         [](TempAppFolder&) {
             writeNodeStore({GroupParams{"G", {}}, GroupParams{"H", {}}});
         },
         true},
        {"a unit",
         [](TempAppFolder&) {
             NodeParams unit;
             unit.ip = "10.0.0.1";
             unit.name = "u";
             unit.login = "l";
             writeNodeStore({GroupParams{"G", {}}, GroupParams{"H", {unit}}});
         },
         false},
        {"an unreadable unit list",
         [](TempAppFolder& f) { std::filesystem::create_directories(f.file("data/data.ini")); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempAppFolder folder;
        c.arrange(folder);
        auto* frame = new MainFrame(wxS("CaldrisSync"));
        frame->SetSize(800, 600);
        showWindow(frame);
        // Opening the window may already have logged something, so the hint is judged by what is
        // added to this text.
        const std::string before = u8(frame->logText->GetValue());
        frame->showStartHint();
        const std::string log = u8(frame->logText->GetValue());
        EXPECT_EQ(log, c.hinted ? before + hint : before);
        // Catches a hint already present before the call, which the comparison above would accept
        // as part of the earlier text.
        EXPECT_EQ(log.find(hint) != std::string::npos, c.hinted);
        destroyWindow(frame);
    }
}
