#pragma once

// The plot under the list of "Состояние часов": one unit's offset from the
// PC's clock (PC − unit) over time, as the clock history tells it. Each
// reading is a point (a precise one with its bound as an error bar, one in
// whole seconds a hollow diamond), each set a vertical mark, each drift
// measured a line from its baseline to the reading that gave it, each run
// the unit did not answer a cross at the bottom. The value axis covers the
// readings within a day of the PC's time; a reading beyond (a clock that
// fell back years, or stopped for days) is drawn as an arrow at the edge
// with what the unit showed, so that the rest stays readable.

#include <string>
#include <vector>

#include <wx/string.h>
#include <wx/window.h>

class wxGraphicsContext;

#include "unit/clock_health.h"

/// What the plot draws, in the data's own terms: times in UTC seconds,
/// offsets in milliseconds (PC − unit: above 0 the unit's clock is behind).
struct ClockPlotModel {
    struct Point {
        long long time = 0;
        double valueMs = 0;
        double boundMs = 0; ///< a precise reading's bound; 0 for whole seconds
        bool precise = false;
        int clipped = 0; ///< beyond the value axis: 1 above it, -1 below it
        wxString label;  ///< a clipped point's: what the unit showed
    };
    struct SetMark {
        long long time = 0;
        bool took = true; ///< false: its time went out but did not take
    };
    struct Line {
        long long from = 0;
        double fromMs = 0;
        long long to = 0;
        double toMs = 0;
    };
    struct Tick {
        double at = 0; ///< a time (UTC seconds) or an offset (ms)
        wxString text;
    };

    wxString title;   ///< the unit, and its drift where known
    wxString message; ///< instead of a plot: why there is none
    std::vector<Point> points;
    std::vector<SetMark> sets;
    std::vector<long long> silent; ///< runs the unit did not answer
    std::vector<Line> lines;
    long long timeFrom = 0, timeTo = 0;
    double valueFrom = 0, valueTo = 0; ///< ms
    bool inSeconds = false;            ///< the value axis is labelled in seconds, else milliseconds
    std::vector<Tick> timeTicks, valueTicks;

    bool drawsPlot() const { return message.empty(); }
};

/// Offsets beyond this (either way, ms) lie off the value axis: a day, as a
/// clock that fell behind by more than that counts as reset.
constexpr double kPlotClipMs = 86400.0 * 1000.0;

/// The plot of one unit (its name and address as in the list, narrow text),
/// from what the history kept of it and what it tells of its clock.
ClockPlotModel clockPlotModel(const std::string& name, const std::string& ip, const ClockHealth& health,
                              const ClockSeries& series);
/// The plot while no unit is selected.
ClockPlotModel noUnitPlot();

/// The plot's window: draws a model with wx's graphics context.
class ClockPlot final : public wxWindow {
public:
    explicit ClockPlot(wxWindow* parent);

    /// Shows `model` from the next paint on.
    void show(ClockPlotModel model);
    const ClockPlotModel& model() const { return model_; }

    /// What the last paint drew, counted: for a look without a screenshot.
    struct Drawn {
        int paints = 0; ///< paints so far
        int points = 0;
        int errorBars = 0;
        int sets = 0;
        int lines = 0;
        int silent = 0;
        int clipped = 0;
        bool message = false;
    };
    const Drawn& drawn() const { return drawn_; }

private:
    void onPaint(wxPaintEvent& event);
    void draw(wxGraphicsContext* gc, const wxSize& size);

    ClockPlotModel model_;
    Drawn drawn_;
};
