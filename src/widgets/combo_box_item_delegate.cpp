/*
 * Paints each drop-down item of a combo box as a flat fill with left-aligned, vertically centred
 * display text: blue with white text when selected, light blue when hovered, otherwise white with
 * dark grey text; install() parents a new delegate to the combo and sets it on the combo box.
 */
#include "widgets/combo_box_item_delegate.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>

namespace qwt {

void ComboBoxItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QColor bg(Qt::white), fg(0x33, 0x33, 0x33);
    if (option.state & QStyle::State_Selected) {
        bg = QColor(0x2d, 0x8c, 0xf0);
        fg = Qt::white;
    } else if (option.state & QStyle::State_MouseOver) {
        bg = QColor(0xe8, 0xf0, 0xfe);
    }
    painter->save();
    painter->fillRect(option.rect, bg);
    painter->setPen(fg);
    painter->setFont(option.font);
    const QRect text_rect = option.rect.adjusted(8, 0, -2, 0);  // 8 px right, 10 px narrower
    painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

void ComboBoxItemDelegate::install(QComboBox* combo) {
    combo->setItemDelegate(new ComboBoxItemDelegate(combo));
    // Without mouse tracking the list view gets no mouse moves while no button is held, so
    // State_MouseOver would never reach paint().
    combo->view()->setMouseTracking(true);
}

}  // namespace qwt
