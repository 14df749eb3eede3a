/*
 * Presents a RecordView as a three-column table (time, value, alarm text) that reads each cell
 * from the records on demand rather than copying them. rows_ is the row count the attached view
 * has been told about, and it can lag records_->size(). show_records and records_cleared reset it,
 * catch_up inserts the rows appended since, and hide_records drops it to zero. record_added only
 * marks a dropped oldest record in shifted_ and defers to catch_up when the table is out of sight,
 * so a later catch_up is needed before the view sees those rows.
 */
#include "realtime/record_table_model.h"

#include "core/lang.h"
#include "core/units_format.h"
#include "realtime/probe_cell.h"

namespace qwt {

RecordTableModel::RecordTableModel(const RecordView* records, std::function<int()> decimals,
                                   QObject* parent)
    : QAbstractTableModel(parent), records_(records), decimals_(std::move(decimals)) {}

int RecordTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int RecordTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
    // Checking both rows_ and the record count keeps a row the view still believes in from reading
    // past records that shrank before the view was told.
    if (!index.isValid() || index.row() >= rows_ || std::size_t(index.row()) >= records_->size()) return {};
    const ProbeRecord& r = (*records_)[std::size_t(index.row())];
    if (role == Qt::TextAlignmentRole) {
        if (index.column() == 0) return {};
        return int(Qt::AlignCenter);
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case 0:
        return fmt_time_ms(r.ts);
    case 1:
        // decimals_ is asked on each paint, so a format change needs only refresh_values to
        // repaint column 1.
        return fmt_fixed(r.value, decimals_());
    case 2:
        if (r.alert == 1) return qwt::tr(QStringLiteral("下限"));
        if (r.alert == 2) return qwt::tr(QStringLiteral("上限"));
        if (r.alert == 0) return qwt::tr(QStringLiteral("正常"));
        return QString();
    default:
        return {};
    }
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size())
        return headers_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RecordTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void RecordTableModel::set_headers(const QStringList& headers) {
    headers_ = headers;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 2);
}

void RecordTableModel::show_records() {
    beginResetModel();
    showing_ = true;
    rows_ = int(records_->size());
    shifted_ = false;
    endResetModel();
}

void RecordTableModel::hide_records() {
    // Already hidden with no rows: no reset, so repeated calls cost nothing.
    if (!showing_ && rows_ == 0) return;
    beginResetModel();
    showing_ = false;
    rows_ = 0;
    endResetModel();
}

void RecordTableModel::records_cleared() {
    beginResetModel();
    rows_ = 0;
    shifted_ = false;
    endResetModel();
}

void RecordTableModel::record_added(bool dropped, bool in_sight) {
    if (!showing_) return;
    // Drops accumulate until the next catch_up, so several records added out of sight still lead
    // to one full repaint.
    shifted_ = shifted_ || dropped;
    if (in_sight) catch_up();
}

void RecordTableModel::catch_up() {
    if (!showing_) return;
    const int want = int(records_->size());
    if (want > rows_) {
        beginInsertRows(QModelIndex(), rows_, want - 1);
        rows_ = want;
        endInsertRows();
    }
    // At the cap every row moved up by one: the rows stay, their texts
    // change. Removing the top row would move all 50000 sections of the
    // view's header with every reading.
    if (shifted_ && rows_ > 0) Q_EMIT dataChanged(index(0, 0), index(rows_ - 1, 2), {Qt::DisplayRole});
    shifted_ = false;
}

void RecordTableModel::refresh_values() {
    if (rows_ > 0) Q_EMIT dataChanged(index(0, 1), index(rows_ - 1, 1), {Qt::DisplayRole});
}

}  // namespace qwt
