// A spin box with a column of two small arrow buttons on its right instead
// of the built-in ones, which are hard to hit on the console's rows. The
// sections use `spin` (a QSpinBox or QDoubleSpinBox) for everything else.
#pragma once
#include <QWidget>

class QAbstractSpinBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

namespace qwt {

class SpinBoxWithArrows : public QWidget {
    Q_OBJECT
public:
    SpinBoxWithArrows(QWidget* parent, bool is_double);
    ~SpinBoxWithArrows() override;

    QAbstractSpinBox* spin = nullptr;
    QPushButton* btn_up = nullptr;
    QPushButton* btn_down = nullptr;

    bool is_double() const { return double_ != nullptr; }
    QSpinBox* int_spin() const { return int_; }            // null for a decimal box
    QDoubleSpinBox* double_spin() const { return double_; }  // null for an integer box

    // The value of either kind, as a real.
    double value() const;
    void setValue(double v);

Q_SIGNALS:
    void editingFinished();

private:
    QSpinBox* int_ = nullptr;
    QDoubleSpinBox* double_ = nullptr;
};

}  // namespace qwt
