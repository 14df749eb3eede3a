// Pictures of big text compared the way Qt itself differs: its outline fill
// of the same text, moved by whole pixels, gives channels up to
// TEXT_SAME apart (it rounds curves by where they fall); a text a quarter
// pixel off is about 50 apart.
#pragma once
#include <QImage>

#include <algorithm>
#include <climits>
#include <cstdlib>

constexpr int TEXT_SAME = 4;

// Largest difference of any channel of any pixel; INT_MAX for other sizes.
inline int largest_channel_gap(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return INT_MAX;
    int gap = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb u = a.pixel(x, y), v = b.pixel(x, y);
            gap = std::max({gap, std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)),
                            std::abs(qBlue(u) - qBlue(v)), std::abs(qAlpha(u) - qAlpha(v))});
        }
    return gap;
}
