#include "widgets/quiet_scroll_bar.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace qwt {

QuietScrollBar::QuietScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    watch_parent();
}

void QuietScrollBar::watch_parent() {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = parentWidget();
    if (watched_) watched_->installEventFilter(this);
}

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
    // A styled groove may leave its rounded corners to what lies beneath.
    if (QWidget* back = parentWidget()) {
        if (backdrop_.isNull()) {
            const qreal ratio = devicePixelRatioF();
            backdrop_ = QPixmap(size() * ratio);
            backdrop_.setDevicePixelRatio(ratio);
            backdrop_.fill(back->palette().color(back->backgroundRole()));
            back->render(&backdrop_, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
        }
        QPainter p(this);
        p.drawPixmap(0, 0, backdrop_);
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
    switch (ev->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
        // A style sheet given anew polishes the widget again, which may
        // take the attribute back.
        setAttribute(Qt::WA_OpaquePaintEvent);
        backdrop_ = QPixmap();
        size_hint_ = QSize();
        break;
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
        size_hint_ = QSize();
        break;
    case QEvent::ParentChange:
        watch_parent();
        backdrop_ = QPixmap();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::PaletteChange:
        backdrop_ = QPixmap();
        break;
    default:
        break;
    }
    return r;
}

bool QuietScrollBar::eventFilter(QObject* obj, QEvent* ev) {
    if (obj == watched_ && (ev->type() == QEvent::Resize || ev->type() == QEvent::StyleChange ||
                            ev->type() == QEvent::PaletteChange))
        backdrop_ = QPixmap();
    return QScrollBar::eventFilter(obj, ev);
}

}  // namespace qwt

