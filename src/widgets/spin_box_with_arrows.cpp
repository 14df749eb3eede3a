#include "widgets/spin_box_with_arrows.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qwt {

namespace {
const char* const ARROW_STYLE =
    "QPushButton{background:#f5f7fa;color:#333;border:1px solid #dcdfe6;border-radius:2px;"
    "padding:0px;font-size:9px;}"
    "QPushButton:hover{background:#2d8cf0;color:white;border:1px solid #2d8cf0;}"
    "QPushButton:pressed{background:#1a6fd0;color:white;}";
}

SpinBoxWithArrows::SpinBoxWithArrows(QWidget* parent, bool is_double) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, false);
    auto* hl = new QHBoxLayout(this);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(0);
    if (is_double) {
        double_ = new QDoubleSpinBox(this);
        spin = double_;
    } else {
        int_ = new QSpinBox(this);
        spin = int_;
    }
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
        b->setFocusPolicy(Qt::NoFocus);
        col->addWidget(b);
    }
    hl->addLayout(col);
    connect(btn_up, &QPushButton::clicked, spin, &QAbstractSpinBox::stepUp);
    connect(btn_down, &QPushButton::clicked, spin, &QAbstractSpinBox::stepDown);
    connect(spin, &QAbstractSpinBox::editingFinished, this, &SpinBoxWithArrows::editingFinished);
    setFocusProxy(spin);
}

SpinBoxWithArrows::~SpinBoxWithArrows() {
    // The box goes after this body; losing the focus then finishes its edit,
    // which must not be passed on from a half-destroyed field.
    QObject::disconnect(spin, nullptr, this, nullptr);
}

double SpinBoxWithArrows::value() const { return double_ ? double_->value() : int_->value(); }

void SpinBoxWithArrows::setValue(double v) {
    if (double_)
        double_->setValue(v);
    else
        int_->setValue(static_cast<int>(v));
}

}  // namespace qwt
