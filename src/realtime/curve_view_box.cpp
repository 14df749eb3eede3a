/*
 * A plot of a curve with wheel zoom on one axis, drag panning of both axes, a click that switches
 * the zoom axis and Esc to reset. It can mirror its ranges to the other plots of a ZoomGroup.
 * Redraws go through one shared pacer that merges requests into frames; a plot out of view only
 * sets dirty_ and draws on its next show or paint. Each change the user makes runs in the same
 * order: change the range, clamp it, copy it to the group, then request a redraw.
 */
#include "realtime/curve_view_box.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

#include <vector>

namespace qwt {

namespace {
// Redraws of all curves are gathered into frames at most FRAME_MS apart: a
// batch of 100 readings then costs one redraw of each curve, and batches
// arriving faster than the frame rate share it.
class ReplotPacer : public QObject {
public:
    // 40 ms allows at most 25 frames a second.
    static constexpr int FRAME_MS = 40;
    ReplotPacer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { frame(); });
        since_frame_.start();
    }
    void request(CurveViewBox* plot) {
        // A dynamic property marks a plot that is already queued, so one frame redraws it once,
        // however many requests came.
        if (plot->property("qwt_pending").toBool()) return;
        plot->setProperty("qwt_pending", true);
        pending_.emplace_back(plot);
        // The timer waits only what is left of FRAME_MS. A request 15 ms after a frame fires in 25
        // ms; one made 40 ms or more after a frame fires at once.
        if (!timer_.isActive())
            timer_.start(int(std::max<qint64>(0, FRAME_MS - since_frame_.elapsed())));
    }

private:
    void frame() {
        since_frame_.restart();
        std::vector<QPointer<CurveViewBox>> now;
        // Swapped out first, so requests made during these redraws start the timer for the next
        // frame.
        now.swap(pending_);
        for (const auto& p : now) {
            // QPointer becomes null for a plot destroyed while it waited.
            if (!p) continue;
            p->setProperty("qwt_pending", false);
            p->replot(QCustomPlot::rpRefreshHint);
        }
    }
    QTimer timer_;
    QElapsedTimer since_frame_;
    std::vector<QPointer<CurveViewBox>> pending_;
};

ReplotPacer& pacer() {
    // Allocated once and never deleted, so it is not torn down with the static objects while plots
    // may still exist.
    static ReplotPacer* p = new ReplotPacer();  // lives as long as the window thread
    return *p;
}
}  // namespace

CurveViewBox::CurveViewBox(ZoomGroup* group, std::function<void()> reset_cb, QWidget* parent)
    : QCustomPlot(parent), _group(group), _reset_cb(std::move(reset_cb)) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Panning is the plot's own drag; the wheel is handled here.
    setInteractions(QCP::iRangeDrag);
    axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
}

Range CurveViewBox::x_range() const { return {xAxis->range().lower, xAxis->range().upper}; }
Range CurveViewBox::y_range() const { return {yAxis->range().lower, yAxis->range().upper}; }
void CurveViewBox::set_x_range(Range r) { xAxis->setRange(r.first, r.second); }
void CurveViewBox::set_y_range(Range r) { yAxis->setRange(r.first, r.second); }

// A plot nobody sees (hidden, or scrolled out of a grid taller than the
// screen) is only marked; it draws once it is painted again. With 100 big
// cells, drawing them all would allocate and fill a buffer per plot.
bool CurveViewBox::out_of_view() const { return !isVisible() || visibleRegion().isEmpty(); }

void CurveViewBox::request_replot() {
    // A plot out of view is only marked; showEvent or paintEvent draws it later.
    if (out_of_view()) {
        dirty_ = true;
        return;
    }
    pacer().request(this);
}

void CurveViewBox::showEvent(QShowEvent* ev) {
    QCustomPlot::showEvent(ev);
    if (dirty_ && !out_of_view()) {
        dirty_ = false;
        pacer().request(this);
    }
}

void CurveViewBox::resizeEvent(QResizeEvent* ev) {
    if (out_of_view()) {
        // Skips the base class's handling and only sets the viewport to the new size; the drawing
        // waits until the plot is seen.
        setViewport(rect());
        dirty_ = true;
        return;
    }
    QCustomPlot::resizeEvent(ev);
}

void CurveViewBox::paintEvent(QPaintEvent* ev) {
    if (dirty_) {
        dirty_ = false;
        // A plot marked while out of view draws before the base class paints its buffer.
        replot(QCustomPlot::rpQueuedRefresh);
    }
    QCustomPlot::paintEvent(ev);
}

void CurveViewBox::reset_view() {
    _follow_time = true;
    // Time following resumes; any range change comes from the callback.
    if (_reset_cb) _reset_cb();
    request_replot();
}

void CurveViewBox::_clamp_range() {
    if (auto x = clamp_x(x_range())) set_x_range(*x);
    // Y is clamped only when the group supplies the full y range to clamp against.
    if (_group && _group->y_axis_range) {
        if (auto y = clamp_y(y_range(), _group->y_axis_range())) set_y_range(*y);
    }
}

void CurveViewBox::copy_ranges_to_group() {
    // Ranges are shared only in a synced group. Each other plot takes both axes and asks for its
    // own redraw.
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
    // Axis 'x' zooms time; any other value, including having no group, zooms y.
    if (_group && _group->axis == 'x')
        set_x_range(scale_range(x_range(), factor, center));
    else
        set_y_range(scale_range(y_range(), factor, center));
    _clamp_range();
    copy_ranges_to_group();
    request_replot();
}

void CurveViewBox::wheelEvent(QWheelEvent* ev) {
    // A purely horizontal wheel counts when the vertical delta is zero; with neither, the event
    // goes on unhandled.
    const int delta = ev->angleDelta().y() != 0 ? ev->angleDelta().y() : ev->angleDelta().x();
    if (delta == 0) {
        ev->ignore();
        return;
    }
    // A positive delta scales the range by 1/ZOOM, a negative one by ZOOM.
    const double factor = delta > 0 ? 1.0 / ZOOM : ZOOM;
    const bool x_axis = _group && _group->axis == 'x';
    const QPointF pos = ev->position();
    const QRect bounds = axisRect()->rect();
    double center;
    // Over the axis rect, the zoom centres on the value under the cursor; elsewhere, such as over
    // the labels, it centres on the middle of the range.
    if (bounds.contains(pos.toPoint()))
        center = x_axis ? xAxis->pixelToCoord(pos.x()) : yAxis->pixelToCoord(pos.y());
    else
        center = x_axis ? xAxis->range().center() : yAxis->range().center();
    // A manual zoom stops following time until a reset.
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
    // Motion shorter than the drag distance is ignored, so a click with a little jitter stays a
    // click and switches the axis on release.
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
    // Only a left press released without a drag counts as a click.
    const bool click = pressed_left_ && !dragged_ && ev->button() == Qt::LeftButton;
    pressed_left_ = false;
    QCustomPlot::mouseReleaseEvent(ev);
    if (click && _group) {
        // The click switches the zoom axis for every plot of the group.
        _group->axis = _group->axis == 'y' ? 'x' : 'y';
        ev->accept();
    }
}

void CurveViewBox::keyPressEvent(QKeyEvent* ev) {
    if (ev->key() != Qt::Key_Escape) {
        QCustomPlot::keyPressEvent(ev);
        return;
    }
    // Esc resets every plot of a synced group, and otherwise only this one.
    if (_group && _group->sync) {
        for (CurveViewBox* v : _group->views)
            if (v) v->reset_view();
    } else {
        reset_view();
    }
    ev->accept();
}

}  // namespace qwt
