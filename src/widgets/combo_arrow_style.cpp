#include "widgets/combo_arrow_style.h"

#include <QComboBox>
#include <QPainter>
#include <QPolygon>
#include <QStyleOptionComplex>
#include <QStyledItemDelegate>

namespace qwt {

namespace {

void draw_arrow(QPainter* painter, const QPoint& c) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QColor ink(QStringLiteral("#333333"));
    painter->setPen(ink);
    painter->setBrush(ink);
    painter->drawPolygon(QPolygon({QPoint(c.x() - 4, c.y() - 2), QPoint(c.x() + 4, c.y() - 2),
                                   QPoint(c.x(), c.y() + 3)}));
    painter->restore();
}

}  // namespace

void ComboArrowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
    if (element == PE_IndicatorArrowDown && painter && option &&
        qobject_cast<const QComboBox*>(widget)) {
        draw_arrow(painter, option->rect.center());
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ComboArrowStyle::drawComplexControl(ComplexControl control,
                                         const QStyleOptionComplex* option, QPainter* painter,
                                         const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control != CC_ComboBox || !painter) return;
    const QRect r = subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
    draw_arrow(painter, r.center());
}

void fix_combobox(QComboBox* combo) {
    if (!combo) return;
    // No base given: the proxy draws over whatever the application style is.
    // Owned by the combo box so that it lives exactly as long as its user.
    auto* style = new ComboArrowStyle();
    style->setParent(combo);
    combo->setStyle(style);
    combo->setAttribute(Qt::WA_StyledBackground, false);
    QPalette pal = combo->palette();
    pal.setColor(QPalette::Button, QColor(QStringLiteral("#ffffff")));
    pal.setColor(QPalette::ButtonText, QColor(QStringLiteral("#333333")));
    pal.setColor(QPalette::Base, QColor(QStringLiteral("#ffffff")));
    pal.setColor(QPalette::Text, QColor(QStringLiteral("#333333")));
    pal.setColor(QPalette::Window, QColor(QStringLiteral("#ffffff")));
    pal.setColor(QPalette::HighlightedText, QColor(QStringLiteral("#ffffff")));
    pal.setColor(QPalette::Highlight, QColor(QStringLiteral("#2d8cf0")));
    // Disabled (the port box while connected) must look it.
    const QColor grey(QStringLiteral("#999999"));
    const QColor pale(QStringLiteral("#f0f0f0"));
    pal.setColor(QPalette::Disabled, QPalette::Text, grey);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, grey);
    pal.setColor(QPalette::Disabled, QPalette::Button, pale);
    pal.setColor(QPalette::Disabled, QPalette::Base, pale);
    pal.setColor(QPalette::Disabled, QPalette::Window, pale);
    combo->setPalette(pal);
    combo->setAutoFillBackground(true);
    combo->setStyleSheet(QStringLiteral("QComboBox:disabled{background:#f0f0f0;color:#999;}"));
    // The Fusion pop-up draws its items as menu entries, which the style
    // sheet's item rules (selected, hover) never reach: white on white. A
    // styled delegate lets them apply.
    combo->setItemDelegate(new QStyledItemDelegate(combo));
}

}  // namespace qwt
