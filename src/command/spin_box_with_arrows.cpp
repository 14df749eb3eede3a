/*
 * Builds an integer or decimal spin box with its own up and down buttons, and decides when
 * finishing an edit emits commitRequested. Two flags carry that decision. edited_ is set by typing
 * (textEdited) and by any step, arrow buttons included. by_return_ is set by an event filter on
 * Return or Enter. When the box finishes editing, both flags are read and cleared, editingFinished
 * is passed on, and commitRequested follows only if either flag was set. Values set by the program
 * use neither path, so they never ask for a write.
 */
#include "command/spin_box_with_arrows.h"

#include <QDoubleSpinBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace qwt {

namespace {
const char* const ARROW_STYLE =
    "QPushButton{background:#f5f7fa;color:#333;border:1px solid #dcdfe6;border-radius:2px;"
    "padding:0px;font-size:9px;}"
    "QPushButton:hover{background:#2d8cf0;color:white;border:1px solid #2d8cf0;}"
    "QPushButton:pressed{background:#1a6fd0;color:white;}";

// The box as the field uses it: a step is reported as an operator's change
// (a value set by the program is not).
template <typename Base>
class OperatorSpin : public Base {
public:
    explicit OperatorSpin(QWidget* parent) : Base(parent) {}

    std::function<void()> on_step;

    QLineEdit* line_edit() const { return Base::lineEdit(); }
    // Keyboard arrows, the wheel and stepUp or stepDown all land here, so every step is reported.
    // setValue does not pass through this override.
    void stepBy(int steps) override {
        Base::stepBy(steps);
        if (on_step) on_step();
    }
};

template <typename Base>
OperatorSpin<Base>* make_spin(QWidget* parent, std::function<void()> on_step, QLineEdit*& edit) {
    auto* s = new OperatorSpin<Base>(parent);
    s->on_step = std::move(on_step);
    edit = s->line_edit();
    return s;
}
}  // namespace

SpinBoxWithArrows::SpinBoxWithArrows(QWidget* parent, bool is_double) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, false);
    auto* hl = new QHBoxLayout(this);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(0);
    // Both the integer and decimal paths mark the same flag.
    auto stepped = [this] { edited_ = true; };
    if (is_double) {
        double_ = make_spin<QDoubleSpinBox>(this, stepped, edit_);
        spin = double_;
    } else {
        int_ = make_spin<QSpinBox>(this, stepped, edit_);
        spin = int_;
    }
    // The built-in buttons are hidden; the column built below replaces them.
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    hl->addWidget(spin);

    auto* col = new QVBoxLayout();
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    btn_up = new QPushButton(QStringLiteral("▲"), this);
    btn_down = new QPushButton(QStringLiteral("▼"), this);
    for (QPushButton* b : {btn_up, btn_down}) {
        b->setFixedSize(18, 14);
        b->setStyleSheet(QString::fromUtf8(ARROW_STYLE));
        // The arrows never take focus. Clicking one therefore keeps the box focused and does not
        // finish its edit.
        b->setFocusPolicy(Qt::NoFocus);
        col->addWidget(b);
    }
    hl->addLayout(col);
    // stepUp and stepDown go through stepBy, which marks the field as edited.
    connect(btn_up, &QPushButton::clicked, spin, &QAbstractSpinBox::stepUp);
    connect(btn_down, &QPushButton::clicked, spin, &QAbstractSpinBox::stepDown);
    connect(spin, &QAbstractSpinBox::editingFinished, this, &SpinBoxWithArrows::_on_editing_finished);
    connect(edit_, &QLineEdit::textEdited, this, [this] { edited_ = true; });
    // The filter only watches key presses and never swallows them.
    spin->installEventFilter(this);
    setFocusProxy(spin);
}

SpinBoxWithArrows::~SpinBoxWithArrows() {
    // The box goes after this body; losing the focus then finishes its edit,
    // which must not be passed on from a half-destroyed field.
    spin->removeEventFilter(this);
    QObject::disconnect(spin, nullptr, this, nullptr);
    QObject::disconnect(edit_, nullptr, this, nullptr);
}

double SpinBoxWithArrows::value() const { return double_ ? double_->value() : int_->value(); }

// The integer box cuts toward zero: 2.9 sets 2 and -2.9 sets -2.
void SpinBoxWithArrows::setValue(double v) {
    if (double_)
        double_->setValue(v);
    else
        int_->setValue(static_cast<int>(v));
}

void SpinBoxWithArrows::discard_edit() { edited_ = false; }

bool SpinBoxWithArrows::eventFilter(QObject* watched, QEvent* event) {
    if (watched == spin) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) by_return_ = true;
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SpinBoxWithArrows::_on_editing_finished() {
    // Both flags are cleared before the signals are emitted. A second editingFinished, such as
    // focus loss after Return, then asks for nothing unless a new edit happened.
    const bool by_return = std::exchange(by_return_, false);
    const bool edited = std::exchange(edited_, false);
    Q_EMIT editingFinished();
    if (by_return || edited) Q_EMIT commitRequested();
}

}  // namespace qwt
