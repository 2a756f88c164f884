#pragma once

// Support for tests on real windows: they run under a display (Xvfb in CI)
// inside the wx application started by gui_test_main.cpp.

#include <functional>

#include <gtest/gtest.h>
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

/// Handles pending events for about `ms` milliseconds.
void pumpEvents(int ms = 50);

/// Handles events until `done()` holds or `timeoutMs` passes; true if it held.
/// A failure names `what`.
bool waitFor(const char* what, const std::function<bool()>& done, int timeoutMs = 5000);
