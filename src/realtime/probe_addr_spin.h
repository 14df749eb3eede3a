// Address box of a probe cell: an emptied box means 0, no address.
#pragma once
#include <QSpinBox>

namespace qwt {

class ProbeAddrSpin : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;
    QValidator::State validate(QString& input, int& pos) const override;

protected:
    int valueFromText(const QString& text) const override;
};

}  // namespace qwt
