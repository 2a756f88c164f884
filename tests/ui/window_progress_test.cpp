#include "ui/window_progress.h"

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>

#include "tests/support/gui_test.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"
#include "tests/unit/unit_fixture.h"
#include "unit/batch.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

TEST(WindowProgress, ShowsADialogOverTheParentUntilCancelIsPressed) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("parent"), wxPoint(40, 40), wxSize(600, 400));
    showWindow(frame);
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
        clickOn(cancel);
        EXPECT_FALSE(progress.update(99));
        EXPECT_FALSE(progress.update(99)); // stays cancelled
        progress.close();
        EXPECT_EQ(progress.dialog(), nullptr);
    }
    EXPECT_TRUE(frame->IsEnabled());
    destroyWindow(frame);
}

namespace {

// What the display shows in `rect` (screen coordinates), read through a
// connection of its own: it can be read while the GUI thread is busy.
std::vector<unsigned long> screenPixels(const wxRect& rect) {
    std::vector<unsigned long> pixels;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return pixels;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, static_cast<unsigned>(rect.width),
                  static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
    if (image) {
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x)
                pixels.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixels;
}

// The real progress dialog, telling where its content lies on screen.
class PlacedProgress final : public ProgressSink {
public:
    explicit PlacedProgress(wxWindow* parent) : inner_(parent) {}
    void open(const std::string& title, const std::string& message, int maximum) override {
        inner_.open(title, message, maximum);
        wxGenericProgressDialog* dialog = inner_.dialog();
        const std::lock_guard<std::mutex> lock(mutex_);
        rect_ = wxRect(dialog->ClientToScreen(wxPoint(0, 0)), dialog->GetClientSize());
    }
    bool update(int value) override { return inner_.update(value); }
    void close() override { inner_.close(); }
    wxRect rect() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return rect_;
    }

private:
    WindowProgress inner_;
    mutable std::mutex mutex_;
    wxRect rect_;
};

} // namespace

TEST(WindowProgress, IsDrawnWholeBeforeTheFirstUnitIsContacted) {
    // Two units, each keeping its login waiting: what the dialog shows while
    // the first one is contacted must be what it shows during the second,
    // after its first update.
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("parent"), wxPoint(40, 40), wxSize(600, 400));
    showWindow(frame);
    moveAway(); // no hovered button in the dialog
    TempFolder folder;
    InWorkingFolder cwd(folder.path());
    sim::SimUnits units(2);
    // Each unit holds its login until the screen has been read: meanwhile
    // the window's thread waits for the answer, and the display shows what
    // the dialog had drawn before the unit was contacted.
    for (int unit = 0; unit < 2; ++unit)
        units.setBehaviour(unit, "login", {std::nullopt, std::nullopt, 0, false, true});
    PlacedProgress progress(frame);
    std::vector<unsigned long> shown[2];
    std::thread watcher([&] {
        for (int unit = 0; unit < 2; ++unit) {
            EXPECT_TRUE(units.waitForRequests(unit, 1)) << unit;
            shown[unit] = screenPixels(progress.rect());
            units.setBehaviour(unit, "login", {}); // the unit's second login goes through
            units.release(unit);
        }
    });
    SyncCounters counters;
    StringLogSink log;
    syncNodes({units.group("A")}, counters, log, progress);
    watcher.join();
    EXPECT_EQ(counters.total, 2);
    ASSERT_FALSE(shown[1].empty());
    EXPECT_GT(std::set<unsigned long>(shown[1].begin(), shown[1].end()).size(), 4u); // text, bar, button
    EXPECT_TRUE(shown[0] == shown[1]) << "the dialog was not drawn whole during the first unit";
    destroyWindow(frame);
}
