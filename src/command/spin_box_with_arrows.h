// A spin box with a column of two small arrow buttons on its right instead
// of the built-in ones, which are hard to hit on the console's rows. The
// sections use `spin` (a QSpinBox or QDoubleSpinBox) for everything else.
//
// The field also decides when finishing an edit asks for a write
// (commitRequested): Return or Enter always, leaving the field only when the
// operator changed its text since it was last filled (typed, stepped,
// pasted).
#pragma once
#include <QWidget>

class QAbstractSpinBox;
class QDoubleSpinBox;
class QLineEdit;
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

    // The operator changed the text since the field was last filled or
    // finished.
    bool edited() const { return edited_; }
    // Drops an operator's change without asking for a write (after a refused
    // password, say): leaving the field then sends nothing.
    void discard_edit();

Q_SIGNALS:
    void editingFinished();
    // Finishing the edit asks for the value to be written.
    void commitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _on_editing_finished();

    QSpinBox* int_ = nullptr;
    QDoubleSpinBox* double_ = nullptr;
    QLineEdit* edit_ = nullptr;
    bool edited_ = false;
    bool by_return_ = false;
};

}  // namespace qwt
