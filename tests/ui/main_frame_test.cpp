#include "ui/main_frame.h"

#include <gtest/gtest.h>

#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"

TEST(MainFrame, BuildsWithItsControls) {
    TempAppFolder folder;
    auto* frame = new MainFrame(wxS("CaldrisSync"));
    frame->SetSize(800, 600);
    frame->Show();
    pumpEvents(100);
    EXPECT_NE(frame->nodeTree, nullptr);
    EXPECT_FALSE(frame->clockLabel->GetLabel().empty());
    frame->Destroy();
    pumpEvents(50);
}
