// Arithmetic of the probe grid: how many cells, where and how high.
#pragma once
#include <optional>
#include <utility>
#include <vector>

namespace qwt {

// Cells made at start: one row more than a screen, at least `initial`.
int initial_cell_count(int rows, int cols, int initial, int max_probes);
// (row, column) of cell i.
std::pair<int, int> cell_place(int i, int cols);
// Height that fits `rows` rows into the viewport, at least 80 px; nothing
// while the viewport has no height.
std::optional<int> cell_height(int viewport_h, int rows, int spacing, int margin_top,
                               int margin_bottom);
// Highest index with a non-zero address, 0 when none.
int last_configured_index(const std::vector<int>& addrs);
// The scroll bar is within one page of its end.
bool near_bottom(int value, int maximum, int page_step);

}  // namespace qwt
