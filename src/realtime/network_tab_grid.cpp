// Probe grid and curve axes of the real-time tab.
#include "realtime/network_tab.h"

#include "core/probe_grid.h"
#include "core/profile.h"
#include "core/y_axis.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"
#include "widgets/tab_widgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <qcustomplot.h>

namespace qwt {

// ---- grid ----

void NetworkTab::_rebuild_cells() {
    // The first cells are made without layout placement, because _do_rebuild_cells places every
    // cell next; single mode is then worked out over the full set before a view is chosen.
    _ensure_cells(initial_cell_count(rows_n, cols_n, INITIAL_CELLS, MAX_PROBES), false);
    _do_rebuild_cells();
    _apply_single_mode();
    int view = _startup_view;
    // A stored view outside 0..2 falls back to 0, and single mode turns view 0 into 1.
    if (view < 0 || view > 2) view = 0;
    if (_single_mode && view == 0) view = 1;
    _set_all_view(view);
    _apply_y_range();
}

// Only appends cells, never removes them, so cell indices stay stable; the target is capped at
// MAX_PROBES, and false means nothing was made. With layout false the caller must place the new
// cells itself, as _rebuild_cells and _on_apply_grid do.
bool NetworkTab::_ensure_cells(int target, bool layout) {
    target = std::min(target, int(MAX_PROBES));
    if (target <= cells.size()) return false;
    const int first_new = cells.size();
    // Painting is suspended so that adding many cells costs one repaint, when it is re-enabled
    // after the loop.
    grid_container->setUpdatesEnabled(false);
    const Range yr = y_axis_range();
    const bool show_addr = cb_show_addr->isChecked();
    for (int i = first_new; i < target; ++i) {
        auto* cell = new ProbeCell(i, this, grid_container);
        cell->setMinimumHeight(120);
        cells.append(cell);
        cell->plot->set_y_range(yr);
        _bind_wheel_ignore(cell);
        cell->lbl_addr->setVisible(show_addr);
        cell->sp_addr->setVisible(show_addr);
        if (layout) {
            const auto rc = cell_place(i, cols_n);
            grid_layout->addWidget(cell, rc.first, rc.second);
        }
    }
    grid_container->setUpdatesEnabled(true);
    // The zoom group is rebuilt from every cell so that new plots join the synchronised zoom.
    _zoom_group.views.clear();
    for (ProbeCell* c : cells) _zoom_group.views.append(c->plot);
    // At least one cell exists here, because target exceeded the old count; new cells copy cell
    // 0's view.
    const int view = cells[0]->stack->currentIndex();
    for (int i = first_new; i < cells.size(); ++i) cells[i]->stack->setCurrentIndex(view);
    if (layout) _update_cell_heights();
    return true;
}

// Reads every stored address slot; a missing or non-numeric value counts as 0. If the last
// configured slot is 40 and there are 16 cells, the grid grows to 41 placed cells.
void NetworkTab::_ensure_configured_cells() {
    QSettings s(QStringLiteral("Qingwt"), ACTIVE().app_namespace + QStringLiteral("_Network"));
    std::vector<int> addrs(MAX_PROBES, 0);
    for (int i = 0; i < MAX_PROBES; ++i) {
        bool ok = false;
        const int a = s.value(QStringLiteral("probe_addr_%1").arg(i)).toString().trimmed().toInt(&ok);
        addrs[std::size_t(i)] = ok ? a : 0;
    }
    const int last = last_configured_index(addrs);
    // New cells may bring addresses: without this, a second probe beyond the
    // first screen would leave the tab in single mode (no average alarm).
    if (last >= cells.size() && _ensure_cells(last + 1, true)) _apply_single_mode();
}

// Deleting the taken layout items removes only their wrappers; the cells stay alive in cells and
// are added back below.
void NetworkTab::_do_rebuild_cells() {
    if (cells.isEmpty()) return;
    grid_container->setUpdatesEnabled(false);
    while (QLayoutItem* item = grid_layout->takeAt(0)) delete item;
    // Stretch factors are cleared over the layout's current row and column counts, so values set
    // for an earlier column count do not linger.
    for (int r = 0; r < grid_layout->rowCount(); ++r) grid_layout->setRowStretch(r, 0);
    for (int c = 0; c < grid_layout->columnCount(); ++c) grid_layout->setColumnStretch(c, 0);
    for (int i = 0; i < cells.size(); ++i) {
        const auto rc = cell_place(i, cols_n);
        grid_layout->addWidget(cells[i], rc.first, rc.second);
    }
    for (int c = 0; c < cols_n; ++c) grid_layout->setColumnStretch(c, 1);
    // Row count of a full grid, rounded up: 10 probes in 3 columns give 4 rows.
    const int rows = (MAX_PROBES + cols_n - 1) / cols_n;
    for (int r = 0; r < rows; ++r) grid_layout->setRowStretch(r, 0);
    grid_container->setUpdatesEnabled(true);
    scroll_area->verticalScrollBar()->setValue(0);
    // Deferred to a later turn of the event loop, so the heights are computed after the rebuilt
    // layout has been processed.
    QTimer::singleShot(0, this, [this] { _update_cell_heights(); });
}

void NetworkTab::_update_cell_heights() {
    if (cells.isEmpty()) return;
    int top = 0, bottom = 0, l = 0, r = 0;
    grid_layout->getContentsMargins(&l, &top, &r, &bottom);
    const auto h = cell_height(scroll_area->viewport()->height(), rows_n,
                               grid_layout->verticalSpacing(), top, bottom);
    // No height from cell_height leaves the cells as they are; below that, only cells whose bounds
    // differ are touched.
    if (!h) return;
    for (ProbeCell* c : cells)
        if (c->minimumHeight() != *h || c->maximumHeight() != *h) c->setFixedHeight(*h);
}

void NetworkTab::_on_grid_scroll(int value) {
    // Curves scrolled out of sight give their drawing buffers back.
    CurveViewBox::sweep_offscreen_soon();
    // Tables scrolled into sight take the rows they missed.
    for (ProbeCell* c : cells) c->follow_if_pending();
    // Grows nothing until the grid is ready; near the bottom, BATCH more cells are placed, and
    // none once MAX_PROBES is reached.
    if (!_grid_ready) return;
    const QScrollBar* bar = scroll_area->verticalScrollBar();
    if (near_bottom(value, bar->maximum(), bar->pageStep())) _ensure_cells(cells.size() + BATCH, true);
}

void NetworkTab::_on_apply_grid() {
    rows_n = sp_rows->value();
    const int cols = sp_cols->value();
    // A column change needs a full rebuild, deferred to _rebuild_timer; a change to the rows alone
    // only resizes the cells.
    if (cols != cols_n) {
        cols_n = cols;
        _ensure_cells(cells.size() + BATCH, false);
        _rebuild_timer->start();
    } else {
        _update_cell_heights();
    }
}

void NetworkTab::_on_show_addr_toggled(bool checked) {
    for (ProbeCell* c : cells) {
        c->lbl_addr->setVisible(checked);
        c->sp_addr->setVisible(checked);
        c->_recalc_font();  // the value may take the room the box leaves
    }
}

// ---- axes ----

std::pair<double, double> NetworkTab::y_axis_range() const {
    // Built from the centre and offset boxes, bounded by the upper end of the profile's y range.
    return qwt::y_axis_range(sp_y_center->value(), sp_y_offset->value(), ACTIVE().y_range.second);
}

void NetworkTab::_sync_y_offset_limit() {
    const int limit = y_offset_limit(sp_y_center->value(), ACTIVE().y_range.second);
    // Setting a narrower range also pulls the offset's current value into 1..limit.
    sp_y_offset->setRange(1, limit);
}

void NetworkTab::_on_y_center_changed() {
    _sync_y_offset_limit();
    _apply_y_range();
}

void NetworkTab::_apply_y_range() {
    const Range r = y_axis_range();
    for (ProbeCell* c : cells) {
        c->plot->set_y_range(r);
        c->plot->request_replot();
    }
    if (horiz_plot) {
        horiz_plot->yAxis->setRange(r.first, r.second);
        // A queued replot merges with other replot requests instead of drawing at once.
        horiz_plot->replot(QCustomPlot::rpQueuedReplot);
    }
}

void NetworkTab::_on_time_axis_changed() {
    for (ProbeCell* c : cells)
        if (c->has_times()) c->_apply_time_window();
}

// Centre and offset are set with their signals blocked, so no handler applies a half-set range;
// the limit is synced in between because the offset must fit the new centre, and the range is
// applied once at the end.
void NetworkTab::_auto_grow_y(std::optional<double> vmax) {
    if (!vmax) return;
    const auto half = auto_grow_half(*vmax, y_axis_range().second, ACTIVE().y_range.second);
    if (!half) return;
    {
        const QSignalBlocker b(sp_y_center);
        sp_y_center->setValue(*half);
    }
    _sync_y_offset_limit();
    {
        const QSignalBlocker b(sp_y_offset);
        sp_y_offset->setValue(*half);
    }
    _apply_y_range();
}

void NetworkTab::_on_sync_zoom_toggled(bool checked) { _zoom_group.sync = checked; }

void NetworkTab::_bind_wheel_ignore(QWidget* widget) {
    swallow_wheel(widget);
    // A cell's view stack also gets swallow_wheel.
    if (auto* cell = qobject_cast<ProbeCell*>(widget)) swallow_wheel(cell->stack);
}

}  // namespace qwt
