/*
 * Pure arithmetic on axis ranges with no shared state: the Y range from centre and offset clipped
 * to 0..upper, automatic growth of that range to a round top, the time window, and the clamps
 * applied after zoom and pan.
 */
#include "core/y_axis.h"

#include <algorithm>
#include <cmath>

namespace qwt {

Range y_axis_range(int center, int offset, double upper) {
    return {std::max(0.0, double(center) - offset), std::min(upper, double(center) + offset)};
}

int y_offset_limit(int center, double upper) {
    // For example, centre 30 and upper 100 give min(30, 70) = 30.
    return std::max(1, int(std::min<double>(center, upper - center)));
}

std::optional<int> auto_grow_half(double vmax, double cur_high, double upper) {
    if (!std::isfinite(vmax) || vmax <= cur_high || cur_high >= upper) return std::nullopt;
    int digits = 1;
    for (double ip = std::floor(vmax); ip >= 10.0; ip /= 10.0) ++digits;
    const double e = std::pow(10.0, digits - 1);
    double top = 10 * e;
    // The top becomes the first of 1, 2 or 5 times the decade that covers vmax. For vmax 37, e is
    // 10 and the top is 50, so the half is 25. For vmax 3.2, the top is 5, rounded up to 6, so the
    // half is 3.
    for (double m : {1.0, 2.0, 5.0}) {
        if (m * e >= vmax) {
            top = m * e;
            break;
        }
    }
    long long t = (long long)std::min(top, upper);
    // An odd top (5) cannot be written as 2·half; round up so the range
    // still covers the value.
    if (t % 2 != 0 && t + 1 <= upper) ++t;
    return int(t / 2);
}

Range time_window(double now, double seconds) { return {std::max(0.0, now - seconds), now + 1.0}; }

std::optional<Range> clamp_x(Range x) {
    if (x.first < 0 && x.second > x.first) return Range{0.0, x.second - x.first};
    return std::nullopt;
}

std::optional<Range> clamp_y(Range y, Range set) {
    const double lo = std::max(set.first, y.first);
    const double hi = std::min(set.second, y.second);
    // Nothing is returned when the overlap is empty or y already lies inside the set range.
    if (lo < hi && (lo != y.first || hi != y.second)) return Range{lo, hi};
    return std::nullopt;
}

Range scale_range(Range r, double factor, double center) {
    return {center + (r.first - center) * factor, center + (r.second - center) * factor};
}

}  // namespace qwt
