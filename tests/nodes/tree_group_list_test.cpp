/*
 * Drives treeGroupList in a live window with simulated clicks and compares its rows, ticks and
 * sort order with the records in its public groups list. Every test starts with fill, which
 * replaces that list, rebuilds the rows, opens the groups and waits for the layout that later
 * clicks and position checks depend on. Ticks travel back through collectChecked as copies of the
 * records; tests edit the copies, hand them to applyCheckResults, then call updateTimeColumns to
 * bring the new texts into the cells. Rows are addressed by their index in groups, so the same
 * index finds the same unit after a sort.
 */
#include "nodes/tree_group_list.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>

#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"

namespace {

// The login is filled in so that a test can tell a full copy of the record from one rebuilt out of
// the row's name and address. The time texts stay empty until a test sets them.
NodeParams unit(const std::string& name, const std::string& ip) {
    NodeParams n;
    n.name = name;
    n.ip = ip;
    n.login = "admin";
    return n;
}

class TreeTest : public testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, wxS("tree"), wxPoint(50, 50), wxSize(700, 500));
        // As the only child of the frame, the tree is stretched to fill it, so resizing the frame
        // widens the tree as well.
        tree = new treeGroupList(frame);
        showWindow(frame);
    }
    // The frame owns the tree and deletes it as its child. The folder member is destroyed after
    // TearDown, so it outlives the window.
    void TearDown() override { destroyWindow(frame); }

    void fill(NodeList list) {
        tree->groups = std::move(list);
        tree->rebuildTree();
        // A unit inside a closed group has no rectangle on screen, so without this step the wait
        // below could not succeed.
        for (wxTreeListItem g = tree->GetFirstChild(tree->GetRootItem()); g.IsOk();
             g = tree->GetNextSibling(g))
            tree->Expand(g);
        waitFor("the rows to be laid out", [&] {
            // This walk goes through groups and units alike. The tree list and its inner data view
            // know a row by the same pointer, which is why the item's id can be given to the view.
            for (wxTreeListItem r = tree->GetFirstItem(); r.IsOk(); r = tree->GetNextItem(r))
                if (tree->GetDataView()->GetItemRect(wxDataViewItem(r.GetID())).IsEmpty())
                    return false;
            return true;
        });
    }

    // Siblings are walked in the order they were added, whatever the sort on screen. The index
    // must exist: 0 takes no step, 2 takes two.
    wxTreeListItem group(int index) {
        wxTreeListItem g = tree->GetFirstChild(tree->GetRootItem());
        while (index-- > 0)
            g = tree->GetNextSibling(g);
        return g;
    }
    wxTreeListItem row(int groupIndex, int unitIndex) {
        wxTreeListItem r = tree->GetFirstChild(group(groupIndex));
        while (unitIndex-- > 0)
            r = tree->GetNextSibling(r);
        return r;
    }

    // Clicks the check box of a row as a user would.
    void clickBox(wxTreeListItem item) { clickCheckBox(tree, item); }

    wxFrame* frame = nullptr;
    treeGroupList* tree = nullptr;
    TempAppFolder folder;
};

} // namespace

// Keeps the order of the records, so comparing the result also checks the order in which
// collectChecked lists the units.
std::vector<std::string> namesOf(const GroupParams& g) {
    std::vector<std::string> names;
    for (const NodeParams& n : g.nodes)
        names.push_back(n.name);
    return names;
}

TEST_F(TreeTest, ColumnsAndRowsMirrorTheNodeList) {
    // Records hold their text as cp1251 bytes while the cells hold Unicode. Comparing with
    // wxString::FromUTF8 below therefore checks the conversion too.
    NodeParams timed = unit(cp1251("Котельная"), "10.0.0.1");
    timed.checkTime = "05/03/24 09:07:02";
    timed.unitTime = "05/03/24 09:07:00";
    timed.timeDiff = "00:00:02";
    fill({{cp1251("Группа"), {timed}}, {"empty", {}}});

    ASSERT_EQ(tree->GetColumnCount(), 5u);
    EXPECT_EQ(tree->GetDataView()->GetColumn(0)->GetTitle(), wxString::FromUTF8("Название"));
    EXPECT_EQ(tree->GetDataView()->GetColumn(4)->GetTitle(), wxString::FromUTF8("Разница"));
    EXPECT_EQ(tree->GetItemText(group(0)), wxString::FromUTF8("Группа"));
    EXPECT_EQ(tree->GetItemText(group(1)), "empty");
    EXPECT_FALSE(tree->GetFirstChild(group(1)).IsOk());
    const wxTreeListItem r = row(0, 0);
    EXPECT_EQ(tree->GetItemText(r, 0), wxString::FromUTF8("Котельная"));
    EXPECT_EQ(tree->GetItemText(r, 1), "10.0.0.1");
    EXPECT_EQ(tree->GetItemText(r, 2), "05/03/24 09:07:02");
    EXPECT_EQ(tree->GetItemText(r, 3), "05/03/24 09:07:00");
    EXPECT_EQ(tree->GetItemText(r, 4), "00:00:02");
    // A group row has text in the name column alone.
    EXPECT_EQ(tree->GetItemText(group(0), 1), "");
    EXPECT_TRUE(tree->isUnitRow(r));
    EXPECT_FALSE(tree->isUnitRow(group(0)));
}

TEST_F(TreeTest, TickingAGroupTicksAndUntickingUnticksAllItsUnits) {
    fill({{"A", {unit("a", "1"), unit("b", "2"), unit("c", "3")}}, {"B", {unit("d", "4")}}});
    clickBox(group(0));
    EXPECT_EQ(tree->GetCheckedState(group(0)), wxCHK_CHECKED);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tree->GetCheckedState(row(0, i)), wxCHK_CHECKED) << i;
    // The click must stay within its group: the unit of B is not ticked along with those of A.
    EXPECT_EQ(tree->GetCheckedState(row(1, 0)), wxCHK_UNCHECKED);

    clickBox(group(0));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tree->GetCheckedState(row(0, i)), wxCHK_UNCHECKED) << i;
    EXPECT_TRUE(tree->collectChecked().empty());
}

TEST_F(TreeTest, APartlyTickedGroupIsUndeterminedAndGivesOnlyItsTickedUnits) {
    fill({{"A", {unit("a", "1"), unit("b", "2"), unit("c", "3")}}, {"B", {unit("d", "4")}}});
    clickBox(row(0, 1));
    EXPECT_EQ(tree->GetCheckedState(group(0)), wxCHK_UNDETERMINED);

    const NodeList checked = tree->collectChecked();
    // B has no ticked unit, so it is left out altogether instead of coming back as an empty entry.
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].name, "A");
    EXPECT_EQ(namesOf(checked[0]), std::vector<std::string>{"b"});
    EXPECT_EQ(checked[0].nodes[0].login, "admin"); // a copy of the record, not just the row
}

// Walks a group of two through its states: both units ticked gives checked, one left gives
// undetermined, none left gives unchecked.
TEST_F(TreeTest, TheGroupBoxFollowsItsLastUnit) {
    fill({{"A", {unit("a", "1"), unit("b", "2")}}});
    clickBox(row(0, 0));
    clickBox(row(0, 1));
    EXPECT_EQ(tree->GetCheckedState(group(0)), wxCHK_CHECKED);
    clickBox(row(0, 0));
    EXPECT_EQ(tree->GetCheckedState(group(0)), wxCHK_UNDETERMINED);
    clickBox(row(0, 1));
    EXPECT_EQ(tree->GetCheckedState(group(0)), wxCHK_UNCHECKED);
    EXPECT_TRUE(tree->collectChecked().empty());
}

// With no units to derive a state from, the group's own box decides. The unticked group A gives no
// entry.
TEST_F(TreeTest, ATickedGroupWithoutUnitsGivesAnEmptyEntry) {
    fill({{"A", {unit("a", "1")}}, {"empty", {}}});
    clickBox(group(1));
    const NodeList checked = tree->collectChecked();
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].name, "empty");
    EXPECT_TRUE(checked[0].nodes.empty());
}

TEST_F(TreeTest, ResultsLandOnTheRightUnitsAfterSorting) {
    fill({{"A", {unit("zeta", "1"), unit("alpha", "2"), unit("mid", "3")}}});
    // Sort by name as a user does: click the column header.
    wxDataViewCtrl* view = tree->GetDataView();
    clickAt(view, wxPoint(100, 8));
    // The order on screen can only be read from the rows' vertical positions, because walking the
    // siblings still gives the order of the list.
    const auto top = [&](wxTreeListItem item) {
        return view->GetItemRect(wxDataViewItem(item.GetID()), view->GetColumn(0)).y;
    };
    ASSERT_LT(top(row(0, 1)), top(row(0, 2))); // alpha, mid, zeta on screen
    ASSERT_LT(top(row(0, 2)), top(row(0, 0)));
    clickBox(row(0, 0)); // zeta
    clickBox(row(0, 2)); // mid

    NodeList checked = tree->collectChecked();
    ASSERT_EQ(checked.size(), 1u);
    // The copies come in list order, zeta then mid, although mid stands above zeta on screen.
    ASSERT_EQ(namesOf(checked[0]), (std::vector<std::string>{"zeta", "mid"}));
    checked[0].nodes[0].timeDiff = "00:00:01";
    checked[0].nodes[1].timeDiff = "00:00:03";
    // The second copy is mid, which is record 2 of the group. Matching by position among the
    // copies would put its result on alpha, record 1, whose text must stay empty.
    tree->applyCheckResults(checked);
    tree->updateTimeColumns();

    EXPECT_EQ(tree->groups[0].nodes[0].timeDiff, "00:00:01");
    EXPECT_EQ(tree->groups[0].nodes[1].timeDiff, "");
    EXPECT_EQ(tree->groups[0].nodes[2].timeDiff, "00:00:03");
    EXPECT_EQ(tree->GetItemText(row(0, 0), 4), "00:00:01");
    EXPECT_EQ(tree->GetItemText(row(0, 1), 4), "");
    EXPECT_EQ(tree->GetItemText(row(0, 2), 4), "00:00:03");
}

// The rows are built again when a unit is added or deleted: the order the
// user chose by a header stays, on screen and on the header.
TEST_F(TreeTest, ARebuildKeepsTheSortTheUserChose) {
    fill({{"A", {unit("zeta", "1"), unit("alpha", "2"), unit("mid", "3")}}});
    wxDataViewCtrl* view = tree->GetDataView();
    clickAt(view, wxPoint(100, 8));
    // Both start with values other than the expected 0 and true, so the checks below pass only if
    // GetSortColumn really wrote them.
    unsigned column = 99;
    bool ascending = false;
    waitFor("the rows to be sorted", [&] { return tree->GetSortColumn(&column, &ascending); });
    // The new unit goes to the end of the list, index 3, but sorts between alpha and mid. A
    // rebuild that dropped the sort would show it last.
    tree->groups[0].nodes.push_back(unit("beta", "4"));
    tree->rebuildTree();

    EXPECT_TRUE(tree->GetSortColumn(&column, &ascending));
    EXPECT_EQ(column, 0u);
    EXPECT_TRUE(ascending);
    ASSERT_TRUE(tree->IsExpanded(group(0)));
    const auto top = [&](int unitIndex) {
        return view->GetItemRect(wxDataViewItem(row(0, unitIndex).GetID()), view->GetColumn(0)).y;
    };
    waitFor("the rows to be laid out", [&] { return top(3) > 0 && top(0) > 0; });
    // zeta, alpha, mid, beta in the list; alpha, beta, mid, zeta on screen.
    EXPECT_LT(top(1), top(3));
    EXPECT_LT(top(3), top(2));
    EXPECT_LT(top(2), top(0));
}

// Two records alike by name and address (a map import can make them), in
// one group or in two groups of the same name: only the ticked one takes the
// check's results, and only its time texts, never another login or password.
TEST_F(TreeTest, ResultsGoToTheCheckedRecordAndTouchOnlyItsTimeTexts) {
    // The two indexes serve both row() and groups, so the row that is clicked and the record that
    // is checked are the same unit.
    struct Case {
        const char* what;
        NodeList list;
        int group, unit; // the ticked record
    };
    NodeParams first = unit("twin", "10.0.0.1");
    first.login = "first-login";
    first.password = "first-password";
    NodeParams second = unit("twin", "10.0.0.1");
    second.login = "second-login";
    second.password = "second-password";
    // In both cases the ticked record is the second of the twins, so a lookup by name and address,
    // or by group name, would stop at the first one and fail the test.
    const Case cases[] = {
        {"one group", {{"A", {first, second}}}, 0, 1},
        {"two groups of one name", {{"A", {first}}, {"A", {second}}}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill(c.list);
        clickBox(row(c.group, c.unit));
        NodeList checked = tree->collectChecked();
        ASSERT_EQ(checked.size(), 1u);
        ASSERT_EQ(checked[0].nodes.size(), 1u);
        // A reference into the collected list: the edits below change what applyCheckResults
        // receives.
        NodeParams& result = checked[0].nodes[0];
        result.checkTime = "05/03/24 09:07:02";
        result.unitTime = "05/03/24 09:07:00";
        result.timeDiff = "00:00:02";
        // What else a copy may carry never reaches the record.
        result.login = "other";
        result.password = "other";
        result.name = "renamed";
        tree->applyCheckResults(checked);
        tree->updateTimeColumns();

        // Neither case ticks the very first record, so it serves as the untouched one in both; the
        // ticked one is unit 1 of group 0 or unit 0 of group 1.
        const NodeParams& untouched = tree->groups[0].nodes[0];
        const NodeParams& got = tree->groups[c.group].nodes[c.unit];
        EXPECT_EQ(untouched.login, "first-login");
        EXPECT_EQ(untouched.password, "first-password");
        EXPECT_EQ(untouched.timeDiff, "");
        EXPECT_EQ(got.login, "second-login");
        EXPECT_EQ(got.password, "second-password");
        EXPECT_EQ(got.name, "twin");
        EXPECT_EQ(got.checkTime, "05/03/24 09:07:02");
        EXPECT_EQ(got.unitTime, "05/03/24 09:07:00");
        EXPECT_EQ(got.timeDiff, "00:00:02");
        EXPECT_EQ(tree->GetItemText(row(c.group, c.unit), 4), "00:00:02");
        EXPECT_EQ(tree->GetItemText(row(0, 0), 4), "");
    }
}

TEST_F(TreeTest, ApplyingAnEmptyListShowsTheMessageAndChangesNothing) {
    fill({{"A", {unit("a", "1")}}});
    const NodeList before = tree->groups;
    // The message box is modal and would wait for a user. wxTEST_DIALOG answers it, and fails the
    // test if no dialog appears.
    wxTEST_DIALOG(tree->applyCheckResults({}), ExpectMessage("Не было выбрано узлов!", "Внимание!"));
    EXPECT_EQ(tree->groups.size(), before.size());
    EXPECT_EQ(tree->groups[0].nodes[0].unitTime, before[0].nodes[0].unitTime);
}

// After an add or a delete the rows are built again: the ticks of the units
// that stay and the open groups stay as the user left them.
TEST_F(TreeTest, RebuildKeepsTicksOpenGroupsAndTheTimeTexts) {
    // Three different texts, so that a mix-up between the three time columns would show.
    NodeParams a = unit("a", "1");
    a.checkTime = "c";
    a.unitTime = "u";
    a.timeDiff = "d";
    fill({{"A", {a, unit("b", "2")}}, {"B", {unit("c", "3"), unit("d", "4")}}, {"C", {unit("e", "5")}}});
    // Must come after fill, which opens every group.
    tree->Collapse(group(2));
    clickBox(row(0, 1));
    clickBox(group(1));
    // A unit removed, another added, as the add and delete commands do.
    tree->groups[1].nodes.erase(tree->groups[1].nodes.begin());
    tree->groups.push_back({"D", {unit("f", "6")}});
    tree->rebuildTree();

    EXPECT_EQ(tree->GetCheckedState(row(0, 0)), wxCHK_UNCHECKED);
    EXPECT_EQ(tree->GetCheckedState(row(0, 1)), wxCHK_CHECKED);
    EXPECT_EQ(tree->GetCheckedState(group(0)), wxCHK_UNDETERMINED);
    EXPECT_EQ(tree->GetCheckedState(group(1)), wxCHK_CHECKED);
    EXPECT_EQ(tree->GetCheckedState(row(1, 0)), wxCHK_CHECKED);
    EXPECT_EQ(tree->GetCheckedState(row(3, 0)), wxCHK_UNCHECKED);
    EXPECT_TRUE(tree->IsExpanded(group(0)));
    EXPECT_TRUE(tree->IsExpanded(group(1)));
    EXPECT_FALSE(tree->IsExpanded(group(2)));
    EXPECT_EQ(tree->GetItemText(row(0, 0), 2), "c");
    EXPECT_EQ(tree->GetItemText(row(0, 0), 3), "u");
    EXPECT_EQ(tree->GetItemText(row(0, 0), 4), "d");
    const NodeList checked = tree->collectChecked();
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(namesOf(checked[0]), std::vector<std::string>{"b"});
    EXPECT_EQ(namesOf(checked[1]), std::vector<std::string>{"d"});
}

// A click on the header of a time column orders the rows by time, and one on
// "Разница" by the size of the difference, not by the text.
TEST_F(TreeTest, TheTimeColumnsSortByTimeAndTheDifferenceBySize) {
    // Chosen so that sorting by text gives a wrong order: "late" has the smallest day and month
    // but the latest year, and the minus signs would put "late" and "hour" ahead of the zero
    // difference.
    const struct {
        const char* name;
        const char* checkTime;
        const char* timeDiff;
    } rows[] = {
        {"late", "01/01/25 00:00:05", "-00:00:45"},
        {"hour", "31/12/24 23:59:59", "-01:00:00"},
        {"none", "", ""},
        {"exact", "02/01/24 10:00:00", "00:00:00"},
        {"days", "15/06/99 12:00:00", "2 дней 03:00:00"},
        {"two", "09/02/24 08:00:00", "00:02:00"},
    };
    GroupParams g{"G", {}};
    for (const auto& r : rows) {
        NodeParams n = unit(r.name, "10.0.0.1");
        n.checkTime = r.checkTime;
        // The same text in both time columns, so sorting by either must give the same order.
        n.unitTime = r.checkTime;
        n.timeDiff = cp1251(r.timeDiff);
        g.nodes.push_back(n);
    }
    // Wide enough for every column's header.
    frame->SetSize(1200, 500);
    // The new size reaches the tree through later window events, so the rows are filled only once
    // it has arrived.
    waitFor("the tree to be widened", [&] { return tree->GetSize().x >= 1100; });
    fill({g});
    wxDataViewCtrl* view = tree->GetDataView();
    // Pairs each name with its vertical position and sorts by that, which turns the list order of
    // the siblings into the order on screen.
    const auto shownOrder = [&] {
        std::vector<std::pair<int, std::string>> shown;
        for (wxTreeListItem r = tree->GetFirstChild(group(0)); r.IsOk(); r = tree->GetNextSibling(r))
            shown.emplace_back(view->GetItemRect(wxDataViewItem(r.GetID()), view->GetColumn(0)).y,
                               tree->GetItemText(r).utf8_string());
        std::sort(shown.begin(), shown.end());
        std::string names;
        for (const auto& s : shown)
            names += (names.empty() ? "" : " ") + s.second;
        return names;
    };
    // A header is clicked where it shows once the columns are laid out at
    // the widths the tree gave them: after a frame of the tree was drawn.
    GtkWidget* treeView = view->GtkGetTreeView();
    int frames = 0;
    // Connected after the default handler, so the count rises once the drawing is done. A C
    // callback cannot capture, so the counter is passed as user data.
    const gulong onDraw = g_signal_connect_after(
        treeView, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer count) -> gboolean {
            ++*static_cast<int*>(count);
            return FALSE;
        }),
        &frames);
    const auto clickHeader = [&](unsigned column) {
        // Counted before the redraw is requested, so frames drawn earlier do not end the wait.
        const int before = frames;
        gtk_widget_queue_draw(treeView);
        waitFor("the tree to be drawn", [&] { return frames > before; });
        wxDataViewColumn* col = view->GetColumn(column);
        // The widths of the columns to the left plus half of its own give the middle of the
        // header; for column 4 that is the widths of columns 0 to 3 and half of column 4.
        int x = 0;
        for (unsigned i = 0; i < column; ++i)
            x += view->GetColumn(i)->GetWidth();
        clickAt(view, wxPoint(x + col->GetWidth() / 2, 8));
    };
    const auto expectOrder = [&](const std::string& order) {
        waitFor("the rows to be sorted", [&] { return shownOrder() == order; });
        EXPECT_EQ(shownOrder(), order);
    };
    clickHeader(4);
    // Ordered by size without the sign: empty, 0, 45 seconds, 2 minutes, 1 hour, then 2 days 3
    // hours. The second click on the same header reverses this.
    expectOrder("none exact late two hour days");
    clickHeader(4);
    expectOrder("days hour two late exact none");
    clickHeader(2);
    // A different header starts ascending again. The empty text comes first, and year 99 sorts
    // before year 24, so it counts as the earlier century.
    expectOrder("none days exact two hour late");
    clickHeader(3);
    expectOrder("none days exact two hour late");
    // The handler writes to the local counter, and the window lives on until TearDown, so it must
    // be gone before this function returns.
    g_signal_handler_disconnect(treeView, onDraw);
}

// The longest IPv4 address with a port has 15 + 1 + 5 = 21 characters.
TEST_F(TreeTest, TheAddressColumnShowsAFullAddressWithItsPort) {
    fill({{"G", {unit("u", "255.255.255.255:65535")}}});
    wxDataViewCtrl* view = tree->GetDataView();
    wxDataViewColumn* column = view->GetColumn(1);
    // Measured in the view's own font, so the check does not depend on the theme. The 8 pixels
    // leave room beside the text, and the cell is checked as well because it can be narrower than
    // its column.
    const int text = view->GetTextExtent(wxS("255.255.255.255:65535")).x;
    const wxRect cell = view->GetItemRect(wxDataViewItem(row(0, 0).GetID()), column);
    EXPECT_GE(column->GetWidth(), text + 8);
    EXPECT_GE(cell.width, text + 8) << "the cell cuts the address";
}
