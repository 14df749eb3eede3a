// History behind the all-probes panel: the time stamps of recorded batches
// and, per cell, the values aligned with them; plus the column arithmetic
// that the table and the plot share so that their positions line up.
#pragma once
#include "core/y_axis.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <deque>
#include <map>
#include <optional>

namespace qwt {

// The table has at least this many columns and the plot as many positions.
constexpr int HORIZ_MIN_COLS = 15;
// Oldest batches beyond this are dropped, as each cell drops its oldest
// records: a shift-long run keeps a bounded memory and a usable table.
constexpr int HORIZ_MAX_ROWS = 50000;

// A cell with an address above 0.
struct ActiveCell {
    int idx;
    int addr;
};

// Table columns (and plot positions) for n active cells.
int horiz_col_count(int active);
// X span of the plot for n active cells: one unit per position.
Range horiz_x_range(int active);
// Column header of a cell: its number and "号" in the current language.
QString horiz_col_header(int idx);

class HorizHistory {
public:
    explicit HorizHistory(int max_rows = HORIZ_MAX_ROWS);

    int rows() const { return int(times_.size()); }
    // j counts from the oldest stored batch.
    double time_at(int j) const { return times_[std::size_t(j)]; }
    std::optional<double> value(int idx, int j) const;
    // Table row r shows the batch r places before the newest.
    int index_of_row(int r) const { return rows() - 1 - r; }

    // Records one batch for the active cells (values looked up by address,
    // none when absent). Returns true when the oldest batch had to go.
    bool append(const QVector<ActiveCell>& active, const QHash<int, double>& by_addr, double ts);

    // The cell indices whose columns are shown; true when they changed.
    bool sync_cols(const QVector<int>& ids);
    const QVector<int>& col_ids() const { return col_ids_; }

    // The newest batch across the given cells, position k (from 1) holding
    // the k-th cell's value, NaN where it has none. Empty without history.
    QVector<double> profile(const QVector<int>& ids) const;

    void clear();

private:
    int max_rows_;
    std::deque<double> times_;
    // NaN marks a batch without a value for that cell; a cell that stopped
    // being active has a shorter list.
    std::map<int, std::deque<double>> vals_;
    QVector<int> col_ids_;
};

}  // namespace qwt
