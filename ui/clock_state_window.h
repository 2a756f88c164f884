#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "base/log_sink.h"
#include "nodes/node_params.h"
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
    kStateDrift,
    kStateFlags,
    kStateColumns
};

/// The rows for every unit of `list`, in list order, from the history in the
/// data folder (read once).
std::vector<ClockStateRow> clockStateRows(const NodeList& list, double driftAlarm, long long now);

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
/// its last reading and the difference then, its drift per day and its
/// flags. A click on a column header sorts by it (again: the other way), a
/// text typed in the filter keeps the rows that hold it, a double click (or
/// Enter) on a row shows that unit in the main window's tree, and
/// "Сохранить как CSV…" saves the rows shown, as shown, in the clock
/// history's CSV format; there each time also names its offset from UTC.
class ClockStateWindow final : public wxDialog {
public:
    /// `showUnit` is called with a row's group, name and address on a double
    /// click; `log` receives the line about a saved file.
    ClockStateWindow(wxWindow* parent, std::vector<ClockStateRow> rows,
                     std::function<void(const ClockStateRow&)> showUnit, LogSink& log);

    wxTextCtrl* filterEntry = nullptr;
    ClockStateList* list = nullptr;
    wxStaticText* countLabel = nullptr;
    wxButton* saveButton = nullptr;
    wxButton* closeButton = nullptr;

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
};
