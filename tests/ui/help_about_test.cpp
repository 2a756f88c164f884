// The About box and the help windows, on real windows.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/webview.h>

#include "base/narrow_text.h"
#include "base/paths.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/user_input.h"
#include "ui/help_window.h"
#include "ui/main_frame.h"

namespace {

// Decodes the literal as UTF-8 explicitly. Building a wxString straight from a char pointer would
// use the current locale, and the Cyrillic texts compared below would then depend on where the
// test runs.
wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}

// Doubles as the sign that a page has loaded: showsPage() compares it with the web view's title.
// It differs from the shipped page's title, so a test can tell which of the two pages was opened.
const char* const kPageTitle = "Справка для проверки";

// The charset has to be declared, since the title is Cyrillic and is compared letter by letter
// after the engine has decoded it.
std::string helpPage() {
    return std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + kPageTitle +
           "</title></head><body><h1>Справка</h1></body></html>";
}

/// A message box that answers OK and records what it showed.
struct ShownMessage {
    wxString message;
    wxString caption;
    wxString extended;
    long buttons = 0;
};

// OnInvoked() is const, so what it sees is written through a pointer to the caller's ShownMessage.
// That object must outlive the expectation.
class RecordMessageBox : public wxExpectModal<wxMessageDialog> {
public:
    explicit RecordMessageBox(ShownMessage* shown) : wxExpectModal<wxMessageDialog>(wxID_OK), shown_(shown) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        shown_->message = dlg->GetMessage();
        shown_->caption = dlg->GetTitle();
        shown_->extended = dlg->GetExtendedMessage();
        // Keeps just the button bits. Icon or placement flags in the style would otherwise break a
        // comparison with plain wxOK.
        shown_->buttons = dlg->GetMessageDialogStyle() & (wxOK | wxCANCEL | wxYES_NO | wxHELP);
        return wxExpectModal<wxMessageDialog>::OnInvoked(dlg);
    }

private:
    ShownMessage* shown_;
};

/// Open help windows: parentless frames titled "Справка", not being closed.
std::vector<wxFrame*> helpWindows() {
    std::vector<wxFrame*> found;
    for (wxWindow* win : wxTopLevelWindows) {
        auto* frame = wxDynamicCast(win, wxFrame);
        // A closed window can stay in wxTopLevelWindows until its delayed deletion, so windows on
        // their way out are skipped. The exact title keeps the main frame, "CaldrisSync", out of
        // the result.
        if (frame && !frame->IsBeingDeleted() && frame->GetTitle() == u8("Справка"))
            found.push_back(frame);
    }
    return found;
}

/// The web view that is the help window's only child, or null.
wxWebView* webViewOf(wxFrame* frame) {
    const wxWindowList& children = frame->GetChildren();
    // Null stands for no child, several children or a single child of another class, so one
    // non-null check in a test covers all three.
    return children.size() == 1 ? wxDynamicCast(children.front(), wxWebView) : nullptr;
}

bool showsPage(wxWebView* view, const wxString& title) {
    // Loading runs asynchronously, so the title is polled until it matches or the wait gives up.
    return waitFor("the help page to load", [&] { return view->GetCurrentTitle() == title; });
}

class HelpAboutTest : public testing::Test {
protected:
    void SetUp() override {
        frame = new MainFrame(wxS("CaldrisSync"));
        frame->SetSize(800, 600);
        showWindow(frame);
    }

    void TearDown() override {
        // Help windows have no parent and would outlive the main frame, showing up in the next
        // test's count. helpWindows() returns a copy, so destroying windows inside the loop does
        // not disturb the iteration.
        for (wxFrame* help : helpWindows())
            destroyWindow(help);
        if (frame)
            destroyWindow(frame);
    }

    // The commands of the menu "Справка", chosen with the pointer.
    void about() { chooseMenuItem(frame, "Справка", "О программе"); }
    void help() { chooseMenuItem(frame, "Справка", "Помощь"); }

    // Not part of SetUp(), because some tests need the page missing or lying in another folder.
    void writeHelpPage() { writeFileBytes(folder.file("info/help.html"), helpPage()); }

    // As a member it exists before SetUp() creates the frame and is destroyed after TearDown() has
    // closed the windows.
    TempAppFolder folder;
    MainFrame* frame = nullptr;
};

TEST_F(HelpAboutTest, AboutShowsTheVersionInAMessageBox) {
    ShownMessage shown;
    wxTEST_DIALOG(about(), RecordMessageBox(&shown));
    EXPECT_EQ(shown.message, u8("Версия программы: 1.3"));
    EXPECT_EQ(shown.caption, u8("О программе"));
    EXPECT_EQ(shown.buttons, wxOK);
    // Below it, where the licences lie.
    EXPECT_NE(shown.extended.Find(wxS("LICENSE.txt")), wxNOT_FOUND) << shown.extended;
    EXPECT_NE(shown.extended.Find(wxS("THIRD-PARTY-NOTICES.txt")), wxNOT_FOUND) << shown.extended;
    EXPECT_TRUE(frame->logText->IsEmpty());
}

TEST_F(HelpAboutTest, HelpShowsTheShippedPageInAWindowOfItsOwn) {
    // The program's own page where it lies beside the built program, chosen
    // from the menu.
    overrideAppFolder(toNarrow(wxString::FromUTF8(CALDRIS_BUILD_FOLDER)));
    chooseMenuItem(frame, "Справка", "Помощь");

    const std::vector<wxFrame*> windows = helpWindows();
    // Must stop the test on failure, since front() of an empty vector is undefined. The log text
    // is printed because a page that cannot be opened is reported there.
    ASSERT_EQ(windows.size(), 1u) << frame->logText->GetValue().utf8_string();
    wxFrame* help = windows.front();
    EXPECT_EQ(help->GetParent(), nullptr);
    EXPECT_TRUE(help->IsShown());
    EXPECT_EQ(help->GetSize(), wxSize(800, 600));
    wxWebView* view = webViewOf(help);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetName(), wxS("wxWebView"));
    EXPECT_TRUE(waitFor("the help window to be shown", [&] { return shownOnDisplay(help); }));
    EXPECT_EQ(view->GetSize(), help->GetClientSize()) << "the web view fills the window";
    EXPECT_TRUE(showsPage(view, u8("CaldrisSync — справка")));
    EXPECT_TRUE(view->GetCurrentURL().StartsWith(wxS("file:///")));
    // The page's body was rendered: its heading and its sections are in the
    // document.
    wxString heading;
    // Relies on the title wait above: run earlier, the script could query a document that has no
    // heading yet.
    EXPECT_TRUE(view->RunScript(wxS("document.querySelector('h1').textContent"), &heading));
    EXPECT_EQ(heading, u8("CaldrisSync — синхронизация часов сетевых блоков"));
    wxString sections;
    // The count is turned into a string in the script and parsed back with wxAtoi. The check is a
    // lower bound, so sections can be added to the page without touching this test.
    EXPECT_TRUE(view->RunScript(wxS("String(document.querySelectorAll('h2').length)"), &sections));
    EXPECT_GE(wxAtoi(sections), 10) << sections.utf8_string();
    EXPECT_TRUE(frame->logText->IsEmpty());
}

TEST_F(HelpAboutTest, MissingPageIsLoggedAndOpensNothingUntilItIsBack) {
    // A page in the working folder is not the program's page.
    TempFolder workFolder;
    writeFileBytes(workFolder.file("info/help.html"), helpPage());
    const std::filesystem::path oldWorkFolder = std::filesystem::current_path();
    // A lookup relative to the working folder would now find a valid page, so the logged error
    // shows that the path is built from the program's folder.
    std::filesystem::current_path(workFolder.path());
    help();
    // Restored before the first check, so that a failure cannot leave later tests running in the
    // temporary folder.
    std::filesystem::current_path(oldWorkFolder);
    EXPECT_EQ(frame->logText->GetValue(), u8("Не удалось открыть файл справки!\n"));
    EXPECT_TRUE(helpWindows().empty());

    // A folder where the file should be is no page either.
    writeFileBytes(folder.file("info/help.html/x"), "");
    help();
    // The log accumulates: the second failure adds its own line after the first.
    EXPECT_EQ(frame->logText->GetValue(),
              u8("Не удалось открыть файл справки!\nНе удалось открыть файл справки!\n"));
    EXPECT_TRUE(helpWindows().empty());

    // "help.html" is a folder at this point and has to go before a file of that name can be
    // written.
    std::filesystem::remove_all(folder.file("info"));
    writeHelpPage();
    help();
    EXPECT_EQ(helpWindows().size(), 1u);
}

TEST_F(HelpAboutTest, EveryHelpCommandOpensAnotherWindow) {
    writeHelpPage();
    help();
    help();
    const std::vector<wxFrame*> windows = helpWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NE(windows[0], windows[1]);
    for (wxFrame* help : windows) {
        wxWebView* view = webViewOf(help);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(showsPage(view, u8(kPageTitle)));
    }
}

TEST_F(HelpAboutTest, PageLoadsFromAFolderWithBlanksAndSpecialLetters) {
    // appFolder() is narrow text; the folder name holds Cyrillic letters, a
    // blank and the characters that mean something in a URL.
    const wxString name = u8("Синхронизация часов #1 100%?");
    // Left unescaped in a URL, "#" would start the fragment and "?" the query, cutting the path
    // short, while "%" would start an escape. The name's tail "#1 100%?" therefore has to become
    // "%231 100%25%3F".
    const std::string appDir = folder.path() + "/" + name.utf8_string();
    writeFileBytes(appDir + "/info/help.html", helpPage());
    overrideAppFolder(toNarrow(wxString::FromUTF8(appDir)));

    help();
    const std::vector<wxFrame*> windows = helpWindows();
    ASSERT_EQ(windows.size(), 1u);
    wxWebView* view = webViewOf(windows.front());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(showsPage(view, u8(kPageTitle)));
    EXPECT_TRUE(frame->logText->IsEmpty());
}

TEST_F(HelpAboutTest, OpenHelpWindowKeepsTheProgramRunningAfterTheMainWindowCloses) {
    writeHelpPage();
    help();
    ASSERT_EQ(helpWindows().size(), 1u);
    wxFrame* help = helpWindows().front();
    // Exactly the main frame and the help window. A third top-level window would keep the loop
    // alive after both are closed and make the watchdog fire.
    ASSERT_EQ(wxTopLevelWindows.size(), 2u) << "other windows would keep the loop running";

    // The application's own main loop, ending the way the program does: when
    // its last top-level window is gone.
    bool mainWindowGone = false;
    bool helpStillOpen = false;
    bool timedOut = false;
    wxEvtHandler handler;
    wxTimer check(&handler);
    wxTimer watchdog(&handler);
    // Both timers report to this one handler and are told apart by their ids. The captured locals
    // stay valid because MainLoop() returns before they go out of scope.
    handler.Bind(wxEVT_TIMER, [&](wxTimerEvent& event) {
        if (event.GetTimer().GetId() == watchdog.GetId()) {
            timedOut = true;
            wxTheApp->ExitMainLoop();
            return;
        }
        // Looks until the main window is gone, then closes the help window.
        if (wxTopLevelWindows.Find(frame))
            return;
        check.Stop();
        mainWindowGone = wxTopLevelWindows.size() == 1;
        // Find() compares pointers without following them, so it may be asked about a window that
        // is already destroyed.
        helpStillOpen = wxTopLevelWindows.Find(help) != nullptr;
        help->Close(true);
    });
    // Deferred so that the main frame is closed from inside the running loop, as a user would do
    // it. The polling starts after that and repeats every 20 ms until the frame has left the list.
    wxTheApp->CallAfter([&] {
        frame->Close(true);
        check.Start(20);
    });
    // Without this limit a loop that fails to end would hang the whole test run instead of failing
    // this test.
    watchdog.StartOnce(kWaitLimitMs);
    wxTheApp->SetExitOnFrameDelete(true);
    wxTheApp->MainLoop();
    // Switched off again so that later tests can destroy their last window without asking the
    // application to exit.
    wxTheApp->SetExitOnFrameDelete(false);
    watchdog.Stop();
    check.Stop();
    // Keeps TearDown() from destroying a window that is already gone.
    frame = nullptr; // closed by the test

    EXPECT_TRUE(mainWindowGone);
    EXPECT_TRUE(helpStillOpen);
    EXPECT_FALSE(timedOut) << "closing the help window did not end the program";
    EXPECT_TRUE(waitFor("the help window to be destroyed", [&] { return !wxTopLevelWindows.Find(help); }));
    EXPECT_TRUE(helpWindows().empty());
}

// A path starting with "/" gets two slashes after "file:", a drive path gets three. Just "%", "#"
// and "?" are escaped, each once: "100%" becomes "100%25", not "100%2525". Blanks, Cyrillic
// letters and backslashes stay as they are.
TEST(HelpPageUrl, KeepsThePathButForTheLettersThatCutItShort) {
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/opt/caldrissync/info/help.html", "file:///opt/caldrissync/info/help.html"},
        {"/home/техник/Caldris Sync/info/help.html", "file:///home/техник/Caldris Sync/info/help.html"},
        {"C:\\Program Files\\Caldris/info/help.html", "file:///C:\\Program Files\\Caldris/info/help.html"},
        {"/a/100%/b#1/c?/info/help.html", "file:///a/100%25/b%231/c%3F/info/help.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(helpPageUrl(u8(c.path)), u8(c.url)) << c.path;
}

} // namespace
