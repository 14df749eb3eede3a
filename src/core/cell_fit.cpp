#include "core/cell_fit.h"

#include "core/units_format.h"

#include <algorithm>
#include <vector>

namespace qwt {

namespace {
constexpr int GAP = 2;     // between the value and an overlay
constexpr int SIDE = 9;    // the value's margin at the view's sides

// Largest size from `upper` down to 9 that fits, or 0.
int fitting_px(int upper, const QRect& r, const std::function<int(int)>& width_at,
               const std::function<int(int)>& height_at) {
    if (r.width() <= 0 || r.height() <= 0) return 0;
    for (int px = upper; px >= 9; --px)
        if (width_at(px) <= r.width() && height_at(px) <= r.height()) return px;
    return 0;
}
}  // namespace

ValuePlace place_value(QSize view, const QRect& addr_box, const QRect& badge, int upper,
                       int current, const std::function<int(int)>& width_at,
                       const std::function<int(int)>& height_at) {
    const int w = view.width(), h = view.height();
    const bool addr = !addr_box.isEmpty();
    const int top = addr ? addr_box.bottom() + 1 + GAP : 0;
    const int bottom = badge.isEmpty() ? h : badge.top() - GAP;
    const int left = badge.isEmpty() ? SIDE : badge.right() + 1 + GAP;
    const int right = addr ? addr_box.left() - GAP : w - SIDE;
    // The band across the middle first: it keeps the value centred.
    const std::vector<QRect> parts = {
        QRect(QPoint(SIDE, top), QPoint(w - SIDE - 1, bottom - 1)),
        QRect(QPoint(left, top), QPoint(w - SIDE - 1, h - 1)),
        QRect(QPoint(SIDE, 0), QPoint(right - 1, bottom - 1)),
    };
    ValuePlace best;
    for (const QRect& r : parts) {
        const int px = fitting_px(upper, r, width_at, height_at);
        if (px > best.px) best = {r, px};
    }
    if (best.px > 0) return best;
    const QRect all(0, 0, w, h);
    return {all, fit_font_px(upper, w - 18, h - 18, current, width_at, height_at)};
}

bool tick_labels_fit(QSize plot, int label_h, int label_w) {
    // Three labels with a label's room between them, plus the other axis'
    // labels along the edge.
    return plot.height() >= 6 * label_h + label_h && plot.width() >= 6 * label_w + label_w * 2;
}

}  // namespace qwt
