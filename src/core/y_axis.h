// Arithmetic of the curve axes: the Y range set by centre and offset, its
// automatic growth, the time window and the clamps after zoom and pan.
#pragma once
#include <optional>
#include <utility>

namespace qwt {

using Range = std::pair<double, double>;

// centre ± offset, kept inside 0..upper.
Range y_axis_range(int center, int offset, double upper);
// Largest offset that keeps centre ± offset inside 0..upper, at least 1.
int y_offset_limit(int center, double upper);

// New centre (= offset) so that 0..2·half covers vmax, or nothing when the
// present high end already covers it or the instrument's top is reached.
std::optional<int> auto_grow_half(double vmax, double cur_high, double upper);

// [max(0, now − seconds), now + 1]: the newest point sits 1 s from the edge.
Range time_window(double now, double seconds);

// A window shifted into non-negative time keeping its width.
std::optional<Range> clamp_x(Range x);
// The part of y inside the set range, when it differs from y.
std::optional<Range> clamp_y(Range y, Range set);

// a + (b − a)·factor about center (factor below 1 zooms in).
Range scale_range(Range r, double factor, double center);

}  // namespace qwt
