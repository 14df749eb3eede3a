// Under Fusion with the application style sheet, a spin box that keeps its
// up and down buttons draws them without arrows; this proxy style draws the
// arrows again.
#pragma once
#include <QProxyStyle>

class QAbstractSpinBox;

namespace qwt {

class SpinArrowStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // With the style sheet on the box, the sheet draws the buttons itself
    // and asks this style only for the arrows in them.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

// Gives `spin` its own arrow style.
void fix_spinbox(QAbstractSpinBox* spin);

}  // namespace qwt
