#include "widgets/spin_box_with_arrows.h"

#include "core/lang.h"
#include "core/register_codec.h"

#include <QDoubleSpinBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <utility>

namespace qwt {

namespace {
const char* const ARROW_STYLE =
    "QPushButton{background:#f5f7fa;color:#333;border:1px solid #dcdfe6;border-radius:2px;"
    "padding:0px;font-size:9px;}"
    "QPushButton:hover{background:#2d8cf0;color:white;border:1px solid #2d8cf0;}"
    "QPushButton:pressed{background:#1a6fd0;color:white;}";

const char* const REFUSED_STYLE =
    "QSpinBox,QDoubleSpinBox{border:1px solid #ed4014;background:#fff1f0;}";

// The box as the field uses it: text the box cannot take is kept in view
// instead of being swallowed keystroke by keystroke, and a step is reported
// as an operator's change (a value set by the program is not).
template <typename Base>
class OperatorSpin : public Base {
public:
    explicit OperatorSpin(QWidget* parent) : Base(parent) {}

    std::function<void()> on_step;

    QLineEdit* line_edit() const { return Base::lineEdit(); }
    // What the plain box makes of its current text.
    QValidator::State strict_state() const {
        QString text = Base::text();
        int pos = 0;
        return Base::validate(text, pos);
    }
    QValidator::State validate(QString& text, int& pos) const override {
        const QValidator::State s = Base::validate(text, pos);
        return s == QValidator::Invalid ? QValidator::Intermediate : s;
    }
    void stepBy(int steps) override {
        Base::stepBy(steps);
        if (on_step) on_step();
    }

protected:
    // The wheel over a field the operator is not editing scrolls the page
    // instead of stepping a value that leaving the field would then write.
    void wheelEvent(QWheelEvent* event) override {
        if (!Base::hasFocus()) {
            event->ignore();
            return;
        }
        Base::wheelEvent(event);
    }
};

template <typename Base>
OperatorSpin<Base>* make_spin(QWidget* parent, std::function<void()> on_step,
                              std::function<QValidator::State()>& strict, QLineEdit*& edit) {
    auto* s = new OperatorSpin<Base>(parent);
    s->on_step = std::move(on_step);
    strict = [s] { return s->strict_state(); };
    edit = s->line_edit();
    return s;
}
}  // namespace

SpinBoxWithArrows::SpinBoxWithArrows(QWidget* parent, bool is_double) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, false);
    auto* hl = new QHBoxLayout(this);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(0);
    auto stepped = [this] {
        edited_ = true;
        if (refused_) _mark(false);
    };
    if (is_double) {
        double_ = make_spin<QDoubleSpinBox>(this, stepped, strict_state_, edit_);
        spin = double_;
    } else {
        int_ = make_spin<QSpinBox>(this, stepped, strict_state_, edit_);
        spin = int_;
    }
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Not focused by the wheel either (see wheelEvent).
    spin->setFocusPolicy(Qt::StrongFocus);
    // The value changes when an edit is finished, not with every keystroke:
    // the digits on the way to a number are no values of their own.
    spin->setKeyboardTracking(false);
    hl->addWidget(spin);

    auto* col = new QVBoxLayout();
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    btn_up = new QPushButton(QStringLiteral("▲"), this);
    btn_down = new QPushButton(QStringLiteral("▼"), this);
    for (QPushButton* b : {btn_up, btn_down}) {
        b->setFixedSize(18, 14);
        b->setStyleSheet(QString::fromUtf8(ARROW_STYLE));
        b->setFocusPolicy(Qt::NoFocus);
        col->addWidget(b);
    }
    hl->addLayout(col);
    connect(btn_up, &QPushButton::clicked, spin, &QAbstractSpinBox::stepUp);
    connect(btn_down, &QPushButton::clicked, spin, &QAbstractSpinBox::stepDown);
    connect(spin, &QAbstractSpinBox::editingFinished, this, &SpinBoxWithArrows::_on_editing_finished);
    connect(edit_, &QLineEdit::textEdited, this, &SpinBoxWithArrows::_on_text_edited);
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

void SpinBoxWithArrows::setValue(double v) {
    if (double_)
        double_->setValue(v);
    else
        int_->setValue(static_cast<int>(v));
}

void SpinBoxWithArrows::discard_edit() { edited_ = false; }

QString SpinBoxWithArrows::range_text() const {
    const int dec = double_ ? double_->decimals() : 0;
    const double lo = double_ ? double_->minimum() : int_->minimum();
    const double hi = double_ ? double_->maximum() : int_->maximum();
    return qwt::tr(QStringLiteral("范围：{min} ~ {max}"))
        .replace(QStringLiteral("{min}"), fmt_display(lo, 1, {}, dec))
        .replace(QStringLiteral("{max}"), fmt_display(hi, 1, {}, dec));
}

QString SpinBoxWithArrows::tip_text() const {
    if (!refused_) return range_text();
    const QString why = refusal_final_ ? QStringLiteral("输入无效，未写入：{text}") : QStringLiteral("输入无效：{text}");
    return qwt::tr(why).replace(QStringLiteral("{text}"), refused_text_) + QLatin1Char('\n') + range_text();
}

bool SpinBoxWithArrows::_text_acceptable(bool allow_unfinished) const {
    const QValidator::State s = strict_state_();
    return s == QValidator::Acceptable || (allow_unfinished && s == QValidator::Intermediate);
}

bool SpinBoxWithArrows::eventFilter(QObject* watched, QEvent* event) {
    if (watched == spin) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                by_return_ = true;
                _judge_at_finish();
            }
            break;
        }
        case QEvent::FocusOut:
            _judge_at_finish();
            break;
        case QEvent::ToolTip:
            spin->setToolTip(tip_text());
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SpinBoxWithArrows::_judge_at_finish() {
    // The box puts refused text back while it finishes the edit: judged before.
    acceptable_at_finish_ = _text_acceptable(false);
    if (!acceptable_at_finish_) refused_text_ = edit_->text();
}

void SpinBoxWithArrows::_on_text_edited() {
    edited_ = true;
    // Marked at once when no further typing can make it a value of the box.
    if (!_text_acceptable(true)) {
        refused_text_ = edit_->text();
        _mark(true);
    } else if (refused_) {
        _mark(false);
    }
}

void SpinBoxWithArrows::_on_editing_finished() {
    const bool by_return = std::exchange(by_return_, false);
    const bool edited = std::exchange(edited_, false);
    const bool acceptable = std::exchange(acceptable_at_finish_, true);
    Q_EMIT editingFinished();
    if (!acceptable) {
        // The box has gone back to its value; nothing the operator did not
        // type is written.
        _mark(true, true);
        return;
    }
    if (!by_return && !edited) return;
    if (refused_) _mark(false);
    Q_EMIT commitRequested();
}

void SpinBoxWithArrows::_mark(bool refused, bool final) {
    refused_ = refused;
    refusal_final_ = refused && final;
    spin->setStyleSheet(refused ? QString::fromLatin1(REFUSED_STYLE) : QString());
    spin->setToolTip(tip_text());
    if (final && spin->isVisible())
        QToolTip::showText(spin->mapToGlobal(QPoint(0, spin->height())), tip_text(), spin);
}

}  // namespace qwt
