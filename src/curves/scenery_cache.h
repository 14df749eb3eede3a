// Sceneries drawn lately, by key, for plots that would draw the same again.
// In the follow mode the cells of a grid share size, ranges and styling, so
// in each frame the first plot draws its scenery in full and the others
// draw only their data over a copy of it.
#pragma once
#include "curves/scenery_key.h"

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qwt {

// The pictures below and above a plot's data, each the plot's full size.
struct Scenery {
    QPixmap under;  // background and grid, on the plot's background
    QPixmap over;   // axes and tick labels
    // Where `over` is not transparent, in its pixels: drawing these parts
    // alone leaves the same picture, and spares blending the empty rest.
    QVector<QRect> over_ink;
};

// Rectangles that together hold every pixel of `image` that is not fully
// transparent: one per band of `band` rows (fewer where bands match),
// spanning the band's leftmost to rightmost such pixel.
QVector<QRect> ink_bands(const QImage& image, int band = 8);

class SceneryCache {
public:
    // Makes the scenery from the plot that drew it, or null when that plot
    // has since drawn something else or is gone.
    using Make = std::function<std::shared_ptr<const Scenery>()>;
    static constexpr std::size_t MAX_ENTRIES = 6;

    // The one cache of the window thread.
    static SceneryCache& instance();

    // A scenery drawn for an equal key, or null.
    std::shared_ptr<const Scenery> find(const SceneryKey& key);
    // A plot has just drawn the scenery of `key` in full. The pictures are
    // copied only when another plot asks for them, so a plot that shares
    // with nobody pays nothing.
    void offer(const SceneryKey& key, Make make);
    void clear() { entries_.clear(); }

private:
    struct Entry {
        SceneryKey key;
        Make make;
        std::shared_ptr<const Scenery> made;
        std::uint64_t used = 0;
    };
    std::vector<Entry> entries_;
    std::uint64_t clock_ = 0;
};

}  // namespace qwt
