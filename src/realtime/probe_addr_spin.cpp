/*
 * A spin box whose blank text counts as its minimum and which passes wheel turns on to its parent
 * until it has focus.
 */
#include "realtime/probe_addr_spin.h"

#include <QWheelEvent>

namespace qwt {

ProbeAddrSpin::ProbeAddrSpin(QWidget* parent) : QSpinBox(parent) {
    // Focus by click or Tab only, never by the wheel.
    setFocusPolicy(Qt::StrongFocus);
}

void ProbeAddrSpin::wheelEvent(QWheelEvent* ev) {
    if (!hasFocus()) {
        ev->ignore();
        return;
    }
    QSpinBox::wheelEvent(ev);
}

QValidator::State ProbeAddrSpin::validate(QString& input, int& pos) const {
    // Blank text is accepted so the box can be emptied; valueFromText then reads it as the
    // minimum, 0 in the probe cell.
    if (input.trimmed().isEmpty()) return QValidator::Acceptable;
    return QSpinBox::validate(input, pos);
}

int ProbeAddrSpin::valueFromText(const QString& text) const {
    if (text.trimmed().isEmpty()) return minimum();
    return QSpinBox::valueFromText(text);
}

}  // namespace qwt
