#include "curves/overlay_paint_cache.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace qwt {

namespace {

// Rendering a widget of the window walks the whole window first (some 25
// widgets per probe cell). Pictures are therefore painted by hidden
// stand-ins of their own: a frame styled like the overlay's nearest
// ancestor with a style sheet (it cascades into the overlay) holding a
// widget of the same kind and style sheet, dressed with the overlay's text
// or value.
struct Stamp {
    std::unique_ptr<QFrame> frame;
    QWidget* widget = nullptr;
};

QPixmap stamp_picture(QWidget* overlay) {
    static std::map<std::tuple<QByteArray, QString, QString>, Stamp> stamps;
    auto* label = qobject_cast<QLabel*>(overlay);
    auto* spin = qobject_cast<QSpinBox*>(overlay);
    if (!label && !spin) return overlay->grab();
    QString parent_sheet;
    for (QWidget* a = overlay->parentWidget(); a && parent_sheet.isEmpty(); a = a->parentWidget())
        parent_sheet = a->styleSheet();
    Stamp& st = stamps[{QByteArray(label ? "label" : "spin"), parent_sheet, overlay->styleSheet()}];
    if (!st.frame) {
        st.frame = std::make_unique<QFrame>();
        st.frame->setAttribute(Qt::WA_DontShowOnScreen);
        st.frame->setStyleSheet(parent_sheet);
        st.widget = label ? static_cast<QWidget*>(new QLabel(st.frame.get()))
                          : static_cast<QWidget*>(new QSpinBox(st.frame.get()));
        st.widget->setStyleSheet(overlay->styleSheet());
    }
    if (label) {
        auto* s = static_cast<QLabel*>(st.widget);
        s->setTextFormat(label->textFormat());
        s->setAlignment(label->alignment());
        s->setText(label->text());
    } else {
        auto* s = static_cast<QSpinBox*>(st.widget);
        s->setButtonSymbols(spin->buttonSymbols());
        s->setAlignment(spin->alignment());
        s->setSpecialValueText(spin->specialValueText());
        s->setRange(spin->minimum(), spin->maximum());
        s->setValue(spin->value());
    }
    st.widget->setFont(overlay->font());
    st.widget->setEnabled(overlay->isEnabled());
    st.frame->resize(overlay->size() + QSize(8, 8));
    st.widget->setGeometry(QRect(QPoint(4, 4), overlay->size()));
    // Not drawn as a window: a window first fills itself with its palette,
    // which would square off the corners of a rounded overlay.
    QPixmap picture(st.widget->size());
    picture.fill(Qt::transparent);
    st.widget->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

// Pictures are kept once for all overlays that look alike: a frame of a
// grid then reads the one picture of the address label a hundred times,
// not a hundred pictures once each.
QPixmap shared_picture(const QPixmap& picture) {
    struct Kept {
        uint hash;
        QPixmap picture;
    };
    constexpr std::size_t MAX_KEPT = 32;
    // Never freed: pixmaps may not outlive the application object.
    static auto* kept = new std::vector<Kept>();
    const QImage image = picture.toImage();
    const uint hash = qHashBits(image.constBits(), std::size_t(image.sizeInBytes()));
    for (auto k = kept->begin(); k != kept->end(); ++k)
        if (k->hash == hash && k->picture.devicePixelRatio() == picture.devicePixelRatio() &&
            k->picture.toImage() == image) {
            std::rotate(k, k + 1, kept->end());  // the most recently used last
            return kept->back().picture;
        }
    if (kept->size() >= MAX_KEPT) kept->erase(kept->begin());
    kept->push_back({hash, picture});
    return picture;
}

}  // namespace

OverlayPaintCache::OverlayPaintCache(QWidget* widget, std::function<QString()> key)
    : QObject(widget), widget_(widget), key_(std::move(key)) {
    // The window paints a style-sheet background (rounded borders and all)
    // before the paint event reaches the filter, which would undo the saving
    // of the picture; the filter paints it itself when it paints for real.
    widget_->setAttribute(Qt::WA_NoSystemBackground);
    widget_->installEventFilter(this);
    for (QWidget* child : widget_->findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_NoSystemBackground);
        child->installEventFilter(this);
    }
    // An edit's text changes without an event to the overlay. (A spin box
    // sets it with the edit's signals blocked; that paint of the edit wakes
    // the overlay through the host.)
    for (QLineEdit* edit : widget_->findChildren<QLineEdit*>()) {
        connect(edit, &QLineEdit::textChanged, this, &OverlayPaintCache::wake);
        connect(edit, &QLineEdit::selectionChanged, this, &OverlayPaintCache::wake);
    }
}

namespace {
bool resting_allowed = true;
}

void OverlayPaintCache::set_resting_allowed(bool on) { resting_allowed = on; }

void OverlayPaintCache::rest() {
    if (!resting_allowed) {
        wake();
        return;
    }
    if (resting_ && widget_->testAttribute(Qt::WA_UpdatesDisabled)) return;
    if (!widget_->updatesEnabled()) return;  // turned off by someone else: theirs to turn on
    // The attribute itself, not setUpdatesEnabled(): that would schedule a
    // paint of the widget each time it is turned back on.
    widget_->setAttribute(Qt::WA_UpdatesDisabled, true);
    resting_ = true;
}

void OverlayPaintCache::wake() {
    if (!resting_) return;
    resting_ = false;
    if (!widget_->testAttribute(Qt::WA_UpdatesDisabled)) return;
    widget_->setAttribute(Qt::WA_UpdatesDisabled, false);
    // What asked for a paint while it rested was dropped.
    widget_->update();
}

void OverlayPaintCache::host_hidden() {
    host_drew_ = false;
    wake();
}

void OverlayPaintCache::invalidate() { picture_ = QPixmap(); }

void OverlayPaintCache::set_host(QWidget* host) {
    if (host == host_) return;
    disconnect(host_gone_);
    host_ = host;
    if (host_) host_gone_ = connect(host_, &QObject::destroyed, this, [this] { host_ = nullptr; });
}

bool OverlayPaintCache::live() const {
    const QWidget* f = QApplication::focusWidget();
    return widget_->underMouse() || (f && (f == widget_ || widget_->isAncestorOf(f)));
}

bool OverlayPaintCache::usable() const {
    return !picture_.isNull() && !live() && picture_.size() == widget_->size() * picture_.devicePixelRatio() &&
           (!key_ || key_() == picture_key_);
}

bool OverlayPaintCache::paint_on_host(QPainter& p, const QRegion& region) {
    host_drew_ = false;
    // Awake before the overlay's turn comes in this same pass, so that it
    // paints itself wherever the host does not.
    if (!host_ || !widget_->isVisible() || !usable()) {
        wake();
        return false;
    }
    // On the host itself (the curve view) its place is its geometry; mapping
    // through the window walks every ancestor, twice per overlay and frame.
    const QRect r = widget_->parentWidget() == host_
                        ? widget_->geometry()
                        : QRect(widget_->mapTo(widget_->window(), QPoint()) - host_->mapTo(host_->window(), QPoint()),
                                widget_->size());
    // Only an overlay wholly on the host: a part beyond it would be left
    // unpainted by the overlay's own paint.
    if (!host_->rect().contains(r)) {
        wake();
        return false;
    }
    if (!region.intersects(r)) return false;
    p.drawPixmap(r.topLeft(), picture_);
    host_drew_ = true;
    rest();
    return true;
}

void OverlayPaintCache::take_picture() {
    picture_queued_ = false;
    if (live() || !widget_->isVisible()) return;
    taking_ = true;
    picture_ = shared_picture(stamp_picture(widget_));
    taking_ = false;
    picture_key_ = key_ ? key_() : QString();
}

bool OverlayPaintCache::eventFilter(QObject* obj, QEvent* ev) {
    switch (ev->type()) {
    case QEvent::Paint: {
        if (taking_) return false;
        auto* w = static_cast<QWidget*>(obj);
        const bool use = usable();
        // Painted beneath, in this pass, by the host.
        if (use && host_drew_ && host_ && host_->isVisible()) return true;
        if (use) {
            if (w == widget_) ++picture_paints_;
            QPainter p(w);
            p.drawPixmap(w == widget_ ? QPoint() : -w->mapTo(widget_, QPoint()), picture_);
            return true;
        }
        if (w->testAttribute(Qt::WA_StyledBackground)) {
            QPainter p(w);
            p.setClipRegion(static_cast<QPaintEvent*>(ev)->region());
            QStyleOption opt;
            opt.initFrom(w);
            w->style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, w);
        }
        if (w == widget_) {
            ++real_paints_;
            picture_ = QPixmap();
            // The picture is taken after this paint, never inside it.
            if (!picture_queued_ && !live()) {
                picture_queued_ = true;
                QTimer::singleShot(0, this, [this] { take_picture(); });
            }
        }
        return false;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::Resize:
    case QEvent::LanguageChange:
    case QEvent::LayoutDirectionChange:
        wake();
        invalidate();
        break;
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        wake();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace qwt
