#include "realtime/probe_addr_spin.h"

namespace qwt {

QValidator::State ProbeAddrSpin::validate(QString& input, int& pos) const {
    if (input.trimmed().isEmpty()) return QValidator::Acceptable;
    return QSpinBox::validate(input, pos);
}

int ProbeAddrSpin::valueFromText(const QString& text) const {
    if (text.trimmed().isEmpty()) return minimum();
    return QSpinBox::valueFromText(text);
}

}  // namespace qwt
