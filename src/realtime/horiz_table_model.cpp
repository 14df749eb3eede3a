/*
 * Serves the all-probes table directly from a HorizHistory instead of storing cell items. The row
 * and column counts are cached in rows_ and cols_. Each cell is looked up when asked for: the view
 * row goes through index_of_row and the column through ids_. rebuild and clear reset the whole
 * model, batch_added reports one new top row (and, on overflow, one removed bottom row) so
 * attached views update in place, and refresh_values only asks for the display text again. The
 * cached counts match the history only as long as these calls follow each history change.
 */
#include "realtime/horiz_table_model.h"

#include "core/horiz_history.h"
#include "core/units_format.h"

#include <QBrush>
#include <QColor>

namespace qwt {

namespace {
// Background of view row 0, which shows the newest batch; every other row is white.
const QColor NEWEST_ROW(0xe6, 0xf2, 0xff);
}

HorizTableModel::HorizTableModel(const HorizHistory* history, std::function<int()> decimals, QObject* parent)
    : QAbstractTableModel(parent), history_(history), decimals_(std::move(decimals)) {}

int HorizTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int HorizTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant HorizTableModel::data(const QModelIndex& index, int role) const {
    // Indexes beyond the cached counts get an empty QVariant, even if the history has grown
    // meanwhile.
    if (!index.isValid() || index.row() >= rows_ || index.column() >= cols_) return {};
    switch (role) {
    case Qt::DisplayRole: {
        // Columns at or past ids_.size() are filler added by horiz_col_count: they show empty text
        // but still take the highlight and alignment.
        if (index.column() >= ids_.size()) return QString();
        const auto v = history_->value(ids_[index.column()], history_->index_of_row(index.row()));
        // An absent value (empty optional) shows blank. decimals_ is called on every request, so a
        // changed precision needs only refresh_values, not a reset.
        return v ? fmt_fixed(*v, decimals_()) : QString();
    }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        return QBrush(index.row() == 0 ? NEWEST_ROW : QColor(Qt::white));
    default:
        return {};
    }
}

QVariant HorizTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only display text has headers; negative sections get an empty QVariant.
    if (role != Qt::DisplayRole || section < 0) return {};
    if (orientation == Qt::Horizontal) {
        if (section >= cols_) return {};
        return section < ids_.size() ? horiz_col_header(ids_[section]) : QString();
    }
    if (section >= rows_) return {};
    // Row headers are the batch times, mapped through the same index_of_row as the cells so header
    // and values stay on one batch.
    return fmt_time_ms(history_->time_at(history_->index_of_row(section)));
}

Qt::ItemFlags HorizTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Columns come from horiz_col_count of the id count, so there may be more columns than ids.
void HorizTableModel::rebuild(const QVector<int>& col_ids) {
    beginResetModel();
    ids_ = col_ids;
    rows_ = history_->rows();
    cols_ = horiz_col_count(col_ids.size());
    endResetModel();
}

void HorizTableModel::clear() {
    beginResetModel();
    ids_.clear();
    rows_ = 0;
    cols_ = 0;
    endResetModel();
}

// Removal comes before insertion. For example, with rows_ 100 and dropped set, row 99 goes first
// (99 rows), then a new row 0 makes 100 again. Without dropped, rows_ only grows by one.
void HorizTableModel::batch_added(bool dropped) {
    if (dropped && rows_ > 0) {
        beginRemoveRows(QModelIndex(), rows_ - 1, rows_ - 1);
        --rows_;
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), 0, 0);
    ++rows_;
    endInsertRows();
    // The former newest row loses its highlight.
    if (rows_ > 1 && cols_ > 0) Q_EMIT dataChanged(index(1, 0), index(1, cols_ - 1), {Qt::BackgroundRole});
}

// Only DisplayRole is signalled over the whole table; alignment and background are left alone.
void HorizTableModel::refresh_values() {
    if (rows_ > 0 && cols_ > 0)
        Q_EMIT dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1), {Qt::DisplayRole});
}

}  // namespace qwt
