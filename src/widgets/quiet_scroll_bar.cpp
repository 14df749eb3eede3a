#include "widgets/quiet_scroll_bar.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace qwt {

QuietScrollBar::QuietScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent), backdrop_(this) {}

QuietScrollBar::Look QuietScrollBar::look() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const auto rect = [&](QStyle::SubControl sc) { return style()->subControlRect(QStyle::CC_ScrollBar, &opt, sc, this); };
    Look l;
    l.handle = rect(QStyle::SC_ScrollBarSlider);
    // An end matters where its arrow button shows (greyed at that end).
    // While a row comes, the value is short of the end for a moment.
    l.at_min = value() <= minimum() && !rect(QStyle::SC_ScrollBarSubLine).isEmpty();
    l.at_max = value() >= maximum() && !rect(QStyle::SC_ScrollBarAddLine).isEmpty();
    l.empty = minimum() >= maximum();
    return l;
}

void QuietScrollBar::sliderChange(SliderChange change) {
    // Anything else that changes the look (hover, press, size, style)
    // repaints by its own way.
    if (held_ > 0) {
        changed_held_ = true;
        return;
    }
    if (painted_once_ && isVisible() && look() == painted_) return;
    QScrollBar::sliderChange(change);
}

void QuietScrollBar::release() {
    if (held_ == 0 || --held_ > 0 || !changed_held_) return;
    changed_held_ = false;
    if (painted_once_ && isVisible() && look() == painted_) return;
    update();
}

void QuietScrollBar::paintEvent(QPaintEvent* ev) {
    painted_ = look();
    painted_once_ = true;
    ++paints_;
    {
        // A styled groove may leave its rounded corners to what lies beneath.
        QPainter p(this);
        backdrop_.paint(p);
    }
    QScrollBar::paintEvent(ev);
}

QSize QuietScrollBar::sizeHint() const {
    // The table lays out its bar for every row it takes, and the style
    // sheet's answer takes a rule look-up each time; it changes only with
    // the style, the font or the direction.
    if (!size_hint_.isValid() || hint_orientation_ != orientation()) {
        size_hint_ = QScrollBar::sizeHint();
        hint_orientation_ = orientation();
    }
    return size_hint_;
}

bool QuietScrollBar::event(QEvent* ev) {
    const bool r = QScrollBar::event(ev);
    backdrop_.owner_event(ev);
    switch (ev->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
        size_hint_ = QSize();
        break;
    default:
        break;
    }
    return r;
}

bool QuietScrollBar::eventFilter(QObject* obj, QEvent* ev) {
    backdrop_.filter_event(obj, ev);
    return QScrollBar::eventFilter(obj, ev);
}

}  // namespace qwt
