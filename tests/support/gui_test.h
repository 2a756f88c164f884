#pragma once

// Support for tests on real windows: they run under a display (Xvfb in CI)
// inside the wx application started by gui_test_main.cpp.

#include <functional>

#include <string>

#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

/// wxTEST_DIALOG's hook, reporting to GoogleTest instead of asserting, and
/// cancelling a dialog nobody expected instead of showing it (which would
/// wait for a user forever).
class TestModalHook : public wxTestingModalHook {
public:
    TestModalHook(const char* file, int line, const char* func) : wxTestingModalHook(file, line, func) {}

protected:
    int Enter(wxDialog* dlg) override {
        const int rc = wxTestingModalHook::Enter(dlg);
        return rc == wxID_NONE ? wxID_CANCEL : rc;
    }
    void ReportFailure(const wxString& msg) override { ADD_FAILURE() << msg.utf8_string(); }
};
#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS TestModalHook

/// Expects a message box with exactly this text and caption (UTF-8) and
/// answers it with `answer`; checks its buttons (wxOK, wxCANCEL, wxYES_NO
/// bits) unless `buttons` is -1, and its parent when `parent` is given.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
public:
    ExpectMessage(std::string message, std::string caption, long buttons = -1, int answer = wxID_OK,
                  wxWindow* parent = nullptr)
        : message_(std::move(message)), caption_(std::move(caption)), buttons_(buttons), answer_(answer),
          parent_(parent) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ(dlg->GetMessage().utf8_string(), message_);
        EXPECT_EQ(dlg->GetCaption().utf8_string(), caption_);
        if (buttons_ != -1) {
            EXPECT_EQ(dlg->GetMessageDialogStyle() & (wxOK | wxCANCEL | wxYES_NO), buttons_);
        }
        if (parent_) {
            EXPECT_EQ(dlg->GetParent(), parent_);
        }
        return answer_;
    }
    wxString GetDefaultDescription() const override {
        return wxString::FromUTF8("message box \"" + message_ + "\"");
    }

private:
    std::string message_;
    std::string caption_;
    long buttons_;
    int answer_;
    wxWindow* parent_;
};

/// The longest a test waits for something that must happen: only a fault
/// reaches it, however busy the machine is.
constexpr int kWaitLimitMs = 60000;

/// Handles events until `done()` holds; true if it held. Fails the test,
/// naming `what` ("the dialog to close"), when `limitMs` passes first. A
/// test waits with it for the very condition it needs, never for a time.
bool waitFor(const char* what, const std::function<bool()>& done, int limitMs = kWaitLimitMs);

class wxWindow;

/// Shows the top-level `window` and waits until the display has mapped it
/// where and as large as the window says (a window manager's framing
/// included), so that input reaches it. False, with a failure, if it never
/// does.
bool showWindow(wxWindow* window);

/// Whether the display has mapped the top-level window of `window` at the
/// size the window has taken (see showWindow).
bool shownOnDisplay(wxWindow* window);

/// Destroys the top-level `window` and waits until it is gone.
void destroyWindow(wxWindow* window);
