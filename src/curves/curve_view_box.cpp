#include "curves/curve_view_box.h"

#include "curves/overlay_paint_cache.h"
#include "curves/scenery_cache.h"

#include <QApplication>
#include <QChildEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <optional>
#include <vector>

namespace qwt {

// Redraws of all curves are gathered into frames at most FRAME_MS apart: a
// batch of 100 readings then costs one redraw of each changed curve, and
// batches arriving faster than the frame rate share it. Plots that are not
// on screen are skipped and give their buffers back.
class ReplotPacer : public QObject {
public:
    static constexpr int FRAME_MS = 40;
    static constexpr int SWEEP_MS = 1000;
    ReplotPacer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { frame(); });
        since_frame_.start();
        since_sweep_.start();
    }
    void add(CurveViewBox* plot) { all_.push_back(plot); }
    void remove(CurveViewBox* plot) {
        all_.erase(std::remove(all_.begin(), all_.end(), plot), all_.end());
        pending_.erase(std::remove(pending_.begin(), pending_.end(), plot), pending_.end());
    }
    void request(CurveViewBox* plot) {
        if (plot->pending_) return;
        plot->pending_ = true;
        pending_.push_back(plot);
        start();
    }
    void sweep_soon() {
        sweep_due_ = true;
        start();
    }

private:
    void start() {
        if (!timer_.isActive())
            timer_.start(int(std::max<qint64>(0, FRAME_MS - since_frame_.elapsed())));
    }
    void frame() {
        since_frame_.restart();
        std::vector<CurveViewBox*> now;
        now.swap(pending_);
        for (CurveViewBox* p : now) {
            p->pending_ = false;
            if (p->stale_ && p->on_screen()) p->replot_now();
        }
        if (sweep_due_ || since_sweep_.elapsed() >= SWEEP_MS) sweep();
    }
    void sweep() {
        sweep_due_ = false;
        since_sweep_.restart();
        for (CurveViewBox* p : all_)
            if (p->holds_buffers() && !p->on_screen()) p->drop_buffers();
    }
    QTimer timer_;
    QElapsedTimer since_frame_;
    QElapsedTimer since_sweep_;
    bool sweep_due_ = false;
    std::vector<CurveViewBox*> pending_;
    std::vector<CurveViewBox*> all_;
};

namespace {
// QCustomPlot draws the children of a layer in its own layer code, which is
// closed to subclasses. The data are drawn here the same way: each child
// clipped to its rectangle, with its antialiasing. (A protected member
// named through a subclass may be called on any layerable.)
struct LayerableAccess : QCPLayerable {
    static void paint(QCPLayerable* child, QCPPainter* painter) {
        painter->save();
        painter->setClipRect((child->*(&LayerableAccess::clipRect))().translated(0, -1));
        (child->*(&LayerableAccess::applyDefaultAntialiasingHint))(painter);
        (child->*(&LayerableAccess::draw))(painter);
        painter->restore();
    }
};

ReplotPacer& pacer() {
    static ReplotPacer* p = new ReplotPacer();  // lives as long as the window thread
    return *p;
}
bool scenery_sharing = true;
}  // namespace

void CurveViewBox::set_scenery_sharing(bool on) {
    scenery_sharing = on;
    SceneryCache::instance().clear();
}

CurveViewBox::CurveViewBox(ZoomGroup* group, std::function<void()> reset_cb, QWidget* parent)
    : QCustomPlot(parent), _group(group), _reset_cb(std::move(reset_cb)) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Panning is the plot's own drag; the wheel is handled here.
    setInteractions(QCP::iRangeDrag);
    axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    // Redraws are gathered into frames and painted with the rest of the window.
    setPlottingHint(QCP::phImmediateRefresh, false);
    // Nothing is drawn on the legend and overlay layers (no legend, no
    // selection): without them a frame opens two painters fewer, and all
    // that is left shares one buffer. What they held moves to the layer
    // below.
    removeLayer(layer(QStringLiteral("overlay")));
    removeLayer(layer(QStringLiteral("legend")));
    setAutoAddPlottableToLegend(false);
    // A buffered data layer splits the scenery into the buffers below it
    // (background and grid) and above it (axes), which a plot can hand to
    // others; the data themselves are drawn in the paint, over either.
    layer(QStringLiteral("main"))->setMode(QCPLayer::lmBuffered);
    // The second axes are never shown: without ticks or grid they generate
    // no tick positions on every frame.
    for (QCPAxis* ax : {xAxis2, yAxis2}) {
        ax->setTicks(false);
        ax->setTickLabels(false);
        ax->grid()->setVisible(false);
    }
    // QCustomPlot draws whenever its (non-virtual) replot() is called: on
    // construction, on every resize and on its own interactions, shown or
    // not. Holding its re-entrancy guard keeps all of those from drawing, so
    // a plot never shown holds no buffers; replot_now() lifts it for the
    // draws that are seen.
    mReplotting = true;
    pacer().add(this);
}

CurveViewBox::~CurveViewBox() {
    pacer().remove(this);
    // The overlays may be among the children that QWidget deletes after
    // this: their going must not reach the list, gone by then.
    for (OverlayPaintCache* o : overlays_) disconnect(o, &QObject::destroyed, this, nullptr);
}

bool CurveViewBox::on_screen() const {
    if (!isVisible()) return false;
    // The plot's rectangle clipped by each ancestor: what a scroll area
    // shows of it. Cheaper than visibleRegion(), which also subtracts every
    // overlapping sibling.
    QRect r = rect();
    const QWidget* w = this;
    while (!w->isWindow()) {
        r.translate(w->pos());
        w = w->parentWidget();
        r &= w->rect();
        if (r.isEmpty()) return false;
    }
    return true;
}

void CurveViewBox::replot_now() {
    stale_ = false;
    std::optional<SceneryKey> key;
    if (scenery_sharing && buffers_fit()) {
        key = scenery_key();
        if (draw_data_only(*key)) return;
        // Its data rectangle is from its last layout, which the new ranges
        // may move (their tick labels take other room): laid out anew, it
        // may match after all.
        const QRect before = key->axis_rect;
        updateLayout();
        key->axis_rect = axisRect()->rect();
        if (key->axis_rect != before && draw_data_only(*key)) return;
    }
    scenery_.reset();
    // The curves are drawn in the paint: kept out of their buffer, they are
    // not drawn twice. (The layer itself stays: it holds the layout, whose
    // children are the axes.)
    std::vector<QCPLayerable*> curves;
    if (data_apart())
        for (QCPLayerable* child : layer(2)->children())
            if (qobject_cast<QCPAbstractPlottable*>(child) && child->visible()) curves.push_back(child);
    for (QCPLayerable* c : curves) c->setVisible(false);
    share_pens_and_brushes(*this);
    mReplotting = false;
    replot(rpQueuedRefresh);  // draws the buffers now, paints with the window
    mReplotting = true;
    for (QCPLayerable* c : curves) c->setVisible(true);
    ++full_draws_;
    drawn_size_ = size();
    drawn_ratio_ = mBufferDevicePixelRatio;
    if (!scenery_sharing) return;
    // Drawing lays the plot out anew, which moves nothing else the key holds.
    if (key)
        key->axis_rect = axisRect()->rect();
    else
        key = scenery_key();
    const std::uint64_t draw = full_draws_;
    SceneryCache::instance().offer(*key, [self = QPointer<CurveViewBox>(this), draw]() -> std::shared_ptr<const Scenery> {
        if (!self || self->full_draws_ != draw || !self->buffers_fit()) return {};
        return self->capture_scenery();
    });
}

// Its buffers are those of its last full draw, at its present size and
// pixel ratio.
bool CurveViewBox::buffers_fit() {
    if (mPaintBuffers.size() != 3 || drawn_size_ != size() || drawn_ratio_ != mBufferDevicePixelRatio) return false;
    // As hasInvalidatedPaintBuffers(), which copies the list and each
    // shared pointer on every frame of every plot.
    for (const QSharedPointer<QCPAbstractPaintBuffer>& b : qAsConst(mPaintBuffers))
        if (b->invalidated()) return false;
    return true;
}

SceneryKey CurveViewBox::scenery_key() const {
    if (make_checked_at_ != children_changes_) {
        make_plain_ = SceneryKey::plain_make(*this);
        make_checked_at_ = children_changes_;
    }
    if (!make_plain_) return SceneryKey{};
    return SceneryKey::of(*this, mBackgroundBrush, true);
}

void CurveViewBox::childEvent(QChildEvent* ev) {
    if (ev->added() || ev->removed()) ++children_changes_;
    QCustomPlot::childEvent(ev);
}

// The data alone, over the scenery another plot drew for the same key. The
// key holds this plot's own data rectangle from its last layout: equal to
// the other's, the data land where that plot's axes say they should.
bool CurveViewBox::draw_data_only(const SceneryKey& key) {
    std::shared_ptr<const Scenery> s = SceneryCache::instance().find(key);
    if (!s) return false;
    emit beforeReplot();
    scenery_ = std::move(s);
    update();  // the data are drawn in the paint
    emit afterReplot();
    return true;
}

std::shared_ptr<const Scenery> CurveViewBox::capture_scenery() const {
    if (mPaintBuffers.size() != 3) return {};
    auto s = std::make_shared<Scenery>();
    const QSize px = mViewport.size() * mBufferDevicePixelRatio;
    const bool opaque = mBackgroundBrush.style() == Qt::SolidPattern && mBackgroundBrush.color().alpha() == 255;
    s->under = QPixmap(px);
    s->under.setDevicePixelRatio(mBufferDevicePixelRatio);
    s->under.fill(opaque ? mBackgroundBrush.color() : QColor(Qt::transparent));
    s->over = QPixmap(px);
    s->over.setDevicePixelRatio(mBufferDevicePixelRatio);
    s->over.fill(Qt::transparent);
    {
        QCPPainter p(&s->under);
        if (!opaque && mBackgroundBrush.style() != Qt::NoBrush) p.fillRect(mViewport, mBackgroundBrush);
        const_cast<CurveViewBox*>(this)->drawBackground(&p);
        mPaintBuffers[0]->draw(&p);
    }
    {
        QCPPainter p(&s->over);
        mPaintBuffers[2]->draw(&p);
    }
    s->over_ink = ink_bands(s->over.toImage());
    return s;
}

void CurveViewBox::drop_buffers() {
    mPaintBuffers.clear();
    scenery_.reset();
    stale_ = true;
}

void CurveViewBox::sweep_offscreen_soon() { pacer().sweep_soon(); }

void CurveViewBox::resizeEvent(QResizeEvent* ev) {
    QCustomPlot::resizeEvent(ev);  // takes the new viewport; its draw is held
    stale_ = true;                 // the paint that follows a resize draws
}

void CurveViewBox::paintEvent(QPaintEvent* ev) {
    // On a screen of another pixel ratio the buffers are made anew and drawn
    // in this paint, where QCustomPlot's own paint would leave it empty.
    if (!qFuzzyCompare(mBufferDevicePixelRatio, devicePixelRatioF())) {
        setBufferDevicePixelRatio(devicePixelRatioF());
        stale_ = true;
    }
    if (stale_ || !holds_buffers()) {
        replot_now();
        // The draw asked for a paint of the whole plot; this paint already
        // is one when its region covers the plot.
        if (QRegion(rect()).subtracted(ev->region()).isEmpty())
            QCoreApplication::removePostedEvents(this, QEvent::UpdateLater);
    }
    // QCustomPlot's own paint, with the overlays' pictures in the same
    // painter. The data are drawn straight onto the window between the
    // sceneries below and above: drawn into their buffer first, each frame
    // would also clear the buffer, open a painter on it and blend it in.
    QCPPainter painter(this);
    if (!painter.isActive()) return;
    const bool apart = data_apart() && mPaintBuffers.size() == 3;
    if (scenery_ && apart) {
        painter.drawPixmap(0, 0, scenery_->under);
        draw_data(&painter);
        const qreal ratio = scenery_->over.devicePixelRatio();
        for (const QRect& r : scenery_->over_ink)
            painter.drawPixmap(QRectF(QPointF(r.topLeft()) / ratio, QSizeF(r.size()) / ratio), scenery_->over,
                               QRectF(r));
    } else {
        if (mBackgroundBrush.style() != Qt::NoBrush) painter.fillRect(mViewport, mBackgroundBrush);
        drawBackground(&painter);
        if (apart) {
            mPaintBuffers[0]->draw(&painter);
            draw_data(&painter);
            mPaintBuffers[2]->draw(&painter);
        } else {
            for (const QSharedPointer<QCPAbstractPaintBuffer>& buffer : mPaintBuffers) buffer->draw(&painter);
        }
    }
    for (OverlayPaintCache* o : overlays_) o->paint_on_host(painter, ev->region());
}

// The layers are as made: background and grid, the buffered data, axes. The
// buffers then hold the scenery below the data, the data, and the scenery
// above.
bool CurveViewBox::data_apart() const {
    return layerCount() == 4 && layer(0)->mode() == QCPLayer::lmLogical &&
           layer(1)->mode() == QCPLayer::lmLogical && layer(2)->mode() == QCPLayer::lmBuffered &&
           layer(3)->mode() == QCPLayer::lmLogical;
}

void CurveViewBox::draw_data(QCPPainter* painter) {
    for (QCPLayerable* child : layer(2)->children()) {
        // QCustomPlot's own layouts hold the axis rect and draw nothing.
        const QMetaObject* kind = child->metaObject();
        if (kind == &QCPLayoutGrid::staticMetaObject || kind == &QCPLayoutInset::staticMetaObject) continue;
        if (child->realVisibility()) LayerableAccess::paint(child, painter);
    }
}

void CurveViewBox::add_overlay(OverlayPaintCache* overlay) {
    overlay->set_host(this);
    overlays_.push_back(overlay);
    connect(overlay, &QObject::destroyed, this, [this](QObject* gone) {
        overlays_.erase(std::remove(overlays_.begin(), overlays_.end(), gone), overlays_.end());
    });
}

void CurveViewBox::hideEvent(QHideEvent* ev) {
    QCustomPlot::hideEvent(ev);
    for (OverlayPaintCache* o : overlays_) o->host_hidden();
    drop_buffers();
}

Range CurveViewBox::x_range() const { return {xAxis->range().lower, xAxis->range().upper}; }
Range CurveViewBox::y_range() const { return {yAxis->range().lower, yAxis->range().upper}; }
void CurveViewBox::set_x_range(Range r) { xAxis->setRange(r.first, r.second); }
void CurveViewBox::set_y_range(Range r) { yAxis->setRange(r.first, r.second); }

void CurveViewBox::request_replot() {
    stale_ = true;
    // The pacer draws only the plots on screen when the frame comes.
    if (!pending_) pacer().request(this);
}

void CurveViewBox::reset_view() {
    _follow_time = true;
    if (_reset_cb) _reset_cb();
    request_replot();
}

void CurveViewBox::_clamp_range() {
    if (auto x = clamp_x(x_range())) set_x_range(*x);
    if (_group && _group->y_axis_range) {
        if (auto y = clamp_y(y_range(), _group->y_axis_range())) set_y_range(*y);
    }
}

void CurveViewBox::copy_ranges_to_group() {
    if (!_group || !_group->sync) return;
    const Range x = x_range(), y = y_range();
    for (CurveViewBox* v : _group->views) {
        if (!v || v == this) continue;
        v->set_x_range(x);
        v->set_y_range(y);
        v->request_replot();
    }
}

void CurveViewBox::_scale(double factor, double center) {
    if (_group && _group->axis == 'x')
        set_x_range(scale_range(x_range(), factor, center));
    else
        set_y_range(scale_range(y_range(), factor, center));
    _clamp_range();
    copy_ranges_to_group();
    request_replot();
}

void CurveViewBox::wheelEvent(QWheelEvent* ev) {
    const int delta = ev->angleDelta().y() != 0 ? ev->angleDelta().y() : ev->angleDelta().x();
    if (delta == 0) {
        ev->ignore();
        return;
    }
    const double factor = delta > 0 ? 1.0 / ZOOM : ZOOM;
    const bool x_axis = _group && _group->axis == 'x';
    const QPointF pos = ev->position();
    const QRect bounds = axisRect()->rect();
    double center;
    if (bounds.contains(pos.toPoint()))
        center = x_axis ? xAxis->pixelToCoord(pos.x()) : yAxis->pixelToCoord(pos.y());
    else
        center = x_axis ? xAxis->range().center() : yAxis->range().center();
    _follow_time = false;
    _scale(factor, center);
    ev->accept();
}

void CurveViewBox::mousePressEvent(QMouseEvent* ev) {
    pressed_left_ = ev->button() == Qt::LeftButton;
    dragged_ = false;
    press_pos_ = ev->pos();
    QCustomPlot::mousePressEvent(ev);
}

void CurveViewBox::mouseMoveEvent(QMouseEvent* ev) {
    if (!(ev->buttons() & Qt::LeftButton)) {
        // Hover: keys go to the curve under the mouse.
        if (!hasFocus()) setFocus(Qt::MouseFocusReason);
        return;
    }
    if (!dragged_ &&
        (ev->pos() - press_pos_).manhattanLength() < QApplication::startDragDistance())
        return;
    dragged_ = true;
    _follow_time = false;
    QCustomPlot::mouseMoveEvent(ev);  // pans both axes
    _clamp_range();
    copy_ranges_to_group();
    request_replot();
}

void CurveViewBox::mouseReleaseEvent(QMouseEvent* ev) {
    const bool click = pressed_left_ && !dragged_ && ev->button() == Qt::LeftButton;
    pressed_left_ = false;
    QCustomPlot::mouseReleaseEvent(ev);
    if (click && _group) {
        _group->axis = _group->axis == 'y' ? 'x' : 'y';
        ev->accept();
    }
}

void CurveViewBox::keyPressEvent(QKeyEvent* ev) {
    if (ev->key() != Qt::Key_Escape) {
        QCustomPlot::keyPressEvent(ev);
        return;
    }
    if (_group && _group->sync) {
        for (CurveViewBox* v : _group->views)
            if (v) v->reset_view();
    } else {
        reset_view();
    }
    ev->accept();
}

}  // namespace qwt
