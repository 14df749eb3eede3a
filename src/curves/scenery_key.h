// Everything that decides how a plot's scenery looks: its background, grid,
// axes and tick labels, all but the data. Two plots with equal keys draw
// the same scenery pixel for pixel, so one drawing can serve both.
#pragma once
#include <qcustomplot.h>

#include <QBrush>
#include <QLocale>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <optional>

namespace qwt {

// One shown axis with its grid. Made from the axis's own values, never
// default-made: a default font asks the application for its font, under a
// lock, at a cost that shows with 100 plots a frame.
struct AxisLook {
    explicit AxisLook(const QCPAxis& axis);
    QCPRange range;
    bool reversed = false;
    int scale_type = 0;
    bool ticks = false, tick_labels = false, sub_ticks = false;
    QFont tick_label_font, label_font;
    QColor tick_label_color, label_color;
    double tick_label_rotation = 0;
    int tick_label_side = 0, tick_label_padding = 0, label_padding = 0, padding = 0, offset = 0;
    QString number_format;
    int number_precision = 0;
    int tick_in = 0, tick_out = 0, sub_tick_in = 0, sub_tick_out = 0;
    QPen base_pen, tick_pen, sub_tick_pen;
    QString label;
    int selected = 0;
    std::array<double, 8> endings{};
    // Only the plain ticker is described by these; any other kind of ticker
    // makes the look unknown (see `known`).
    bool plain_ticker = false;
    int tick_count = 0, tick_step_strategy = 0;
    double tick_origin = 0;
    bool grid = false, sub_grid = false, grid_aa = false, sub_grid_aa = false, zero_line_aa = false;
    QPen grid_pen, sub_grid_pen, zero_line_pen;

    bool operator==(const AxisLook& o) const;
};

struct SceneryKey {
    QSize size;
    double pixel_ratio = 1;
    QRect axis_rect;  // where the data go: the same on both plots
    // What else decides where that is, and how tick labels read.
    int auto_margins = 0;
    QMargins minimum_margins, fixed_margins;
    QLocale locale;
    QBrush background, rect_background;
    int antialiased = 0, not_antialiased = 0, hints = 0;
    bool legend = false;
    // The layers below and above the data, by what they hold and show.
    std::array<int, 3> layer_children{};
    std::array<bool, 3> layer_visible{};
    int shown_axes = 0;  // bottom, left, top, right: bits 0 to 3
    // The shown ones, by side; kept in place, as a key is made for every
    // plot and frame.
    std::array<std::optional<AxisLook>, 4> axes;
    // False when the plot holds something these fields do not describe; such
    // a key matches no other.
    bool known = false;

    // The plot's layers must be, in this order: "background", "grid",
    // "main" (the data) and "axes"; its axes the four of its one axis rect.
    // `background` is the plot's background brush, which QCustomPlot does
    // not hand out. `made_plain` says the caller knows `plain_make` holds,
    // as nothing was added to or taken from the plot since it last did.
    static SceneryKey of(const QCustomPlot& plot, const QBrush& background, bool made_plain = false);
    // The layers by name, and one axis on each side of the axis rect: what
    // only the adding or removing of a layer or axis changes.
    static bool plain_make(const QCustomPlot& plot);
    bool operator==(const SceneryKey& o) const;
};

// Gives the pens of the plot's axes and grids, and its background brushes,
// one copy shared with every other plot whose pens and brushes are equal.
// Keys then copy and compare them by pointer, where each plot's own copies
// cost a cache miss or two per key and frame. What is drawn does not
// change.
void share_pens_and_brushes(QCustomPlot& plot);

}  // namespace qwt
