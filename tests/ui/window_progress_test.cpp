#include "ui/window_progress.h"

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/textctrl.h>

#include "tests/support/gui_test.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"
#include "tests/unit/unit_fixture.h"
#include "ui/window_log.h"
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
    StringLogSink log;
    const RunResult run = syncNodes({units.group("A")}, log, progress);
    watcher.join();
    EXPECT_EQ(run.started(), 2);
    ASSERT_FALSE(shown[1].empty());
    // Drawn during each unit: text, bar and button, not a bare background
    // (the message names each unit, so the two differ).
    EXPECT_GT(std::set<unsigned long>(shown[0].begin(), shown[0].end()).size(), 4u)
        << "the dialog was not drawn whole during the first unit";
    EXPECT_GT(std::set<unsigned long>(shown[1].begin(), shown[1].end()).size(), 4u);
    destroyWindow(frame);
}

namespace {

// The real progress dialog, telling the message it was given for each unit,
// its range, and what its bar shows at the end.
class CountedProgress final : public ProgressSink {
public:
    explicit CountedProgress(wxWindow* parent) : inner_(parent) {}
    void open(const std::string& title, const std::string& message, int maximum) override {
        inner_.open(title, message, maximum);
        range = inner_.dialog()->GetRange();
    }
    bool update(int value) override {
        lastValue = value;
        return inner_.update(value);
    }
    void describe(const std::string& message) override {
        inner_.describe(message);
        messages.push_back(narrowToUtf8(message));
        shown = inner_.dialog()->GetMessage().utf8_string();
    }
    void close() override { inner_.close(); }
    int range = 0;
    int lastValue = -1;
    std::vector<std::string> messages;
    std::string shown; // the dialog's message after the last describe
private:
    WindowProgress inner_;
};

} // namespace

// The bar runs from 0 to the number of units and ends full; the message says
// which unit of how many is under way, one at a time and several at a time.
TEST(WindowProgress, TheBarCountsUnitsAndTheMessageNamesTheUnitUnderWay) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("parent"), wxPoint(40, 40), wxSize(600, 400));
    showWindow(frame);
    TempFolder folder;
    InWorkingFolder cwd(folder.path());
    for (const int parallel : {1, 3}) {
        SCOPED_TRACE(parallel);
        sim::SimUnits units(13);
        NodeList list{units.group("A")};
        list[0].nodes[2].name = cp1251("Котёл 3");
        CountedProgress progress(frame);
        StringLogSink log;
        const RunResult run = syncNodes(list, log, progress, parallel);
        EXPECT_EQ(run.started(), 13);
        EXPECT_EQ(progress.range, 13);
        EXPECT_EQ(progress.lastValue, 13);
        ASSERT_EQ(progress.messages.size(), 13u);
        for (int unit = 0; unit < 13; ++unit)
            EXPECT_EQ(progress.messages[unit], "Проводится опрос\n" + std::to_string(unit + 1) +
                                                   " из 13: " + narrowToUtf8(list[0].nodes[unit].name) +
                                                   " (" + list[0].nodes[unit].ip + ")");
    }

    // The bar fills at the maximum, and the dialog goes on (it would wait
    // for the user there, as a modal dialog, which fails the test).
    {
        WindowProgress progress(frame);
        progress.open("t", "m", 2);
        wxGauge* bar = nullptr;
        for (wxWindow* child : progress.dialog()->GetChildren())
            if (auto* gauge = dynamic_cast<wxGauge*>(child))
                bar = gauge;
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetRange(), 2);
        waitFor("the bar to be full", [&] {
            EXPECT_TRUE(progress.update(2));
            return bar->GetValue() == 2;
        });
        progress.close();
    }
    destroyWindow(frame);
}

// A redraw during a run draws the log pane's new lines on screen and leaves
// the rest of its text to be laid out once the run is over: then the pane
// holds every line, laid out, and shows the last.
TEST(WindowProgress, TheLogPaneIsLaidOutWholeAndShowsItsEndAfterARun) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("parent"), wxPoint(40, 40), wxSize(600, 400));
    auto* pane = new wxTextCtrl(frame, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_READONLY);
    showWindow(frame);
    TempFolder folder;
    InWorkingFolder cwd(folder.path());
    sim::SimUnits units(300);
    const NodeList list{units.group("A")};
    WindowLogSink log(pane);
    {
        WindowProgress progress(frame);
        const RunResult run = syncNodes(list, log, progress, 1);
        EXPECT_EQ(run.done(), 300);
    }
    EXPECT_GT(pane->GetNumberOfLines(), 300 * 5);
    auto* view = GTK_TEXT_VIEW(pane->GetHandle() ? gtk_bin_get_child(GTK_BIN(pane->GetHandle())) : nullptr);
    ASSERT_NE(view, nullptr);
    GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
    const auto laidOutAtTheEnd = [&] {
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(gtk_text_view_get_buffer(view), &end);
        int y = 0;
        int height = 0;
        gtk_text_view_get_line_yrange(view, &end, &y, &height);
        const double upper = gtk_adjustment_get_upper(scroll);
        return y > 0 && y + height <= upper + 0.5 &&
               gtk_adjustment_get_value(scroll) + gtk_adjustment_get_page_size(scroll) >= upper - 0.5;
    };
    waitFor("the pane to be laid out and show its last line", laidOutAtTheEnd);
    EXPECT_TRUE(laidOutAtTheEnd());
    destroyWindow(frame);
}
