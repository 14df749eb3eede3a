#include "widgets/spin_arrow_style.h"

#include <QAbstractSpinBox>
#include <QPainter>
#include <QPolygon>
#include <QStyleOption>

namespace qwt {

namespace {

// A small filled triangle pointing up or down, centred on c; grey while the
// step is not possible.
void draw_arrow(QPainter* painter, const QPoint& c, bool up, bool enabled) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QColor ink(enabled ? QStringLiteral("#333333") : QStringLiteral("#bbbbbb"));
    painter->setPen(ink);
    painter->setBrush(ink);
    const int t = up ? -1 : 1;
    painter->drawPolygon(QPolygon({QPoint(c.x() - 3, c.y() - t * 1), QPoint(c.x() + 3, c.y() - t * 1),
                                   QPoint(c.x(), c.y() + t * 2)}));
    painter->restore();
}

}  // namespace

void SpinArrowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    const bool up = element == PE_IndicatorSpinUp || element == PE_IndicatorSpinPlus;
    const bool down = element == PE_IndicatorSpinDown || element == PE_IndicatorSpinMinus;
    if ((up || down) && painter && option && qobject_cast<const QAbstractSpinBox*>(widget)) {
        draw_arrow(painter, option->rect.center(), up, option->state & State_Enabled);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void fix_spinbox(QAbstractSpinBox* spin) {
    if (!spin) return;
    // Owned by the box, as the combo boxes' arrow style.
    auto* style = new SpinArrowStyle();
    style->setParent(spin);
    spin->setStyle(style);
}

}  // namespace qwt
