// Under Fusion with the application style sheet, combo boxes lose their
// drop-down arrow; this proxy style draws it again.
#pragma once
#include <QProxyStyle>

class QComboBox;

namespace qwt {

class ComboArrowStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    // With a style sheet on the box, the sheet draws the combo box itself
    // and asks this style only for the arrow primitive: same triangle there.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

// Gives `combo` its own arrow style and a fixed light palette.
void fix_combobox(QComboBox* combo);

}  // namespace qwt
