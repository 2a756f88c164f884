#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "base/log_sink.h"
#include "nodes/node_params.h"
#include "ui/clock_plot.h"
#include "unit/clock_health.h"

/// One row of the window: a unit of the list and what the history tells of it.
struct ClockStateRow {
    std::string group; ///< narrow text, as in the node list
    std::string name;
    std::string ip;
    ClockHealth health;
};

/// The columns of the window, in order.
enum ClockStateColumn {
    kStateGroup,
    kStateUnit,
    kStateAddress,
    kStateLastSet,
    kStateLastReading,
    kStateDifference,
    kStatePreciseDifference,
    kStateDrift,
    kStateDriftPpm,
    kStateFlags,
    kStateColumns
};

/// Each unit's latest events for the plot, by its row (rows in list order).
using ClockSeriesOf = std::function<ClockSeries(size_t row)>;

/// What the window shows of every unit of `list`, from the history in the
/// data folder (read once): a row per unit, in list order, and the events
/// kept of each for the plot.
struct ClockStateData {
    std::vector<ClockStateRow> rows;
    ClockSeriesOf seriesOf;
};
ClockStateData clockStateData(const NodeList& list, double driftAlarm, long long now);

/// The list of the "Состояние часов" window: one row per unit, drawn on
/// demand, so that tens of thousands of rows cost nothing to show.
class ClockStateList final : public wxListCtrl {
public:
    explicit ClockStateList(wxWindow* parent);
    /// Shows `shown` (indexes into `texts`).
    void show(const std::vector<std::vector<wxString>>* texts, const std::vector<size_t>* shown);

private:
    wxString OnGetItemText(long item, long column) const override;

    const std::vector<std::vector<wxString>>* texts_ = nullptr;
    const std::vector<size_t>* shown_ = nullptr;
};

/// The window "Состояние часов": every unit of the list with its last set,
/// its last reading and the difference then (also to the millisecond, where
/// the reading was precise), its drift per day and in ppm, and its flags. A
/// click on a column header sorts by it (again: the other way), a text typed
/// in the filter keeps the rows that hold it, a double click (or Enter) on a
/// row shows that unit in the main window's tree, and "Сохранить как CSV…"
/// saves the rows shown, as shown, in the clock history's CSV format; there
/// each time also names its offset from UTC. Below the list, the plot of the
/// selected unit's clock; it follows the selection, which stays on its unit
/// while the rows are sorted or filtered (and goes when the unit is filtered out).
class ClockStateWindow final : public wxDialog {
public:
    /// `showUnit` is called with a row's group, name and address on a double
    /// click; `log` receives the line about a saved file; `seriesOf` gives a
    /// row's events for the plot (none: each row's plot has no events).
    ClockStateWindow(wxWindow* parent, std::vector<ClockStateRow> rows,
                     std::function<void(const ClockStateRow&)> showUnit, LogSink& log,
                     ClockSeriesOf seriesOf = {});

    wxTextCtrl* filterEntry = nullptr;
    ClockStateList* list = nullptr;
    wxStaticText* countLabel = nullptr;
    wxButton* saveButton = nullptr;
    wxButton* closeButton = nullptr;
    ClockPlot* plot = nullptr;

    /// The rows shown, in the order shown: each cell's text.
    std::vector<std::vector<wxString>> shownTexts() const;
    /// The rows' CSV as "Сохранить как CSV…" writes it (UTF-8, BOM first).
    std::string shownCsv() const;
    /// The column the rows are sorted by, -1 for list order; and whether upwards.
    int sortColumn() const { return sortColumn_; }
    bool sortAscending() const { return ascending_; }

private:
    void onFilter(wxCommandEvent& event);
    void onColumnClick(wxListEvent& event);
    void onActivated(wxListEvent& event);
    void onSelected(wxListEvent& event);
    void onDeselected(wxListEvent& event);
    void showPlot();
    void onSave(wxCommandEvent& event);
    void sortBy(int column, bool ascending);
    void applyFilter();
    bool less(size_t a, size_t b) const;

    std::vector<ClockStateRow> rows_;
    std::vector<std::vector<wxString>> texts_; // each row's cells
    std::vector<wxString> searchText_;         // each row's cells, lower case, for the filter
    std::vector<size_t> order_;                // rows in sort order
    std::vector<size_t> shown_;                // rows of order_ that pass the filter
    int sortColumn_ = -1;
    bool ascending_ = true;
    std::function<void(const ClockStateRow&)> showUnit_;
    LogSink& log_;
    ClockSeriesOf seriesOf_;
    std::optional<size_t> selected_; // the row whose unit the plot shows
    bool selecting_ = false;         // the window itself moves the selection
};
