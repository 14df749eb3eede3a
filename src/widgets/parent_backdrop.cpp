#include "widgets/parent_backdrop.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace qwt {

ParentBackdrop::ParentBackdrop(QWidget* owner) : owner_(owner) {
    owner_->setAttribute(Qt::WA_OpaquePaintEvent);
    watch_parent();
}

void ParentBackdrop::watch_parent() {
    if (watched_) watched_->removeEventFilter(owner_);
    watched_ = owner_->parentWidget();
    if (watched_) watched_->installEventFilter(owner_);
}

void ParentBackdrop::owner_event(QEvent* ev) {
    switch (ev->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
        // A style sheet without a background of its own turns the attribute
        // off whenever it polishes the widget.
        owner_->setAttribute(Qt::WA_OpaquePaintEvent);
        picture_ = QPixmap();
        break;
    case QEvent::ParentChange:
        watch_parent();
        picture_ = QPixmap();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::PaletteChange:
        picture_ = QPixmap();
        break;
    default:
        break;
    }
}

void ParentBackdrop::filter_event(QObject* obj, QEvent* ev) {
    if (obj == watched_ && (ev->type() == QEvent::Resize || ev->type() == QEvent::StyleChange ||
                            ev->type() == QEvent::PaletteChange))
        picture_ = QPixmap();
}

void ParentBackdrop::paint(QPainter& p) {
    QWidget* back = owner_->parentWidget();
    if (picture_.isNull() && back) {
        // The parent alone (no children), where the owner covers it; its
        // colour first, for whatever the parent leaves unpainted.
        const qreal ratio = owner_->devicePixelRatioF();
        picture_ = QPixmap(owner_->size() * ratio);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(back->palette().color(back->backgroundRole()));
        back->render(&picture_, QPoint(), QRegion(owner_->geometry()), QWidget::DrawWindowBackground);
    }
    // The painter is clipped to the region being painted.
    if (picture_.isNull())
        p.fillRect(owner_->rect(), owner_->palette().window());
    else
        p.drawPixmap(0, 0, picture_);
}

}  // namespace qwt
