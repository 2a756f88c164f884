#include "ui/window_progress.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include "tests/support/gui_test.h"
#include "tests/support/text.h"

TEST(WindowProgress, ShowsADialogOverTheParentUntilCancelIsPressed) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("parent"), wxPoint(40, 40), wxSize(600, 400));
    frame->Show();
    pumpEvents(50);
    {
        WindowProgress progress(frame);
        progress.open(cp1251("Подождите"), cp1251("Проводится опрос"), 100);
        wxGenericProgressDialog* dialog = progress.dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetTitle().utf8_string(), "Подождите");
        EXPECT_EQ(dialog->GetMessage().utf8_string(), "Проводится опрос");
        EXPECT_EQ(dialog->GetRange(), 100);
        EXPECT_FALSE(frame->IsEnabled()); // only the parent is disabled
        EXPECT_TRUE(progress.update(0));
        EXPECT_TRUE(progress.update(99));

        auto* cancel = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_CANCEL));
        ASSERT_NE(cancel, nullptr);
        wxUIActionSimulator sim;
        sim.MouseMove(cancel->GetScreenRect().GetPosition() + cancel->GetSize() / 2);
        pumpEvents(50);
        sim.MouseClick();
        pumpEvents(100);
        EXPECT_FALSE(progress.update(99));
        EXPECT_FALSE(progress.update(99)); // stays cancelled
        progress.close();
        EXPECT_EQ(progress.dialog(), nullptr);
    }
    pumpEvents(50);
    EXPECT_TRUE(frame->IsEnabled());
    frame->Destroy();
    pumpEvents(20);
}
