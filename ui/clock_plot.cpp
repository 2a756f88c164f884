/*
 * Turns a unit's clock history into a drawing in two stages. clockPlotModel works in seconds and
 * milliseconds only: it finds the ranges of both axes, sorts out the readings that lie off the
 * value axis, and then places the ticks, which need the final ranges. ClockPlot keeps the latest
 * model and maps it to pixels at each paint, so a resize needs no new model. A model with a
 * message is drawn as text alone; one without it must have ranges wider than zero, since the
 * mapping divides by them.
 */
#include "ui/clock_plot.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>

#include <iterator>

#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include "base/local_time.h"
#include "base/narrow_text.h"

namespace {

wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}

/// The PC's local time at `seconds`; false when it cannot be had.
bool localTm(long long seconds, std::tm& local) {
    return toLocalTime(static_cast<std::time_t>(seconds), local);
}

/// How far the PC's local time is ahead of UTC at `seconds`.
long long localOffset(long long seconds) {
    std::tm local{};
    // Without a local time the offset is 0, and the ticks fall on whole steps of UTC.
    if (!localTm(seconds, local))
        return 0;
    // The local time read as if it were UTC, less the moment (days from the
    // civil date, as the history's own times are counted).
    long long y = local.tm_year + 1900LL;
    const int m = local.tm_mon + 1;
    // Years are counted from March, which puts the leap day at the end: January and February
    // belong to the year before. For 1 January 2000 y becomes 1999, era 4, yoe 399 and doy 306,
    // which gives 10957 days since 1 January 1970.
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const int doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + local.tm_mday - 1;
    const long long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    return days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec - seconds;
}

/// A time's label: its date, and the time of day where the ticks are closer than a day.
wxString timeLabel(long long seconds, bool withTime) {
    std::tm local{};
    if (!localTm(seconds, local))
        return wxString();
    if (withTime)
        return wxString::Format(wxS("%02d.%02d %02d:%02d"), local.tm_mday, local.tm_mon + 1, local.tm_hour,
                                local.tm_min);
    return wxString::Format(wxS("%02d.%02d.%04d"), local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
}

/// The date of `seconds`, "01.01.2000".
wxString dateText(long long seconds) {
    return timeLabel(seconds, false);
}

/// 1, 2 or 5 times a power of ten, the least not below `raw`.
double niceStep(double raw) {
    // `raw` must be above 0 for the logarithm. For 0.3 the power is 0.1, and 0.1 and 0.2 are too
    // small, so the step is 0.5; for 7 none of the factors is enough and the result is 10. The
    // tiny allowance keeps a rounding error in `raw` from pushing an exact 2 up to 5.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (factor * power >= raw * (1 - 1e-9))
            return factor * power;
    return 10 * power;
}

/// Ticks at whole steps of the local time, about six over the range.
std::vector<ClockPlotModel::Tick> timeTicks(long long from, long long to) {
    static const long long kSteps[] = {
        60,    300,       900,       1800,       3600,       3 * 3600,   6 * 3600,    12 * 3600,
        86400, 2 * 86400, 7 * 86400, 14 * 86400, 28 * 86400, 91 * 86400, 182 * 86400, 364 * 86400,
    };
    const long long span = to - from;
    long long step = 0;
    // The division drops the remainder, so the range is shorter than seven steps and holds at most
    // seven ticks. A single event gives a range of 1200 s: steps of 60 s would make 20, steps of
    // 300 s make 4, so 300 is taken.
    for (const long long candidate : kSteps)
        if (span / candidate <= 6) {
            step = candidate;
            break;
        }
    // Here the range is at least 7 * 364 days, so a sixth of it is more than one year of 365 days
    // and niceStep gives 2 or more, a whole number. The cast therefore loses nothing, and the step
    // cannot become 0.
    if (step == 0)
        step =
            static_cast<long long>(niceStep(static_cast<double>(span) / 6 / (365 * 86400.0))) * 365 * 86400;
    const long long offset = localOffset(from);
    // Rounding is done in local time, so that day ticks fall on local midnight, then turned back
    // to UTC. With an offset of 10800, a step of 86400 and `from` at 100000 this gives 75600,
    // which lies before the range; the loop moves it to 162000, the next local midnight.
    long long first = (from + offset) / step * step - offset;
    while (first < from)
        first += step;
    std::vector<ClockPlotModel::Tick> ticks;
    for (long long at = first; at <= to; at += step)
        ticks.push_back({static_cast<double>(at), timeLabel(at, step < 86400)});
    return ticks;
}

/// Ticks at nice steps of the value axis (shown in ms or s), about five.
std::vector<ClockPlotModel::Tick> valueTicks(double fromMs, double toMs, bool inSeconds) {
    const double unit = inSeconds ? 1000.0 : 1.0;
    // The step is chosen in the unit shown, so the labels are round numbers in seconds as well as
    // in milliseconds; `at` is turned back to milliseconds for the model. A range from -5.8 to 5.8
    // ms asks for 2.32, gets 5, and has ticks at -5, 0 and 5.
    const double step = niceStep((toMs - fromMs) / unit / 5);
    // Just enough decimals to write the step: 1 for 0.5, 2 for 0.02. The small amount taken off
    // keeps 0.1 at one decimal if its logarithm comes out slightly high.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    std::vector<ClockPlotModel::Tick> ticks;
    for (double at = std::ceil(fromMs / unit / step) * step; at * unit <= toMs; at += step)
        ticks.push_back({at * unit, fromNarrow(decimalText(at, decimals))});
    return ticks;
}

/// "уход 5,00 ± 0,01 с/сутки (57,9 ppm)".
wxString driftCaption(const ClockHealth& health) {
    if (!health.driftPerDay)
        return wxString();
    const double drift = *health.driftPerDay;
    // A drift known to better than about a tenth of a second per day gets two decimals; with a
    // coarser bound, or none, a second one would promise too much.
    const int decimals = health.driftPrecision && *health.driftPrecision < 0.095 ? 2 : 1;
    // The caption is put together in UTF-8, so narrow text is converted before it is added: one
    // byte of another encoding would make the final FromUTF8 fail for the whole caption.
    std::string text = "уход " + narrowToUtf8(decimalText(drift, decimals));
    if (health.driftPrecision)
        text += " ± " + narrowToUtf8(boundText(*health.driftPrecision, decimals));
    text += " с/сутки (" + narrowToUtf8(decimalText(driftPpm(drift), 1)) + " ppm)";
    return wxString::FromUTF8(text);
}

/// What a reading off the value axis showed: the unit's date where it fell
/// back before 2020, else how far behind or ahead it was.
wxString clippedLabel(long long time, double valueMs) {
    // The difference is PC − unit, so taking it from the PC's time gives what the unit showed. A
    // difference of 172800000 ms means a unit 172800 s back; unless that falls before
    // kResetBefore, it is told as 2.0 days behind.
    const long long unitTime = time - static_cast<long long>(valueMs / 1000);
    if (unitTime < kResetBefore)
        return u8("блок: ") + dateText(unitTime);
    const double days = std::fabs(valueMs) / 86400000.0;
    return u8(valueMs > 0 ? "отстаёт на " : "спешит на ") + fromNarrow(decimalText(days, 1)) + u8(" сут.");
}

/// How the plot draws each kind of mark (the plot and its legend alike).
struct PlotStyle {
    static inline const wxColour ink{20, 20, 20};
    static inline const wxColour roughInk{110, 110, 110};
    static inline const wxColour took{0, 140, 60};
    static inline const wxColour notTaken{230, 130, 0};
    static inline const wxColour driftLine{40, 90, 210};
    static inline const wxColour alarm{210, 30, 30};
    wxColour background;

    /// A precise reading at (x, y), its bound from `up` to `down`.
    void precise(wxGraphicsContext* gc, double x, double y, double up, double down) const {
        gc->SetPen(wxPen(ink));
        // Pixel rows grow downwards, so `up` is the smaller number. A bar shorter than a pixel is
        // left out, as the dot would hide it.
        if (down - up >= 1) {
            gc->StrokeLine(x, up, x, down);
            gc->StrokeLine(x - 3, up, x + 3, up);
            gc->StrokeLine(x - 3, down, x + 3, down);
        }
        gc->SetBrush(wxBrush(ink));
        gc->DrawEllipse(x - 3, y - 3, 6, 6);
    }
    /// A reading in whole seconds: a hollow diamond.
    void rough(wxGraphicsContext* gc, double x, double y) const {
        wxGraphicsPath diamond = gc->CreatePath();
        diamond.MoveToPoint(x, y - 4);
        diamond.AddLineToPoint(x + 4, y);
        diamond.AddLineToPoint(x, y + 4);
        diamond.AddLineToPoint(x - 4, y);
        diamond.CloseSubpath();
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(roughInk, 1.5)));
        // Filled with the background, so that grid and drift lines do not show through the hollow
        // mark.
        gc->SetBrush(wxBrush(background));
        gc->DrawPath(diamond);
    }
    /// The pen of a set's mark.
    void set(wxGraphicsContext* gc, bool tookIt) const {
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(tookIt ? took : notTaken, 1.5, wxPENSTYLE_SHORT_DASH)));
    }
    /// The pen of a drift's line.
    void drift(wxGraphicsContext* gc) const { gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(driftLine, 2))); }
    /// A run without an answer: a cross.
    void cross(wxGraphicsContext* gc, double x, double y) const {
        gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(alarm, 2)));
        gc->StrokeLine(x - 4, y - 4, x + 4, y + 4);
        gc->StrokeLine(x - 4, y + 4, x + 4, y - 4);
    }
};

} // namespace

ClockPlotModel noUnitPlot() {
    ClockPlotModel model;
    model.message = u8("Выберите блок в списке — здесь появится график его часов");
    return model;
}

ClockPlotModel clockPlotModel(const std::string& name, const std::string& ip, const ClockHealth& health,
                              const ClockSeries& series) {
    ClockPlotModel model;
    model.title = fromNarrow(name) + wxS(" (") + fromNarrow(ip) + u8("): разница ПК − блок");
    const wxString drift = driftCaption(health);
    if (!drift.empty())
        model.title += wxS(", ") + drift;
    if (series.events.empty()) {
        // The title goes into the message because a plot with a message draws nothing else.
        model.message = model.title + wxS("\n") + u8("В истории нет установок и проверок этого блока");
        return model;
    }

    // The time axis: every event kept, a little room at either end.
    model.timeFrom = series.events.front().time;
    model.timeTo = series.events.front().time;
    // The earliest and latest times are searched for, so the events need not be in order of time.
    for (const ClockSeries::Event& event : series.events) {
        model.timeFrom = std::min(model.timeFrom, event.time);
        model.timeTo = std::max(model.timeTo, event.time);
    }
    // A thirtieth of the range, so 30 days get one day at either end, but at least 600 s. That
    // minimum keeps the range above zero when there is a single event.
    const long long room = std::max<long long>((model.timeTo - model.timeFrom) / 30, 600);
    model.timeFrom -= room;
    model.timeTo += room;

    // The value axis: 0 (where a set puts the clock), every reading within a
    // day with its bound, and the drifts' lines.
    double low = 0, high = 0;
    // Widens the range to take in the value and tells whether it lies on the axis. A value beyond
    // the limit changes nothing, so one reset clock cannot flatten the other readings.
    const auto cover = [&](double value) {
        if (std::fabs(value) > kPlotClipMs)
            return false;
        low = std::min(low, value);
        high = std::max(high, value);
        return true;
    };
    for (const ClockSeries::Event& event : series.events) {
        switch (event.kind) {
        case ClockSeries::Event::reading:
        case ClockSeries::Event::preciseReading: {
            ClockPlotModel::Point point;
            point.time = event.time;
            point.valueMs = static_cast<double>(event.differenceMs);
            point.precise = event.kind == ClockSeries::Event::preciseReading;
            point.boundMs = point.precise ? event.boundMs : 0;
            if (cover(point.valueMs)) {
                // An end of the bound beyond the limit is simply not counted; the reading stays on
                // the axis and its bar is cut off at the plot's edge.
                cover(point.valueMs - point.boundMs);
                cover(point.valueMs + point.boundMs);
            } else {
                point.clipped = point.valueMs > 0 ? 1 : -1;
                point.label = clippedLabel(event.time, point.valueMs);
            }
            model.points.push_back(point);
            break;
        }
        case ClockSeries::Event::set:
        case ClockSeries::Event::setNotTaken:
            model.sets.push_back({event.time, event.kind == ClockSeries::Event::set});
            break;
        case ClockSeries::Event::silent:
            model.silent.push_back(event.time);
            break;
        }
    }
    for (const ClockSeries::Line& line : series.lines) {
        const ClockPlotModel::Line drawn{line.from, static_cast<double>(line.fromMs), line.to,
                                         static_cast<double>(line.toMs)};
        // A line with either end off the axis is left out whole, and does not stretch the range.
        if (std::fabs(drawn.fromMs) <= kPlotClipMs && std::fabs(drawn.toMs) <= kPlotClipMs) {
            cover(drawn.fromMs);
            cover(drawn.toMs);
            model.lines.push_back(drawn);
        }
    }
    // Gives the axis at least 10 ms. With every reading at 0 it runs from -5 to 5, and with the
    // margin from -5.8 to 5.8; a range of zero would break both niceStep and the mapping to
    // pixels.
    if (high - low < 10) {
        const double middle = (high + low) / 2;
        low = middle - 5;
        high = middle + 5;
    }
    const double margin = (high - low) * 0.08;
    model.valueFrom = low - margin;
    model.valueTo = high + margin;
    // Judged after the margin is added: readings from 0 to 9500 ms end at 10260 and are labelled
    // in seconds.
    model.inSeconds = std::max(std::fabs(model.valueFrom), std::fabs(model.valueTo)) >= 10000;
    model.timeTicks = timeTicks(model.timeFrom, model.timeTo);
    model.valueTicks = valueTicks(model.valueFrom, model.valueTo, model.inSeconds);
    return model;
}

ClockPlot::ClockPlot(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(1100, 260), wxFULL_REPAINT_ON_RESIZE),
      model_(noUnitPlot()) {
    SetMinSize(wxSize(300, 200));
    // onPaint fills the whole area itself, so the system need not erase it first, which would
    // flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &ClockPlot::onPaint, this);
}

void ClockPlot::show(ClockPlotModel model) {
    model_ = std::move(model);
    Refresh();
}

void ClockPlot::onPaint(wxPaintEvent&) {
    // The paint DC is made even if nothing gets drawn: without it the system would take the window
    // as still unpainted and keep sending the event.
    wxPaintDC dc(this);
    // The count of paints carries on, while the other counts start again from zero.
    const int paints = drawn_.paints + 1;
    drawn_ = Drawn();
    drawn_.paints = paints;
    const wxSize size = GetClientSize();
    const std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (gc && size.x > 0 && size.y > 0)
        draw(gc.get(), size);
}

void ClockPlot::draw(wxGraphicsContext* gc, const wxSize& size) {
    const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(background));
    gc->DrawRectangle(0, 0, size.x, size.y);
    gc->SetFont(GetFont(), text);
    double lineHeight = 0;
    gc->GetTextExtent(wxS("0"), nullptr, &lineHeight);
    const auto widthOf = [&](const wxString& label) {
        double width = 0;
        gc->GetTextExtent(label, &width, nullptr);
        return width;
    };

    if (!model_.drawsPlot()) {
        // The message in the middle, line by line.
        const wxArrayString lines = wxSplit(model_.message, '\n', '\0');
        double y = (size.y - lineHeight * static_cast<double>(lines.size())) / 2;
        for (const wxString& line : lines) {
            gc->DrawText(line, std::max(4.0, (size.x - widthOf(line)) / 2), y);
            y += lineHeight;
        }
        drawn_.message = true;
        return;
    }

    // The plot's frame: the title above, the values' unit and the legend
    // under it, the values' labels left, the times' below.
    gc->DrawText(model_.title, 8, 4);
    double labelWidth = 0;
    for (const ClockPlotModel::Tick& tick : model_.valueTicks)
        labelWidth = std::max(labelWidth, widthOf(tick.text));
    const double left = labelWidth + 16, right = size.x - 16.0;
    const double top = lineHeight * 2 + 14, bottom = size.y - lineHeight - 12;
    // In a window this small only the title is drawn, and the counts of marks stay 0.
    if (right - left < 20 || bottom - top < 20)
        return;
    const auto x = [&](long long time) {
        return left + static_cast<double>(time - model_.timeFrom) /
                          static_cast<double>(model_.timeTo - model_.timeFrom) * (right - left);
    };
    // Turned over, as pixel rows grow downwards: valueFrom lands on `bottom` and valueTo on `top`.
    const auto y = [&](double ms) {
        return bottom - (ms - model_.valueFrom) / (model_.valueTo - model_.valueFrom) * (bottom - top);
    };
    const double legendY = top - lineHeight - 4;
    gc->DrawText(u8(model_.inSeconds ? "с" : "мс"), 8, legendY);

    const wxColour grid(225, 225, 225);
    gc->SetPen(wxPen(grid));
    for (const ClockPlotModel::Tick& tick : model_.valueTicks) {
        gc->StrokeLine(left, y(tick.at), right, y(tick.at));
        gc->DrawText(tick.text, left - 6 - widthOf(tick.text), y(tick.at) - lineHeight / 2);
    }
    for (const ClockPlotModel::Tick& tick : model_.timeTicks) {
        const double at = x(static_cast<long long>(tick.at));
        gc->StrokeLine(at, top, at, bottom);
        const double width = widthOf(tick.text);
        gc->DrawText(tick.text, std::clamp(at - width / 2, 0.0, size.x - width), bottom + 4);
    }
    gc->SetPen(wxPen(wxColour(150, 150, 150)));
    gc->StrokeLine(left, y(0), right, y(0));
    gc->SetPen(wxPen(text));
    gc->SetBrush(*wxTRANSPARENT_BRUSH);
    gc->DrawRectangle(left, top, right - left, bottom - top);

    // What each mark is, right-aligned above the plot where it fits.
    const PlotStyle style{background};
    // The order must match the cases of the switch below, which draws the mark for each label by
    // its index.
    const wxString legend[] = {u8("точное чтение ± погрешность"), u8("в целых секундах"), u8("установка"),
                               u8("уход"), u8("нет ответа")};
    double legendWidth = 0;
    for (const wxString& label : legend)
        legendWidth += 16 + widthOf(label) + 14;
    if (legendWidth < right - left - 40) {
        // Each entry takes 16 for its mark, its text and a gap of 14. The last gap is not needed,
        // so the start moves right by 14 and the last text ends exactly at `right`.
        double at = right - legendWidth + 14;
        const double middle = legendY + lineHeight / 2;
        for (size_t i = 0; i < std::size(legend); ++i) {
            const double mark = at + 6;
            switch (i) {
            case 0:
                style.precise(gc, mark, middle, middle - 5, middle + 5);
                break;
            case 1:
                style.rough(gc, mark, middle);
                break;
            case 2:
                style.set(gc, true);
                gc->StrokeLine(mark, middle - 6, mark, middle + 6);
                break;
            case 3:
                style.drift(gc);
                gc->StrokeLine(mark - 6, middle + 3, mark + 6, middle - 3);
                break;
            default:
                style.cross(gc, mark, middle);
                break;
            }
            gc->DrawText(legend[i], at + 16, legendY);
            at += 16 + widthOf(legend[i]) + 14;
        }
    }

    // Clipping cuts off bars that reach past the axis. Sets come first, then drifts, then
    // readings, so that the readings stay on top.
    gc->Clip(left, top, right - left, bottom - top);
    for (const ClockPlotModel::SetMark& set : model_.sets) {
        style.set(gc, set.took);
        gc->StrokeLine(x(set.time), top, x(set.time), bottom);
        ++drawn_.sets;
    }
    style.drift(gc);
    for (const ClockPlotModel::Line& line : model_.lines) {
        gc->StrokeLine(x(line.from), y(line.fromMs), x(line.to), y(line.toMs));
        ++drawn_.lines;
    }
    for (const ClockPlotModel::Point& point : model_.points) {
        // Left for the last loop, which runs after the clip is lifted, as these labels may need
        // room outside the frame.
        if (point.clipped)
            continue;
        if (point.precise) {
            style.precise(gc, x(point.time), y(point.valueMs), y(point.valueMs + point.boundMs),
                          y(point.valueMs - point.boundMs));
            drawn_.errorBars += point.boundMs > 0;
        } else {
            style.rough(gc, x(point.time), y(point.valueMs));
        }
        ++drawn_.points;
    }
    for (const long long time : model_.silent) {
        style.cross(gc, x(time), bottom - 8);
        ++drawn_.silent;
    }
    gc->ResetClip();

    // Readings off the axis: an arrow at its edge, and what the unit showed
    // beside it (on its left where the right has no room).
    gc->SetFont(GetFont(), PlotStyle::alarm);
    for (const ClockPlotModel::Point& point : model_.points) {
        if (!point.clipped)
            continue;
        const double px = x(point.time);
        const double edge = point.clipped > 0 ? top + 1 : bottom - 1;
        // The arrow's tip is at the edge and its base 10 pixels inside: below the tip at the top,
        // above it at the bottom.
        const double inward = point.clipped > 0 ? 10 : -10;
        wxGraphicsPath arrow = gc->CreatePath();
        arrow.MoveToPoint(px, edge);
        arrow.AddLineToPoint(px - 6, edge + inward);
        arrow.AddLineToPoint(px + 6, edge + inward);
        arrow.CloseSubpath();
        gc->SetPen(*wxTRANSPARENT_PEN);
        gc->SetBrush(wxBrush(PlotStyle::alarm));
        gc->FillPath(arrow);
        const double width = widthOf(point.label);
        // With `right` at 1084, an arrow at 1000 and a label 120 wide, the right side would end at
        // 1129, so the label starts at 871 instead. It never starts left of the frame.
        const double labelX = px + 9 + width <= right ? px + 9 : std::max(left + 2, px - 9 - width);
        gc->DrawText(point.label, labelX, point.clipped > 0 ? top + 2 : bottom - lineHeight - 2);
        ++drawn_.clipped;
        // Clipped readings count among the points too, so `points` covers every reading drawn.
        ++drawn_.points;
    }
}
