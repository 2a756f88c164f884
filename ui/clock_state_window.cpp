/*
 * Turns the clock history of a node list into table rows, a sortable and filterable list, a plot
 * and a CSV file. clockStateData reads the history into rows; the dialog renders their cells to
 * text once and from then on moves only row indexes. order_ holds every row index in sort order,
 * and applyFilter copies those that pass the filter into shown_, which the list, the double click
 * and the CSV all read. Sorting ends in applyFilter too, so shown_ and the selection are rebuilt
 * in one place. Selection is kept as a row index, not a list position, because positions change
 * with each sort or filter.
 */
#include "ui/clock_state_window.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "base/local_time.h"
#include "base/narrow_text.h"
#include "base/paths.h"
#include "ui/chosen_file.h"

namespace {

// The literals here are UTF-8; converting them explicitly keeps the Cyrillic text independent of
// the current locale.
wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}

// Indexed by ClockStateColumn, as kWidths is, so a new column needs its entry at the same position
// in both. The CSV header uses these titles as well.
const char* const kTitles[kStateColumns] = {
    "Группа",
    "Блок",
    "Адрес",
    "Последняя установка",
    "Последняя проверка",
    "Разница, с (ПК − блок)",
    "Точная разница, мс",
    "Уход, с/сутки",
    "Уход, ppm",
    "Требует внимания",
};
const int kWidths[kStateColumns] = {110, 130, 100, 140, 140, 80, 115, 85, 100, 300};

bool numeric(int column) {
    return column == kStateDifference || column == kStatePreciseDifference || column == kStateDrift ||
           column == kStateDriftPpm;
}

wxString timeCell(const std::optional<long long>& seconds) {
    return seconds ? fromNarrow(localDateTimeText(*seconds)) : wxString();
}

/// Days from 1970-01-01 to the date `year`-`month`-`day` of the proleptic
/// Gregorian calendar (month 1 to 12).
long long daysFromEpoch(long long year, int month, int day) {
    // The year is counted from March, so a leap day falls at its end: January and February belong
    // to the year before. For 05.07.2025 the era is 5, yearOfEra 25 and dayOfYear 122 + 4 = 126,
    // which gives 730485 + 9125 + 6 - 0 + 126 - 719468 = 20274 days.
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so negative years are shifted by 399 first to round the era
    // down and keep yearOfEra within 0 to 399.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    return era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719468;
}

/// The PC's local time at `seconds` as the file says it: the date and time
/// with that moment's offset from UTC ("05.07.2025 14:00:00 UTC+02:00").
/// Each time carries its own offset: one taken in summer time has another
/// than one taken in winter, and a zone named once for the whole file would
/// be wrong for some of its rows.
std::string csvTime(const std::optional<long long>& seconds) {
    std::tm local{};
    // A missing time, or one that cannot be converted to local time, becomes an empty CSV cell.
    if (!seconds || !toLocalTime(static_cast<std::time_t>(*seconds), local))
        return {};
    // The local date and time read as if they were UTC, less the moment.
    const long long offset = daysFromEpoch(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) * 86400 +
                             local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec - *seconds;
    // The sign is taken off before the split into hours and minutes, so that neither part prints
    // its own minus: -12600 s is 210 minutes, written " UTC-03:30".
    const long long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[32];
    std::snprintf(zone, sizeof zone, " UTC%c%02lld:%02lld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return narrowToUtf8(localDateTimeText(*seconds)) + zone;
}

// Builds the texts that the list, the filter and the CSV share. A value the history lacks leaves
// its cell empty, and less() sorts the empty cells last.
std::vector<wxString> cellsOf(const ClockStateRow& row) {
    std::vector<wxString> cells(kStateColumns);
    cells[kStateGroup] = fromNarrow(row.group);
    cells[kStateUnit] = fromNarrow(row.name);
    cells[kStateAddress] = fromNarrow(row.ip);
    cells[kStateLastSet] = timeCell(row.health.lastSet);
    cells[kStateLastReading] = timeCell(row.health.lastReading);
    if (row.health.lastDifference)
        cells[kStateDifference] = wxString::Format(wxS("%lld"), *row.health.lastDifference);
    // A precise difference is shown only together with its bound; if either is missing the cell
    // stays empty.
    if (row.health.lastDifferenceMs && row.health.lastBoundMs)
        cells[kStatePreciseDifference] = wxString::Format(wxS("%lld "), *row.health.lastDifferenceMs) +
                                         u8("± ") + wxString::Format(wxS("%lld"), *row.health.lastBoundMs);
    if (row.health.driftPerDay) {
        cells[kStateDrift] = fromNarrow(driftText(*row.health.driftPerDay));
        cells[kStateDriftPpm] = fromNarrow(decimalText(driftPpm(*row.health.driftPerDay), 1));
        // The precision is optional in itself: without it the ppm cell holds the bare value.
        if (row.health.driftPrecision)
            cells[kStateDriftPpm] +=
                u8(" ± ") + fromNarrow(boundText(driftPpm(*row.health.driftPrecision), 1));
    }
    cells[kStateFlags] = fromNarrow(row.health.flagsText());
    return cells;
}

/// -1, 0 or 1 as `a` sorts before, with or after `b`; a missing value after every value.
template <typename T> int compareOptional(const std::optional<T>& a, const std::optional<T>& b) {
    // With one value missing, the side that has a value gets -1 or 1 so that it comes first; with
    // both missing the two are equal.
    if (!a || !b)
        return a ? -1 : b ? 1 : 0;
    return *a < *b ? -1 : *b < *a ? 1 : 0;
}

} // namespace

ClockStateData clockStateData(const NodeList& list, double driftAlarm, long long now) {
    // The history is read once; only what it kept for the plots stays with
    // the window, and a selection only copies one unit's events out of it.
    ClockStates states(list);
    // Asked for before read(), so that the events for the plots are kept while the history is
    // being read.
    states.keepSeries();
    states.read(dataFolder());
    std::vector<ClockHealth> health = states.health(driftAlarm, now);
    // std::function needs a copyable callable, so the lambda below holds the series through a
    // shared pointer: copies of seriesOf share one store, which lives as long as the last of them.
    auto kept = std::make_shared<const ClockSeriesKept>(states.takeSeries());
    ClockStateData data;
    data.rows.reserve(health.size());
    // Runs on across the groups, since health is one flat sequence in list order: with groups of 2
    // and 3 nodes, the second group starts at health[2]. The loops must visit the nodes in that
    // same order, or units would get each other's clocks.
    size_t unit = 0;
    for (const GroupParams& group : list)
        for (const NodeParams& node : group.nodes)
            data.rows.push_back({group.name, node.name, node.ip, std::move(health[unit++])});
    data.seriesOf = [kept](size_t row) { return kept->series(row); };
    return data;
}

ClockStateList::ClockStateList(wxWindow* parent)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxSize(1100, 360),
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES) {
    for (int column = 0; column < kStateColumns; ++column)
        AppendColumn(u8(kTitles[column]), numeric(column) ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT,
                     kWidths[column]);
}

// Keeps only the pointers, so both vectors must outlive the list's use of them, and show() must be
// called again whenever `shown` changes, to bring the item count into step.
void ClockStateList::show(const std::vector<std::vector<wxString>>* texts, const std::vector<size_t>* shown) {
    texts_ = texts;
    shown_ = shown;
    SetItemCount(static_cast<long>(shown->size()));
    // The rows may differ even when their count does not, as after a sort, so a repaint is asked
    // for explicitly.
    Refresh();
}

wxString ClockStateList::OnGetItemText(long item, long column) const {
    // Until the first show() there are no texts to read, and a position past the current rows has
    // none either; both give an empty cell.
    if (!shown_ || item < 0 || static_cast<size_t>(item) >= shown_->size() || column < 0 ||
        column >= kStateColumns)
        return wxString();
    // Two steps: the list position gives a row index, and that gives the texts. With shown_ = {4,
    // 1}, item 0 draws row 4.
    return (*texts_)[(*shown_)[static_cast<size_t>(item)]][static_cast<size_t>(column)];
}

ClockStateWindow::ClockStateWindow(wxWindow* parent, std::vector<ClockStateRow> rows,
                                   std::function<void(const ClockStateRow&)> showUnit, LogSink& log,
                                   ClockSeriesOf seriesOf)
    : wxDialog(parent, wxID_ANY, u8("Состояние часов"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX),
      rows_(std::move(rows)), showUnit_(std::move(showUnit)), log_(log), seriesOf_(std::move(seriesOf)) {
    texts_.reserve(rows_.size());
    searchText_.reserve(rows_.size());
    for (const ClockStateRow& row : rows_) {
        texts_.push_back(cellsOf(row));
        wxString all;
        // The line break after each cell keeps a filter from matching across the end of one cell
        // and the start of the next.
        for (const wxString& cell : texts_.back())
            all << cell << wxS('\n');
        searchText_.push_back(all.Lower());
    }
    // Starts as 0, 1, 2 and so on, which is list order, and stays so until a column header is
    // clicked.
    order_.resize(rows_.size());
    for (size_t i = 0; i < order_.size(); ++i)
        order_[i] = i;

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* filterRow = new wxBoxSizer(wxHORIZONTAL);
    filterRow->Add(new wxStaticText(this, wxID_ANY, u8("Фильтр:")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    filterEntry = new wxTextCtrl(this, wxID_ANY);
    filterEntry->SetHint(u8("группа, блок, адрес или флаг"));
    filterRow->Add(filterEntry, 1, wxALIGN_CENTER_VERTICAL);
    countLabel = new wxStaticText(this, wxID_ANY, wxEmptyString);
    filterRow->Add(countLabel, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 12);
    sizer->Add(filterRow, 0, wxEXPAND | wxALL, 10);

    list = new ClockStateList(this);
    sizer->Add(list, 3, wxEXPAND | wxLEFT | wxRIGHT, 10);
    plot = new ClockPlot(this);
    sizer->Add(plot, 2, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    saveButton = new wxButton(this, wxID_ANY, u8("Сохранить как CSV…"));
    closeButton = new wxButton(this, wxID_CLOSE, u8("Закрыть"));
    buttons->Add(saveButton, 0, wxRIGHT, 10);
    buttons->Add(closeButton, 0);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(sizer);
    // Makes Esc act as the close button.
    SetEscapeId(wxID_CLOSE);

    filterEntry->Bind(wxEVT_TEXT, &ClockStateWindow::onFilter, this);
    list->Bind(wxEVT_LIST_COL_CLICK, &ClockStateWindow::onColumnClick, this);
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &ClockStateWindow::onActivated, this);
    list->Bind(wxEVT_LIST_ITEM_SELECTED, &ClockStateWindow::onSelected, this);
    list->Bind(wxEVT_LIST_ITEM_DESELECTED, &ClockStateWindow::onDeselected, this);
    saveButton->Bind(wxEVT_BUTTON, &ClockStateWindow::onSave, this);
    closeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    // A dialog's default close handling does not delete it; this window deletes itself, so it has
    // to be created with new.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
    // Fills shown_ and the list for the first time, once all the controls it touches exist.
    applyFilter();
}

// The order for std::sort. Times and numbers are compared by their values rather than their cell
// texts, in which "10" would come before "9". It needs a valid sortColumn_, which sortBy sets
// before sorting.
bool ClockStateWindow::less(size_t a, size_t b) const {
    const ClockHealth& x = rows_[a].health;
    const ClockHealth& y = rows_[b].health;
    int order = 0;
    bool empty = false; // one of the two cells is empty
    switch (sortColumn_) {
    case kStateLastSet:
        order = compareOptional(x.lastSet, y.lastSet);
        empty = !x.lastSet || !y.lastSet;
        break;
    case kStateLastReading:
        order = compareOptional(x.lastReading, y.lastReading);
        empty = !x.lastReading || !y.lastReading;
        break;
    case kStateDifference:
        order = compareOptional(x.lastDifference, y.lastDifference);
        empty = !x.lastDifference || !y.lastDifference;
        break;
    case kStatePreciseDifference:
        // The bound after the ± plays no part in the order.
        order = compareOptional(x.lastDifferenceMs, y.lastDifferenceMs);
        empty = !x.lastDifferenceMs || !y.lastDifferenceMs;
        break;
    case kStateDrift:
    case kStateDriftPpm:
        // Both drift cells are made from driftPerDay, so one value orders either column.
        order = compareOptional(x.driftPerDay, y.driftPerDay);
        empty = !x.driftPerDay || !y.driftPerDay;
        break;
    default: {
        // Text, without regard to case.
        const wxString& s = texts_[a][static_cast<size_t>(sortColumn_)];
        const wxString& t = texts_[b][static_cast<size_t>(sortColumn_)];
        empty = s.empty() || t.empty();
        // With an empty cell on one side only, that side sorts after: s empty and t "A" give 1 - 0
        // = 1. Two empty cells give 0.
        order = empty ? (s.empty() ? 1 : 0) - (t.empty() ? 1 : 0) : s.CmpNoCase(t);
        break;
    }
    }
    // The row index settles ties, so two different rows never compare equal and the result is
    // fixed although std::sort is not stable. Otherwise the direction decides: 3 against 7 gives
    // order -1, which is true ascending and false descending, while an empty cell ignores the
    // direction.
    if (order == 0)
        return a < b; // list order among equals, whichever the direction
    // Empty cells stay at the end in both directions.
    return empty || ascending_ ? order < 0 : order > 0;
}

void ClockStateWindow::sortBy(int column, bool ascending) {
    sortColumn_ = column;
    ascending_ = ascending;
    // Sorts all rows, the filtered out ones included, so a later change of the filter needs no new
    // sort.
    std::sort(order_.begin(), order_.end(), [this](size_t a, size_t b) { return less(a, b); });
    list->ShowSortIndicator(column, ascending);
    applyFilter();
}

void ClockStateWindow::onColumnClick(wxListEvent& event) {
    const int column = event.GetColumn();
    // A click on the header beyond the last column comes with column -1.
    if (column < 0 || column >= kStateColumns)
        return;
    // A newly chosen column starts ascending; the current one flips. The first click is always
    // ascending, because sortColumn_ is still -1.
    sortBy(column, column == sortColumn_ ? !ascending_ : true);
}

void ClockStateWindow::onFilter(wxCommandEvent&) {
    applyFilter();
}

void ClockStateWindow::applyFilter() {
    // Lower case to match searchText_, and trimmed so that stray blanks around the word do not
    // hide every row.
    const wxString filter = filterEntry->GetValue().Strip(wxString::both).Lower();
    shown_.clear();
    // Walking order_ rather than rows_ carries the sort order over into shown_.
    for (const size_t row : order_)
        if (filter.empty() || searchText_[row].find(filter) != wxString::npos)
            shown_.push_back(row);
    // Comes before the selection is restored, because the item positions used there refer to the
    // new shown_.
    list->show(&texts_, &shown_);
    countLabel->SetLabel(wxString::Format(u8("Показано %zu из %zu"), shown_.size(), rows_.size()));

    // The selection stays on the unit plotted, wherever its row is now.
    selecting_ = true;
    // The control's selection belongs to a position, which may hold another unit by now, so it is
    // cleared first. While selecting_ is set, onSelected and onDeselected ignore the events these
    // changes cause; otherwise they would overwrite selected_.
    for (long item = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item >= 0;
         item = list->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        list->SetItemState(item, 0, wxLIST_STATE_SELECTED);
    // Finds the unit's new position: with selected_ = 4 and shown_ = {2, 4, 7} it is item 1.
    const auto at = selected_ ? std::find(shown_.begin(), shown_.end(), *selected_) : shown_.end();
    if (at != shown_.end()) {
        const long item = static_cast<long>(at - shown_.begin());
        list->SetItemState(item, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        list->EnsureVisible(item);
    } else if (selected_) {
        // The unit was filtered out: it is forgotten, not remembered for a wider filter later, and
        // the plot is emptied.
        selected_.reset();
        showPlot();
    }
    selecting_ = false;
    // The count label's text may have changed width, so the filter row is laid out anew.
    Layout();
}

void ClockStateWindow::onSelected(wxListEvent& event) {
    const long item = event.GetIndex();
    if (selecting_ || item < 0 || static_cast<size_t>(item) >= shown_.size())
        return;
    // Stored as a row index, which stays valid when the rows are reordered.
    selected_ = shown_[static_cast<size_t>(item)];
    showPlot();
}

void ClockStateWindow::onDeselected(wxListEvent&) {
    // If a row is still selected, the selection has only moved, and the plot must not be emptied.
    if (selecting_ || list->GetSelectedItemCount() > 0)
        return;
    selected_.reset();
    showPlot();
}

void ClockStateWindow::showPlot() {
    if (!selected_) {
        plot->show(noUnitPlot());
        return;
    }
    const ClockStateRow& row = rows_[*selected_];
    // Calling an empty std::function throws, so without seriesOf_ the plot gets an empty series.
    plot->show(
        clockPlotModel(row.name, row.ip, row.health, seriesOf_ ? seriesOf_(*selected_) : ClockSeries()));
}

void ClockStateWindow::onActivated(wxListEvent& event) {
    const long item = event.GetIndex();
    if (item < 0 || static_cast<size_t>(item) >= shown_.size() || !showUnit_)
        return;
    showUnit_(rows_[shown_[static_cast<size_t>(item)]]);
}

std::vector<std::vector<wxString>> ClockStateWindow::shownTexts() const {
    std::vector<std::vector<wxString>> out;
    out.reserve(shown_.size());
    for (const size_t row : shown_)
        out.push_back(texts_[row]);
    return out;
}

std::string ClockStateWindow::shownCsv() const {
    // The byte order mark lets spreadsheet programs recognise UTF-8, without which Cyrillic text
    // may be misread.
    std::string csv = "\xEF\xBB\xBF";
    for (int column = 0; column < kStateColumns; ++column) {
        const bool time = column == kStateLastSet || column == kStateLastReading;
        csv += std::string(column ? ";" : "") +
               csvField(std::string(kTitles[column]) + (time ? " (местное время)" : ""));
    }
    csv += "\r\n";
    for (const size_t row : shown_) {
        const ClockHealth& health = rows_[row].health;
        for (int column = 0; column < kStateColumns; ++column) {
            if (column)
                csv += ';';
            // True for the three cells copied from the node list; csvField is told so through its
            // second argument.
            const bool outside = column == kStateGroup || column == kStateUnit || column == kStateAddress;
            // The times with their offsets from UTC; every other cell as shown.
            const std::string cell = column == kStateLastSet ? csvTime(health.lastSet)
                                     : column == kStateLastReading
                                         ? csvTime(health.lastReading)
                                         : texts_[row][static_cast<size_t>(column)].utf8_string();
            csv += csvField(cell, outside);
        }
        csv += "\r\n";
    }
    return csv;
}

void ClockStateWindow::onSave(wxCommandEvent&) {
    wxFileDialog dialog(this, u8("Сохранить как CSV"), wxEmptyString,
                        u8("состояние-часов-") + todayText() + wxS(".csv"), u8("Таблица CSV (*.csv)|*.csv"),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return;
    const wxString path = dialog.GetPath();
    wxString reason;
    // On failure the reason is shown to the user and nothing is logged, so the log line below
    // appears only for a file that was written.
    if (!writeChosenFile(path, shownCsv(), reason)) {
        wxMessageBox(u8("Не удалось сохранить файл ") + path + wxS(":\n") + reason, u8("Внимание"),
                     wxOK | wxICON_WARNING | wxCENTRE, this);
        return;
    }
    log_.append(toNarrow(u8("Состояние часов сохранено в ") + path + wxS("\n")));
}
