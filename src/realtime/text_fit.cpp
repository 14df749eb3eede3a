#include "realtime/text_fit.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QWidget>

#include <algorithm>

namespace qwt {

namespace {

// Size hint of `w` while showing `text`; the shown text is put back.
int hint_with_text(QWidget* w, const QString& text) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        const QString old = b->text();
        b->setText(text);
        const int hint = b->sizeHint().width();
        b->setText(old);
        return hint;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        const QString old = l->text();
        l->setText(text);
        const int hint = l->sizeHint().width();
        l->setText(old);
        return hint;
    }
    return w->sizeHint().width();
}

}  // namespace

int width_for_texts(QWidget* w, const QStringList& texts) {
    if (!w) return 0;
    // Fonts and paddings of style sheets count only once polished.
    w->ensurePolished();
    int need = 0;
    for (const QString& t : texts) need = std::max(need, hint_with_text(w, t));
    return need;
}

void fit_fixed_width(QWidget* w, int design_width, const QStringList& texts) {
    if (!w) return;
    w->setFixedWidth(std::max(design_width, width_for_texts(w, texts)));
}

void fit_box_width(QWidget* box, int design_width) {
    if (!box) return;
    box->ensurePolished();
    // What the contents (and a group box's title) need, whatever the box's
    // present fixed width.
    box->setFixedWidth(std::max(design_width, box->minimumSizeHint().width()));
}

void add_soft_spacing(QBoxLayout* layout, int px) {
    if (!layout) return;
    const bool horizontal =
        layout->direction() == QBoxLayout::LeftToRight || layout->direction() == QBoxLayout::RightToLeft;
    layout->addSpacerItem(horizontal
                              ? new QSpacerItem(px, 0, QSizePolicy::Maximum, QSizePolicy::Minimum)
                              : new QSpacerItem(0, px, QSizePolicy::Minimum, QSizePolicy::Maximum));
}

}  // namespace qwt
