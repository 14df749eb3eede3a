// All-probes panel of the real-time tab: a profile of the newest batch
// across the active probes above a table of every recorded batch. The
// history is kept in either mode; the table reads it through its model, so
// a batch adds one row and only a change of the active probes rebuilds.
#include "realtime/network_tab.h"

#include "core/horiz_history.h"
#include "core/units_format.h"
#include "realtime/horiz_table_model.h"
#include "realtime/probe_cell.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <qcustomplot.h>

#include "core/lang.h"

namespace qwt {

namespace {
QVector<int> indices_of(const QVector<ProbeCell*>& active) {
    QVector<int> ids;
    ids.reserve(active.size());
    for (const ProbeCell* c : active) ids.append(c->idx);
    return ids;
}

// One tick per active cell at its position, labelled with the cell's number.
void set_probe_ticks(QCustomPlot* plot, const QVector<ProbeCell*>& active) {
    auto ticker = qSharedPointerDynamicCast<QCPAxisTickerText>(plot->xAxis->ticker());
    if (!ticker) {
        ticker.reset(new QCPAxisTickerText);
        plot->xAxis->setTicker(ticker);
    }
    ticker->clear();
    for (int k = 0; k < active.size(); ++k) ticker->addTick(k + 1, QString::number(active[k]->idx + 1));
}

void set_probe_span(QCustomPlot* plot, int active) {
    const Range x = horiz_x_range(active);
    plot->xAxis->setRange(x.first, x.second);
}

// Drawn only while seen: every batch would otherwise redraw a hidden plot.
// The tab redraws it when it is shown again.
void replot_if_shown(QCustomPlot* plot) {
    if (plot->isVisible()) plot->replot(QCustomPlot::rpQueuedReplot);
}
}  // namespace

QString NetworkTab::_fmt_ts(double t) { return fmt_time_ms(t); }

QVector<ProbeCell*> NetworkTab::_horiz_active_cells() const {
    QVector<ProbeCell*> out;
    for (ProbeCell* c : cells)
        if (c && c->addr > 0) out.append(c);
    return out;
}

void NetworkTab::_toggle_horiz() {
    _horiz_mode = !_horiz_mode;
    stack_main->setCurrentIndex(_horiz_mode ? 1 : 0);
    btn_horiz->setText(qwt::tr(_horiz_mode ? QStringLiteral("纵  向") : QStringLiteral("横  向")));
    box_grid_row->setVisible(!_horiz_mode);
    x_axis_row->setVisible(!_horiz_mode);
    cb_sync_zoom->setVisible(!_horiz_mode && !_single_mode);
    _horiz_attach_table(_horiz_mode);
    if (!_horiz_mode) return;
    if (!_horiz_sync_cols()) _horiz_update_curve(_horiz_active_cells());
    // The axis widths are known only once the panel has its size.
    QTimer::singleShot(0, this, [this] { _horiz_align_cols(); });
}

// The model stays current in either mode; only a shown panel's table
// listens to it. A view inserting a row at the top of tens of thousands
// shifts and lays out all of its rows each batch, seen or not; detached, it
// takes the whole history at once, in one reset, when it is shown.
void NetworkTab::_horiz_attach_table(bool shown) {
    QAbstractItemModel* want = shown ? static_cast<QAbstractItemModel*>(horiz_model) : nullptr;
    if (horiz_table->model() == want || (!want && horiz_table->model() != horiz_model)) return;
    QItemSelectionModel* old = horiz_table->selectionModel();
    horiz_table->setModel(want);
    delete old;  // a view leaves its former selection model to its owner
    if (shown) horiz_table->scrollToTop();  // the newest batch
}

bool NetworkTab::_horiz_sync_cols() {
    const QVector<ProbeCell*> active = _horiz_active_cells();
    if (!_horiz->sync_cols(indices_of(active))) return false;
    _horiz_refresh_table(active);
    _horiz_update_curve(active);
    return true;
}

void NetworkTab::_horiz_refresh_table(const QVector<ProbeCell*>& active) {
    horiz_model->rebuild(indices_of(active));
}

void NetworkTab::_horiz_update_curve(const QVector<ProbeCell*>& active) {
    // Without active cells no stale tick is left behind either.
    set_probe_span(horiz_plot, active.size());
    set_probe_ticks(horiz_plot, active);
    const QVector<double> ys = _horiz->profile(indices_of(active));
    if (ys.isEmpty()) {
        horiz_curve->data()->clear();
    } else {
        QVector<double> xs(ys.size());
        for (int k = 0; k < xs.size(); ++k) xs[k] = k + 1;
        // NaN for a probe without a value: no point there and no line to it.
        horiz_curve->setData(xs, ys, true);
    }
    replot_if_shown(horiz_plot);
}

void NetworkTab::_horiz_append(const QHash<int, double>& addr_to_val, double ts) {
    const QVector<ProbeCell*> active = _horiz_active_cells();
    QVector<ActiveCell> ac;
    ac.reserve(active.size());
    for (const ProbeCell* c : active) ac.append({c->idx, c->addr});
    const bool dropped = _horiz->append(ac, addr_to_val, ts);
    if (_horiz_sync_cols()) return;
    horiz_model->batch_added(dropped);
    // A hidden panel's curve is made from the batches when it is shown.
    if (_horiz_mode) _horiz_update_curve(active);
}

void NetworkTab::_horiz_clear() {
    _horiz->clear();
    horiz_curve->data()->clear();
    horiz_model->clear();
    replot_if_shown(horiz_plot);
}

void NetworkTab::_horiz_align_cols() {
    try {
        // The present left margin holds the Y axis with its labels.
        horiz_plot->replot();
        QCPAxisRect* rect = horiz_plot->axisRect();
        const QFontMetrics fm(horiz_table->font());
        const int w = std::max(rect->margins().left(), fm.horizontalAdvance(QStringLiteral("00:00:00.000")) + 24);
        // A minimum rather than a fixed margin: longer Y labels later still fit.
        QMargins m = rect->minimumMargins();
        m.setLeft(w);
        rect->setMinimumMargins(m);
        horiz_table->verticalHeader()->setFixedWidth(w);
        horiz_plot->replot(QCustomPlot::rpQueuedReplot);
    } catch (...) {
        // Alignment is cosmetic.
    }
}

void NetworkTab::_horiz_reset_view() {
    if (!_horiz_mode) return;
    const QVector<ProbeCell*> active = _horiz_active_cells();
    set_probe_span(horiz_plot, active.size());
    const Range y = y_axis_range();
    horiz_plot->yAxis->setRange(y.first, y.second);
    set_probe_ticks(horiz_plot, active);
    replot_if_shown(horiz_plot);
}

void NetworkTab::_on_esc() {
    if (_horiz_mode) {
        _horiz_reset_view();
        return;
    }
    for (ProbeCell* c : cells) {
        c->plot->_follow_time = true;
        c->_reset_time_window();
    }
}

}  // namespace qwt
