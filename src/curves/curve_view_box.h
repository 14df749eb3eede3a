// The plot of one probe cell with its own mouse handling: wheel zoom along
// the shared zoom axis, click to switch that axis, drag to pan, ranges kept
// inside non-negative time and the set Y range, optional copying of the
// ranges to every cell, and Esc back to following the newest data.
#pragma once
#include "core/y_axis.h"
#include "curves/scenery_key.h"

#include <qcustomplot.h>

#include <QPoint>
#include <QPointer>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qwt {

class CurveViewBox;
class OverlayPaintCache;
struct Scenery;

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
    ~CurveViewBox() override;

    ZoomGroup* _group;
    bool _follow_time = true;
    std::function<void()> _reset_cb;

    void _clamp_range();
    void _scale(double factor, double center);

    Range x_range() const;
    Range y_range() const;
    void set_x_range(Range r);
    void set_y_range(Range r);
    // Coalesced redraw: gathered into frames at most 40 ms apart. Only a
    // plot on screen draws; one that is hidden, scrolled away or not shown
    // yet draws when it is next painted.
    void request_replot();
    // Drawn on screen at this moment: shown and not scrolled out of sight.
    bool on_screen() const;
    // The plot has drawing buffers (only while on screen).
    bool holds_buffers() const { return !mPaintBuffers.isEmpty(); }
    // Its content changed since it was last drawn.
    bool stale() const { return stale_; }
    // Soon drops the buffers of every plot that is no longer on screen (after
    // a scroll, which moves plots without telling them).
    static void sweep_offscreen_soon();
    // Back to following: the reset callback restores window and Y range.
    void reset_view();
    // A pictured overlay that sits on the plot: drawn with the plot's own
    // paint, in its painter, instead of by a paint of its own.
    void add_overlay(OverlayPaintCache* overlay);
    // Its last draw took its scenery (background, grid, axes) from another
    // plot that drew the same, and drew only its data.
    bool shares_scenery() const { return scenery_ != nullptr; }
    // What decides the look of its scenery, as it stands.
    SceneryKey scenery_key() const;
    // Whether plots may share their scenery at all (on by default).
    static void set_scenery_sharing(bool on);

protected:
    void wheelEvent(QWheelEvent* ev) override;
    void mousePressEvent(QMouseEvent* ev) override;
    void mouseMoveEvent(QMouseEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void resizeEvent(QResizeEvent* ev) override;
    void paintEvent(QPaintEvent* ev) override;
    void hideEvent(QHideEvent* ev) override;
    void childEvent(QChildEvent* ev) override;

private:
    friend class ReplotPacer;
    void replot_now();
    bool buffers_fit();
    bool draw_data_only(const SceneryKey& key);
    bool data_apart() const;
    void draw_data(QCPPainter* painter);
    std::shared_ptr<const Scenery> capture_scenery() const;
    void drop_buffers();
    void copy_ranges_to_group();
    // Plain pointers: each is removed as it goes, and a paint reads them for
    // every plot, where a QPointer's check costs a cache miss each.
    std::vector<OverlayPaintCache*> overlays_;
    QPoint press_pos_;
    bool pressed_left_ = false;
    bool dragged_ = false;
    bool stale_ = true;
    bool pending_ = false;
    // Scenery of another plot drawn beneath and above this one's data, or
    // null when its own buffers hold all of it.
    std::shared_ptr<const Scenery> scenery_;
    std::uint64_t full_draws_ = 0;
    // Layers, axes and layout elements are children of the plot: a count of
    // their comings and goings tells when its make was last checked.
    std::uint64_t children_changes_ = 0;
    mutable std::uint64_t make_checked_at_ = ~std::uint64_t(0);
    mutable bool make_plain_ = false;
    QSize drawn_size_;
    double drawn_ratio_ = 0;
};

}  // namespace qwt
