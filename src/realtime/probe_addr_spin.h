// Address box of a probe cell: an emptied box means 0, no address.
#pragma once
#include <QSpinBox>

namespace qwt {

class ProbeAddrSpin : public QSpinBox {
    Q_OBJECT
public:
    explicit ProbeAddrSpin(QWidget* parent = nullptr);
    QValidator::State validate(QString& input, int& pos) const override;

protected:
    int valueFromText(const QString& text) const override;
    // A wheel turn while the box has no focus passes on (the cell swallows
    // it): a stray turn down to 0 would clear the probe's recorded data.
    void wheelEvent(QWheelEvent* ev) override;
};

}  // namespace qwt
