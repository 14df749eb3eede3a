/*
 * Builds the key that tells whether two plots would draw the same background, grid and axes, and
 * pools equal pens and brushes. SceneryKey::of records the size, pixel ratio and rendering
 * settings. Only for a plot of the plain make (one axis rect, four standard layers, one axis per
 * side, no background pictures, plain tickers) does it add the rect's geometry and margins and an
 * AxisLook per shown axis. Anything else leaves the key unknown, and an unknown key equals no key.
 * share_pens_and_brushes swaps a plot's pens and brushes for pooled equal ones.
 */
#include "curves/scenery_key.h"

#include <typeinfo>
#include <vector>

namespace qwt {

namespace {
// The axis's ticker as it holds it: its getter hands out a copy, which
// counts a reference in another plot's memory for every key.
struct AxisAccess : QCPAxis {
    // Taking mTicker's address through the derived class gives a pointer to QCPAxis's protected
    // field, which can be applied to any QCPAxis.
    static const QSharedPointer<QCPAxisTicker>& ticker(const QCPAxis& a) { return a.*(&AxisAccess::mTicker); }
};

// The plot's background brush, which QCustomPlot does not hand out.
struct PlotAccess : QCustomPlot {
    // The same member-pointer reach as above, here into QCustomPlot's protected brush.
    static const QBrush& background(const QCustomPlot& p) { return p.*(&PlotAccess::mBackgroundBrush); }
};

// Packs both line endings into eight numbers (style, width, length and inverted, lower end first),
// so that one std::array comparison covers them.
std::array<double, 8> endings_of(const QCPAxis& a) {
    const QCPLineEnding lo = a.lowerEnding(), up = a.upperEnding();
    return {double(lo.style()), lo.width(), lo.length(), double(lo.inverted()),
            double(up.style()), up.width(), up.length(), double(up.inverted())};
}
}  // namespace

// For an axis without a grid, the grid flags read false and the pens are default, so two grid-less
// axes with equal settings compare equal.
AxisLook::AxisLook(const QCPAxis& a)
    : range(a.range()),
      reversed(a.rangeReversed()),
      scale_type(int(a.scaleType())),
      ticks(a.ticks()),
      tick_labels(a.tickLabels()),
      sub_ticks(a.subTicks()),
      tick_label_font(a.tickLabelFont()),
      label_font(a.labelFont()),
      tick_label_color(a.tickLabelColor()),
      label_color(a.labelColor()),
      tick_label_rotation(a.tickLabelRotation()),
      tick_label_side(int(a.tickLabelSide())),
      tick_label_padding(a.tickLabelPadding()),
      label_padding(a.labelPadding()),
      padding(a.padding()),
      offset(a.offset()),
      number_format(a.numberFormat()),
      number_precision(a.numberPrecision()),
      tick_in(a.tickLengthIn()),
      tick_out(a.tickLengthOut()),
      sub_tick_in(a.subTickLengthIn()),
      sub_tick_out(a.subTickLengthOut()),
      base_pen(a.basePen()),
      tick_pen(a.tickPen()),
      sub_tick_pen(a.subTickPen()),
      label(a.label()),
      selected(int(a.selectedParts())),
      endings(endings_of(a)),
      grid(a.grid() && a.grid()->visible()),
      sub_grid(a.grid() && a.grid()->subGridVisible()),
      grid_aa(a.grid() && a.grid()->antialiased()),
      sub_grid_aa(a.grid() && a.grid()->antialiasedSubGrid()),
      zero_line_aa(a.grid() && a.grid()->antialiasedZeroLine()),
      grid_pen(a.grid() ? a.grid()->pen() : QPen()),
      sub_grid_pen(a.grid() ? a.grid()->subGridPen() : QPen()),
      zero_line_pen(a.grid() ? a.grid()->zeroLinePen() : QPen()) {
    const QSharedPointer<QCPAxisTicker>& t = AxisAccess::ticker(a);
    // Only a ticker of exactly the base type counts as plain. A subclass may hold settings of its
    // own that are not recorded here, and SceneryKey::of then leaves the key unknown. Without a
    // ticker, the tick fields keep their defaults.
    plain_ticker = t && typeid(*t) == typeid(QCPAxisTicker);
    if (t) {
        tick_count = t->tickCount();
        tick_step_strategy = int(t->tickStepStrategy());
        tick_origin = t->tickOrigin();
    }
}

bool AxisLook::operator==(const AxisLook& o) const {
    // Cheap and likely differences first: the range moves with every reading.
    return range == o.range && tick_labels == o.tick_labels && label == o.label &&
           reversed == o.reversed && scale_type == o.scale_type && ticks == o.ticks && sub_ticks == o.sub_ticks &&
           tick_label_rotation == o.tick_label_rotation && tick_label_side == o.tick_label_side &&
           tick_label_padding == o.tick_label_padding && label_padding == o.label_padding && padding == o.padding &&
           offset == o.offset && number_format == o.number_format && number_precision == o.number_precision &&
           tick_in == o.tick_in && tick_out == o.tick_out && sub_tick_in == o.sub_tick_in &&
           sub_tick_out == o.sub_tick_out && selected == o.selected && endings == o.endings &&
           plain_ticker == o.plain_ticker && tick_count == o.tick_count &&
           tick_step_strategy == o.tick_step_strategy && tick_origin == o.tick_origin && grid == o.grid &&
           sub_grid == o.sub_grid && grid_aa == o.grid_aa && sub_grid_aa == o.sub_grid_aa &&
           zero_line_aa == o.zero_line_aa && tick_label_color == o.tick_label_color &&
           label_color == o.label_color && tick_label_font == o.tick_label_font && label_font == o.label_font &&
           base_pen == o.base_pen && tick_pen == o.tick_pen && sub_tick_pen == o.sub_tick_pen &&
           grid_pen == o.grid_pen && sub_grid_pen == o.sub_grid_pen && zero_line_pen == o.zero_line_pen;
}

// True only when there are exactly four layers named background, grid, main and axes in that
// order, all four axes exist, and the x axis's rect holds exactly one axis of each type.
bool SceneryKey::plain_make(const QCustomPlot& plot) {
    QCPAxisRect* rect = plot.xAxis ? plot.xAxis->axisRect() : nullptr;
    if (!rect || plot.layerCount() != 4) return false;
    for (const QCPAxis* a : {plot.xAxis, plot.yAxis, plot.xAxis2, plot.yAxis2})
        if (!a || rect->axisCount(a->axisType()) != 1) return false;
    static const char* const names[] = {"background", "grid", "main", "axes"};
    for (int i = 0; i < 4; ++i)
        if (plot.layer(i)->name() != QLatin1String(names[i])) return false;
    return true;
}

SceneryKey SceneryKey::of(const QCustomPlot& plot, const QBrush& background, bool made_plain) {
    SceneryKey k;
    k.size = plot.viewport().size();
    k.pixel_ratio = plot.bufferDevicePixelRatio();
    k.background = background;
    k.antialiased = int(plot.antialiasedElements());
    k.not_antialiased = int(plot.notAntialiasedElements());
    k.hints = int(plot.plottingHints());
    k.legend = plot.legend && plot.legend->visible();
    // The plot's own axes, which must be all its axis rect has (counted
    // without building QCustomPlot's lists of rects and axes).
    const QCPAxis* axes[] = {plot.xAxis, plot.yAxis, plot.xAxis2, plot.yAxis2};
    QCPAxisRect* rect = plot.xAxis ? plot.xAxis->axisRect() : nullptr;
    if (!rect || plot.layerCount() != 4 || plot.plotLayout()->elementCount() != 1 ||
        plot.plotLayout()->elementAt(0) != rect)
        return k;
    for (const QCPAxis* a : axes)
        if (!a || a->axisRect() != rect) return k;
    // A caller that has already checked the make passes made_plain and so skips the walk over
    // layers and axes.
    if (!made_plain && !plain_make(plot)) return k;
    // Pictures behind the plot or its data are not compared.
    if (!plot.background().isNull() || !rect->background().isNull()) return k;
    k.axis_rect = rect->rect();
    k.auto_margins = int(rect->autoMargins());
    k.minimum_margins = rect->minimumMargins();
    // Margins are stored only when some side is fixed; with msAll they are left out of the key.
    if (rect->autoMargins() != QCP::msAll) k.fixed_margins = rect->margins();
    k.locale = plot.locale();
    k.rect_background = rect->backgroundBrush();
    // Layers 0, 1 and 3 (background, grid and axes, by the names checked) have their children
    // counted and their visibility kept. Layer 2, main, holds the data and is skipped, so new data
    // leaves the key as it is, while an item added to a scenery layer changes it.
    const int around[] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        k.layer_children[std::size_t(i)] = plot.layer(around[i])->children().size();
        k.layer_visible[std::size_t(i)] = plot.layer(around[i])->visible();
    }
    for (int i = 0; i < 4; ++i) {
        if (!axes[i]->visible()) continue;
        // Bit i stands for axis i in the order x, y, x2, y2, so x and y alone give 3. A hidden
        // axis leaves its look empty.
        k.shown_axes |= 1 << i;
        const AxisLook& look = k.axes[std::size_t(i)].emplace(*axes[i]);
        // The key stays unknown at the first shown axis whose ticker is not plain.
        if (!look.plain_ticker) return k;
    }
    k.known = true;
    return k;
}

bool SceneryKey::operator==(const SceneryKey& o) const {
    return known && o.known && size == o.size && pixel_ratio == o.pixel_ratio && axis_rect == o.axis_rect &&
           auto_margins == o.auto_margins && minimum_margins == o.minimum_margins &&
           fixed_margins == o.fixed_margins && shown_axes == o.shown_axes && axes == o.axes && locale == o.locale &&
           background == o.background && rect_background == o.rect_background &&
           antialiased == o.antialiased && not_antialiased == o.not_antialiased && hints == o.hints &&
           legend == o.legend && layer_children == o.layer_children && layer_visible == o.layer_visible;
}

namespace {
// Equal pens seen so far; past this many, new ones stay as they are.
constexpr std::size_t MAX_SHARED_PENS = 64;

// Searches the pool of up to 64 kept values in order and returns the equal one it finds. Since Qt
// pens and brushes are implicitly shared, every plot then holds the same data. Once the pool is
// full, new values are returned as given and not kept.
template <class T>
T shared(const T& value) {
    // Never freed: pens and brushes may outlive the application object.
    static auto* pool = new std::vector<T>();
    for (const T& v : *pool)
        if (v == value) return v;
    if (pool->size() < MAX_SHARED_PENS) pool->push_back(value);
    return value;
}
}  // namespace

void share_pens_and_brushes(QCustomPlot& plot) {
    // The brush is read through PlotAccess and set back as its pooled equal, so the look does not
    // change.
    plot.setBackground(shared(PlotAccess::background(plot)));
    // Only the default axis rect is treated, and a grid's pens only when the axis has a grid.
    if (QCPAxisRect* rect = plot.axisRect()) rect->setBackground(shared(rect->backgroundBrush()));
    for (QCPAxis* a : {plot.xAxis, plot.yAxis, plot.xAxis2, plot.yAxis2}) {
        if (!a) continue;
        a->setBasePen(shared(a->basePen()));
        a->setTickPen(shared(a->tickPen()));
        a->setSubTickPen(shared(a->subTickPen()));
        if (QCPGrid* g = a->grid()) {
            g->setPen(shared(g->pen()));
            g->setSubGridPen(shared(g->subGridPen()));
            g->setZeroLinePen(shared(g->zeroLinePen()));
        }
    }
}

}  // namespace qwt
