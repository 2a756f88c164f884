#include "nodes/tree_group_list.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"

TEST(TreeGroupList, StartsEmptyWithoutANodeStore) {
    TempAppFolder folder;
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("tree"));
    auto* tree = new treeGroupList(frame);
    EXPECT_TRUE(tree->groups.empty());
    EXPECT_FALSE(tree->GetFirstChild(tree->GetRootItem()).IsOk());
    EXPECT_EQ(tree->GetColumnCount(), 5u);
    frame->Destroy();
}
