// The plot of one probe cell with its own mouse handling: wheel zoom along
// the shared zoom axis, click to switch that axis, drag to pan, ranges kept
// inside non-negative time and the set Y range, optional copying of the
// ranges to every cell, and Esc back to following the newest data.
#pragma once
#include "realtime/y_axis.h"

#include <qcustomplot.h>

#include <QPoint>
#include <QVector>
#include <functional>

namespace qwt {

class CurveViewBox;

// Zoom state shared by the curves of all cells.
struct ZoomGroup {
    char axis = 'y';  // the axis the wheel zooms: 'y' or 'x'
    bool sync = false;
    QVector<CurveViewBox*> views;
    QObject* tab = nullptr;
    std::function<Range()> y_axis_range;
};

class CurveViewBox : public QCustomPlot {
    Q_OBJECT
public:
    static constexpr double ZOOM = 1.3;

    CurveViewBox(ZoomGroup* group, std::function<void()> reset_cb = {}, QWidget* parent = nullptr);

    ZoomGroup* _group;
    bool _follow_time = true;
    std::function<void()> _reset_cb;

    void _clamp_range();
    void _scale(double factor, double center);

    Range x_range() const;
    Range y_range() const;
    void set_x_range(Range r);
    void set_y_range(Range r);
    // Coalesced redraw: gathered into frames at most 40 ms apart, none while
    // hidden or scrolled out of view (such a curve redraws when painted).
    void request_replot();
    // Back to following: the reset callback restores window and Y range.
    void reset_view();

protected:
    void wheelEvent(QWheelEvent* ev) override;
    void mousePressEvent(QMouseEvent* ev) override;
    void mouseMoveEvent(QMouseEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void showEvent(QShowEvent* ev) override;
    void resizeEvent(QResizeEvent* ev) override;
    void paintEvent(QPaintEvent* ev) override;

private:
    bool out_of_view() const;
    void copy_ranges_to_group();
    QPoint press_pos_;
    bool pressed_left_ = false;
    bool dragged_ = false;
    bool dirty_ = false;
};

}  // namespace qwt
