// Paints the items of the console's drop-down lists: the selected item blue
// with white text, the hovered one light blue, the others white.
#pragma once
#include <QStyledItemDelegate>

class QComboBox;

namespace qwt {

class ComboBoxItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Installs a delegate on the list of `combo` with mouse tracking on.
    static void install(QComboBox* combo);
};

}  // namespace qwt
