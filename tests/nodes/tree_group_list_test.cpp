#include "nodes/tree_group_list.h"

#include <gtest/gtest.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>

#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"

namespace {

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
        tree = new treeGroupList(frame);
        showWindow(frame);
    }
    void TearDown() override { destroyWindow(frame); }

    void fill(NodeList list) {
        tree->groups = std::move(list);
        tree->rebuildTree();
        for (wxTreeListItem g = tree->GetFirstChild(tree->GetRootItem()); g.IsOk();
             g = tree->GetNextSibling(g))
            tree->Expand(g);
        waitFor("the rows to be laid out", [&] {
            for (wxTreeListItem r = tree->GetFirstItem(); r.IsOk(); r = tree->GetNextItem(r))
                if (tree->GetDataView()->GetItemRect(wxDataViewItem(r.GetID())).IsEmpty())
                    return false;
            return true;
        });
    }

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

std::vector<std::string> namesOf(const GroupParams& g) {
    std::vector<std::string> names;
    for (const NodeParams& n : g.nodes)
        names.push_back(n.name);
    return names;
}

TEST_F(TreeTest, ColumnsAndRowsMirrorTheNodeList) {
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
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].name, "A");
    EXPECT_EQ(namesOf(checked[0]), std::vector<std::string>{"b"});
    EXPECT_EQ(checked[0].nodes[0].login, "admin"); // a copy of the record, not just the row
}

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
    const auto top = [&](wxTreeListItem item) {
        return view->GetItemRect(wxDataViewItem(item.GetID()), view->GetColumn(0)).y;
    };
    ASSERT_LT(top(row(0, 1)), top(row(0, 2))); // alpha, mid, zeta on screen
    ASSERT_LT(top(row(0, 2)), top(row(0, 0)));
    clickBox(row(0, 0)); // zeta
    clickBox(row(0, 2)); // mid

    NodeList checked = tree->collectChecked();
    ASSERT_EQ(checked.size(), 1u);
    ASSERT_EQ(namesOf(checked[0]), (std::vector<std::string>{"zeta", "mid"}));
    checked[0].nodes[0].timeDiff = "00:00:01";
    checked[0].nodes[1].timeDiff = "00:00:03";
    tree->applyCheckResults(checked);
    tree->updateTimeColumns();

    EXPECT_EQ(tree->groups[0].nodes[0].timeDiff, "00:00:01");
    EXPECT_EQ(tree->groups[0].nodes[1].timeDiff, "");
    EXPECT_EQ(tree->groups[0].nodes[2].timeDiff, "00:00:03");
    EXPECT_EQ(tree->GetItemText(row(0, 0), 4), "00:00:01");
    EXPECT_EQ(tree->GetItemText(row(0, 1), 4), "");
    EXPECT_EQ(tree->GetItemText(row(0, 2), 4), "00:00:03");
}

TEST_F(TreeTest, ApplyingResultsMatchesGroupsByNameAndUnitsByAddress) {
    fill({{"A", {unit("a", "1"), unit("b", "2")}}, {"A", {unit("c", "3")}}, {"B", {unit("d", "4")}}});
    NodeParams b = unit("b", "2");
    b.unitTime = "u";
    NodeParams d = unit("d", "4");
    d.unitTime = "v";
    tree->applyCheckResults({{"A", {b}}, {"B", {d}}});
    EXPECT_EQ(tree->groups[0].nodes[0].unitTime, "");
    EXPECT_EQ(tree->groups[0].nodes[1].unitTime, "u");
    EXPECT_EQ(tree->groups[1].nodes[0].unitTime, "");
    EXPECT_EQ(tree->groups[2].nodes[0].unitTime, "v");
}

TEST_F(TreeTest, ApplyingResultsSkipsAnEarlierGroupOfTheSameNameThatTheUnitsAreNotFrom) {
    // Two groups named alike; only units of the second one were checked.
    NodeParams x = unit("x", "1");
    NodeParams y = unit("y", "2");
    y.login = "y-login";
    NodeParams z = unit("z", "2");
    z.login = "z-login";
    NodeParams w = unit("w", "3");
    fill({{"A", {x, y}}, {"A", {z, w}}});
    z.unitTime = "zu";
    w.unitTime = "wu";
    tree->applyCheckResults({{"A", {z, w}}});
    // The first group's unit at the same address keeps its own record.
    EXPECT_EQ(tree->groups[0].nodes[1].name, "y");
    EXPECT_EQ(tree->groups[0].nodes[1].login, "y-login");
    EXPECT_EQ(tree->groups[0].nodes[1].unitTime, "");
    EXPECT_EQ(tree->groups[1].nodes[0].unitTime, "zu");
    EXPECT_EQ(tree->groups[1].nodes[1].unitTime, "wu");

    // No unit of the first group shares an address: the results still land.
    fill({{"A", {unit("a", "1")}}, {"A", {unit("b", "2")}}});
    NodeParams b = unit("b", "2");
    b.timeDiff = "00:00:01";
    tree->applyCheckResults({{"A", {b}}});
    EXPECT_EQ(tree->groups[0].nodes[0].timeDiff, "");
    EXPECT_EQ(tree->groups[1].nodes[0].timeDiff, "00:00:01");

    // A unit of the earlier group at the same address under another name
    // keeps its record too.
    fill({{"A", {unit("p", "5")}}, {"A", {unit("q", "5")}}});
    NodeParams q = unit("q", "5");
    q.timeDiff = "00:00:02";
    tree->applyCheckResults({{"A", {q}}});
    EXPECT_EQ(tree->groups[0].nodes[0].name, "p");
    EXPECT_EQ(tree->groups[0].nodes[0].timeDiff, "");
    EXPECT_EQ(tree->groups[1].nodes[0].timeDiff, "00:00:02");
}

TEST_F(TreeTest, ApplyingAnEmptyListShowsTheMessageAndChangesNothing) {
    fill({{"A", {unit("a", "1")}}});
    const NodeList before = tree->groups;
    wxTEST_DIALOG(tree->applyCheckResults({}), ExpectMessage("Не было выбрано узлов!", "Внимание!"));
    EXPECT_EQ(tree->groups.size(), before.size());
    EXPECT_EQ(tree->groups[0].nodes[0].unitTime, before[0].nodes[0].unitTime);
}

TEST_F(TreeTest, RebuildClearsEveryBoxAndKeepsTheTimeTexts) {
    NodeParams a = unit("a", "1");
    a.checkTime = "c";
    a.unitTime = "u";
    a.timeDiff = "d";
    fill({{"A", {a, unit("b", "2")}}});
    clickBox(group(0));
    ASSERT_EQ(tree->GetCheckedState(row(0, 1)), wxCHK_CHECKED);

    tree->rebuildTree();
    EXPECT_EQ(tree->GetCheckedState(group(0)), wxCHK_UNCHECKED);
    EXPECT_EQ(tree->GetCheckedState(row(0, 0)), wxCHK_UNCHECKED);
    EXPECT_EQ(tree->GetCheckedState(row(0, 1)), wxCHK_UNCHECKED);
    EXPECT_EQ(tree->GetItemText(row(0, 0), 2), "c");
    EXPECT_EQ(tree->GetItemText(row(0, 0), 3), "u");
    EXPECT_EQ(tree->GetItemText(row(0, 0), 4), "d");
}
