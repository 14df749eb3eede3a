// Where a probe cell's value and curve texts go when the cell is small,
// free of widgets: the address box (top right) and the number badge
// (bottom left) sit over the view, and a value drawn through them cannot
// be read.
#pragma once
#include <QRect>
#include <QSize>
#include <functional>

namespace qwt {

struct ValuePlace {
    QRect area;   // where the value is centred, in view coordinates
    int px = 0;   // its font size
};

// Chooses, among the parts of a `view` that keep clear of `addr_box` (empty
// when hidden) and `badge`, the one that takes the largest value font (from
// `upper` down to 9 px; `width_at`/`height_at` measure the widest value text
// at a size). Ties go to the band across the middle. When no part takes
// even 9 px the whole view is used with the plain fitting rule.
ValuePlace place_value(QSize view, const QRect& addr_box, const QRect& badge, int upper,
                       int current, const std::function<int(int)>& width_at,
                       const std::function<int(int)>& height_at);

// Whether a curve plot of `plot` size shows its tick labels: only when at
// least three labels fit along each axis without touching, given the
// labels' height and the widest label's width.
bool tick_labels_fit(QSize plot, int label_h, int label_w);

}  // namespace qwt
