/*
 * Lays out a horizontal row that may break into two lines at item index wrap_at_ when it is given
 * less width than the one-line minimum. A wrap_at_ outside 1..count()-1 means no wrap, and
 * unwrapped sizes and placement are left to QHBoxLayout. When wrapping, minimumSize,
 * heightForWidth and setGeometry compute the two lines themselves. place_line gives each item its
 * minimum width, moves items toward their size hints in proportion to their distance from them,
 * then shares the rest by stretch factor.
 */
#include "widgets/wrap_row_layout.h"

#include <QWidget>
#include <algorithm>
#include <vector>

namespace qwt {

void WrapRowLayout::set_wrap_at(int index) {
    wrap_at_ = index;
    // Invalidating makes the parent ask for sizes and geometry again.
    invalidate();
}

QSize WrapRowLayout::line_minimum(int from, int to) const {
    int w = 0, h = 0, shown = 0;
    for (int i = from; i < to; ++i) {
        QLayoutItem* it = itemAt(i);
        // Hidden and empty items take no width and no spacing. Example: minimums of 50, 30 and 40
        // with spacing 6 give 132.
        if (!it || it->isEmpty()) continue;
        const QSize m = it->minimumSize();
        w += m.width();
        h = std::max(h, m.height());
        ++shown;
    }
    if (shown > 1) w += spacing() * (shown - 1);
    return {w, h};
}

int WrapRowLayout::line_height(int from, int to) const {
    int h = 0;
    for (int i = from; i < to; ++i) {
        QLayoutItem* it = itemAt(i);
        if (!it || it->isEmpty()) continue;
        // Each item's hint height capped at its maximum height; the line is as tall as its tallest
        // item.
        h = std::max(h, std::min(it->sizeHint().height(), it->maximumSize().height()));
    }
    return h;
}

int WrapRowLayout::one_line_width() const { return QHBoxLayout::minimumSize().width(); }

QSize WrapRowLayout::minimumSize() const {
    const QSize one = QHBoxLayout::minimumSize();
    if (wrap_at_ <= 0 || wrap_at_ >= count()) return one;
    const QMargins m = contentsMargins();
    // Example: a one-line minimum of 300, lines of 140 and 120, and margins of 5 on each side give
    // 150. The height stays the one-line minimum, because heightForWidth supplies the wrapped
    // height.
    const int w = std::max(line_minimum(0, wrap_at_).width(), line_minimum(wrap_at_, count()).width());
    return {std::min(one.width(), w + m.left() + m.right()), one.height()};
}

bool WrapRowLayout::hasHeightForWidth() const {
    return (wrap_at_ > 0 && wrap_at_ < count()) || QHBoxLayout::hasHeightForWidth();
}

int WrapRowLayout::heightForWidth(int width) const {
    // Uses the same test as setGeometry, so the height asked for and the placement agree. Spacing
    // between the lines counts only when both hold something.
    if (wrap_at_ <= 0 || wrap_at_ >= count() || width >= one_line_width())
        return QHBoxLayout::hasHeightForWidth() ? QHBoxLayout::heightForWidth(width) : sizeHint().height();
    const QMargins m = contentsMargins();
    const int h1 = line_height(0, wrap_at_), h2 = line_height(wrap_at_, count());
    return m.top() + h1 + (h1 > 0 && h2 > 0 ? spacing() : 0) + h2 + m.bottom();
}

void WrapRowLayout::setGeometry(const QRect& rect) {
    wrapped_ = wrap_at_ > 0 && wrap_at_ < count() && rect.width() < one_line_width();
    if (!wrapped_) {
        QHBoxLayout::setGeometry(rect);
        return;
    }
    // Only stores the rectangle, so the items are not placed as one row before the two lines are
    // laid out below.
    QLayout::setGeometry(rect);
    const QRect r = rect.marginsRemoved(contentsMargins());
    const int h1 = line_height(0, wrap_at_), h2 = line_height(wrap_at_, count());
    place_line(0, wrap_at_, QRect(r.x(), r.y(), r.width(), h1));
    place_line(wrap_at_, count(), QRect(r.x(), r.y() + h1 + (h1 > 0 && h2 > 0 ? spacing() : 0), r.width(), h2));
}

void WrapRowLayout::place_line(int from, int to, const QRect& rect) {
    struct Item {
        QLayoutItem* item;
        int min, hint, max, stretch, w;
    };
    std::vector<Item> items;
    for (int i = from; i < to; ++i) {
        QLayoutItem* it = itemAt(i);
        if (!it || it->isEmpty()) continue;
        const int mn = it->minimumSize().width();
        const int mx = std::max(mn, it->maximumSize().width());
        const int hint = std::clamp(it->sizeHint().width(), mn, mx);
        items.push_back({it, mn, hint, mx, stretch(i), mn});
    }
    if (items.empty()) return;
    // Negative when the line is too narrow; items then keep their minimums and run past the right
    // edge.
    int left = rect.width() - spacing() * int(items.size() - 1);
    for (const Item& it : items) left -= it.min;
    // Up to each item's wish, in proportion to how far it is from it.
    int want = 0;
    for (const Item& it : items) want += it.hint - it.min;
    // Example: 30 px to spare and two items 20 and 40 short of their hints: want 60, give 30, so
    // they grow by 10 and 20.
    if (want > 0 && left > 0) {
        const int give = std::min(left, want);
        int given = 0;
        for (Item& it : items) {
            const int g = int(qint64(give) * (it.hint - it.min) / want);
            it.w += g;
            given += g;
        }
        left -= given;
        for (Item& it : items)  // rounding rest, one pixel at a time
            if (left > 0 && it.w < it.hint) ++it.w, --left;
    }
    // The rest by stretch factor, to the items that can grow.
    for (int round = 0; round < 4 && left > 0; ++round) {
        // Only items still below their maximum count, and zero-stretch items get nothing. Up to
        // four rounds pass on what capped items could not take; pixels lost to integer division
        // stay unused.
        int total = 0;
        for (const Item& it : items)
            if (it.w < it.max) total += it.stretch;
        if (total == 0) break;
        int given = 0;
        for (Item& it : items) {
            if (it.w >= it.max || it.stretch == 0) continue;
            const int g = std::min(it.max - it.w, int(qint64(left) * it.stretch / total));
            it.w += g;
            given += g;
        }
        if (given == 0) break;
        left -= given;
    }
    // Items sit left to right from the line's start at the line's full height, so unused width
    // remains at the right.
    int x = rect.x();
    for (const Item& it : items) {
        it.item->setGeometry(QRect(x, rect.y(), it.w, rect.height()));
        x += it.w + spacing();
    }
}

}  // namespace qwt
