// A spin box with a column of two small arrow buttons on its right instead
// of the built-in ones, which are hard to hit on the console's rows. The
// sections use `spin` (a QSpinBox or QDoubleSpinBox) for everything else.
//
// The field also decides when finishing an edit asks for a write
// (commitRequested): Return or Enter always, leaving the field only when the
// operator changed its text since it was last filled (typed, stepped,
// pasted). Text the box cannot take (out of range, not a number) stays
// visible with a red mark while typing; finishing with it asks for nothing,
// puts the field back to its value and says why at the field.
#pragma once
#include <QValidator>
#include <QWidget>

#include <functional>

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
    // The red mark of refused input is shown.
    bool refused() const { return refused_; }
    // "范围：min ~ max" in the current language, with the field's decimals;
    // the field's tooltip.
    QString range_text() const;
    // What the tooltip says: the range, after refused input also why.
    QString tip_text() const;

Q_SIGNALS:
    void editingFinished();
    // Finishing the edit asks for the value to be written.
    void commitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _on_text_edited();
    void _on_editing_finished();
    void _judge_at_finish();
    // Shows or clears the red mark; `final`: the edit was finished with the
    // refused text, which the tooltip then says at the field.
    void _mark(bool refused, bool final = false);
    bool _text_acceptable(bool allow_unfinished) const;

    QSpinBox* int_ = nullptr;
    QDoubleSpinBox* double_ = nullptr;
    QLineEdit* edit_ = nullptr;
    std::function<QValidator::State()> strict_state_;
    bool edited_ = false;
    bool by_return_ = false;
    // Whether the text could be taken when the edit was being finished
    // (judged before the box puts a refused text back).
    bool acceptable_at_finish_ = true;
    QString refused_text_;
    bool refused_ = false;
    bool refusal_final_ = false;
};

}  // namespace qwt
