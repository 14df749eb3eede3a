/*
 * Keeps up to six sceneries by key. The pictures are made through the offering plot's Make
 * callback only when another plot first asks, and the least recently used entry is evicted by a
 * running clock. Keys that are not known are never stored or found. ink_bands finds the rectangles
 * of an image that hold any ink.
 */
#include "curves/scenery_cache.h"

#include <algorithm>

namespace qwt {

QVector<QRect> ink_bands(const QImage& image, int band) {
    QVector<QRect> out;
    if (image.isNull() || band < 1) return out;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = argb.width(), h = argb.height();
    // Each band of rows gives at most one rectangle, from its first to its last inked row and its
    // leftmost to its rightmost inked column. For example, with band 8 and a height of 20, bands
    // start at rows 0, 8 and 16, and the last one is only four rows tall.
    for (int top = 0; top < h; top += band) {
        const int bottom = std::min(h, top + band);
        int left = w, right = -1, first = -1, last = -1;
        for (int y = top; y < bottom; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            int x0 = 0;
            while (x0 < w && qAlpha(row[x0]) == 0) ++x0;
            if (x0 == w) continue;
            int x1 = w - 1;
            while (qAlpha(row[x1]) == 0) --x1;
            left = std::min(left, x0);
            right = std::max(right, x1);
            if (first < 0) first = y;
            last = y;
        }
        if (right < 0) continue;
        const QRect r(left, first, right - left + 1, last - first + 1);
        // A band that carries on the one above with the same span joins it.
        if (!out.isEmpty() && out.back().left() == r.left() && out.back().right() == r.right() &&
            out.back().bottom() + 1 == r.top())
            out.back().setBottom(r.bottom());
        else
            out.push_back(r);
    }
    return out;
}

SceneryCache& SceneryCache::instance() {
    static SceneryCache* c = new SceneryCache();  // lives as long as the window thread
    return *c;
}

std::shared_ptr<const Scenery> SceneryCache::find(const SceneryKey& key) {
    if (!key.known) return {};
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!(it->key == key)) continue;
        // The first request makes the pictures and drops the callback. A null result means the
        // plot has since moved on, so the entry is erased rather than asked again.
        if (!it->made) {
            it->made = it->make ? it->make() : nullptr;
            it->make = nullptr;
            if (!it->made) {
                entries_.erase(it);
                return {};
            }
        }
        it->used = ++clock_;
        return it->made;
    }
    return {};
}

void SceneryCache::offer(const SceneryKey& key, Make make) {
    if (!key.known) return;
    for (Entry& e : entries_)
        if (e.key == key) {
            // A picture already made stays: it is what this plot drew too.
            if (!e.made) e.make = std::move(make);
            e.used = ++clock_;
            return;
        }
    // When the cache is full, the entry with the smallest clock value gives way to the new one.
    if (entries_.size() >= MAX_ENTRIES) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const Entry& a, const Entry& b) { return a.used < b.used; });
        entries_.erase(oldest);
    }
    entries_.push_back(Entry{key, std::move(make), nullptr, ++clock_});
}

}  // namespace qwt
