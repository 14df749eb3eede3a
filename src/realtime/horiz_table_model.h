// The all-probes table read straight from the panel's history: one row per
// recorded batch, newest first, one column per shown cell and empty filler
// columns up to HORIZ_MIN_COLS. Nothing is copied per cell, so a long
// history costs no widget items and a batch adds one row, not a rebuild.
#pragma once
#include <QAbstractTableModel>
#include <QVector>
#include <functional>

namespace qwt {

class HorizHistory;

class HorizTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    HorizTableModel(const HorizHistory* history, std::function<int()> decimals, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Whole table anew for these cells (columns, headers, rows).
    void rebuild(const QVector<int>& col_ids);
    // No rows and no columns.
    void clear();
    // The history gained a newest batch (and lost its oldest when `dropped`).
    void batch_added(bool dropped);
    // The number format changed: every shown value again.
    void refresh_values();

private:
    const HorizHistory* history_;
    std::function<int()> decimals_;
    QVector<int> ids_;
    int rows_ = 0;
    int cols_ = 0;
};

}  // namespace qwt
