// A probe cell's table read straight from its records: time, value and
// alarm per row, oldest first. It shows rows only while the cell's table
// view is up; switching to that view is one reset instead of building
// 50000 rows of items, and clearing costs nothing per row.
#pragma once
#include <QAbstractTableModel>
#include <QStringList>
#include <functional>

namespace qwt {

class RecordView;

class RecordTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    RecordTableModel(const RecordView* records, std::function<int()> decimals,
                     QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void set_headers(const QStringList& headers);
    // All records as rows (the table view is shown).
    void show_records();
    // No rows (the table view is left, or the records were cleared).
    void hide_records();
    bool showing() const { return showing_; }
    // The records were emptied; a shown table stays shown.
    void records_cleared();
    // One record was appended, and the oldest dropped when `dropped`. A
    // table out of sight (`in_sight` false) hears of it with catch_up.
    void record_added(bool dropped, bool in_sight = true);
    // Rows for the records appended since the view last heard of them.
    void catch_up();
    // The number format changed.
    void refresh_values();

private:
    const RecordView* records_;
    std::function<int()> decimals_;
    QStringList headers_;
    bool showing_ = false;
    int rows_ = 0;
    bool shifted_ = false;  // records dropped from the top since the view last heard
};

}  // namespace qwt
