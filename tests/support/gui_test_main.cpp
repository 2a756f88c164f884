// Entry point of the window tests: a wx application without a main loop of
// its own; tests handle events while they wait for a condition (waitFor()).
#include <chrono>
#include <cstdio>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/utils.h>

#include "tests/support/gui_test.h"
#include "tests/support/user_input.h"
#include "ui/russian_labels.h"
#include "unit/reference_clock.h"

namespace {

// Starts as the program's App does, without its window.
class TestApp : public wxApp {
public:
    bool OnInit() override {
        useRussianLabels();
        return true;
    }
};

// Last in the chain of modal hooks: a modal dialog that no wxTEST_DIALOG
// expected fails the test and is cancelled instead of waiting for a user,
// unless a LiveDialogs scope runs it for real.
class UnexpectedDialogHook : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dlg) override {
        if (LiveDialogs::active())
            return wxID_NONE;
        ADD_FAILURE() << "unexpected modal dialog \"" << dlg->GetTitle().utf8_string() << "\"";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wx assertion in " << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

bool waitFor(const char* what, const std::function<bool()>& done, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        // What is pending first (layout, painting, input already sent), then
        // the condition. Inside a native dialog's own loop, while wxWidgets'
        // loop is yielding further out, the toolkit's loop is turned directly.
        if (!wxTheApp->Yield(true))
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "timed out waiting for " << what;
            return false;
        }
        // What is awaited may come from another thread or process, which
        // wakes no event loop: look again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "window tests need a display (run them under xvfb-run)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(failOnAssert);
    // This machine's clock follows no time source: the windows work on a PC
    // clock a stand-in calls synchronised, unless a test says otherwise.
    overrideReferenceClock([] { return ReferenceClock{ClockSync::synchronised, 1000}; });
    UnexpectedDialogHook hook;
    hook.Register();
    const int rc = RUN_ALL_TESTS();
    hook.Unregister();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
