/*
 * Pure integer arithmetic for laying out the probe grid, with no widgets involved; each function
 * stands alone.
 */
#include "core/probe_grid.h"

#include <algorithm>

namespace qwt {

int initial_cell_count(int rows, int cols, int initial, int max_probes) {
    // Example: 3 rows of 4 columns, initial 8, max 64 gives (3+1)*4 = 16 cells. max_probes caps
    // the result even when it falls below `initial`.
    return std::min(max_probes, std::max(initial, (rows + 1) * cols));
}

std::pair<int, int> cell_place(int i, int cols) { return {i / cols, i % cols}; }

std::optional<int> cell_height(int viewport_h, int rows, int spacing, int margin_top,
                               int margin_bottom) {
    if (viewport_h <= 0 || rows <= 0) return std::nullopt;
    // Example: viewport 600, 3 rows, spacing 10, margins 5 and 5 gives (600-20-10)/3 = 190. A
    // viewport too small for that yields 80 instead.
    const int fit = (viewport_h - spacing * (rows - 1) - margin_top - margin_bottom) / rows;
    return std::max(80, fit);
}

int last_configured_index(const std::vector<int>& addrs) {
    for (int i = int(addrs.size()) - 1; i >= 0; --i)
        if (addrs[i] != 0) return i;
    return 0;
}

bool near_bottom(int value, int maximum, int page_step) { return value >= maximum - page_step; }

}  // namespace qwt
