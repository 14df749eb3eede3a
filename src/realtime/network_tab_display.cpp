// Display side of the real-time tab: language refresh, event filter, single
// mode, units and the big value, decimals, view toggles.
#include "realtime/network_tab.h"

#include "core/lang.h"
#include "core/profile.h"
#include "modbus/modbus_client.h"
#include "core/batch_stats.h"
#include "realtime/probe_cell.h"
#include "widgets/tab_widgets.h"
#include "realtime/text_fit.h"
#include "core/display_names.h"
#include "realtime/horiz_table_model.h"
#include "realtime/value_font.h"
#include "core/units_format.h"
#include "core/window_services.h"

#include <QCheckBox>
#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <numeric>

namespace qwt {

namespace {
// Settings under the "QWT" organisation and the active profile's app namespace; the chosen unit
// index is kept here.
QSettings main_settings() { return QSettings(QStringLiteral("QWT"), ACTIVE().app_namespace); }
// A percent unit changes both the layout of the big value and the width used to fit its font.
bool is_percent() { return ACTIVE().unit == QStringLiteral("%"); }
// Captions for the three pages of each cell's stack, indexed by page number.
const char* const VIEW_NAMES[3] = {"数  值", "曲线图", "表  格"};
}  // namespace

// ---- language ----

void NetworkTab::retranslate() {
    // Captions that depend on state (single mode, connection, acquisition, horizontal mode) are
    // rebuilt from the current state, so this can run at any time.
    box_port->setTitle(qwt::tr(QStringLiteral("端口配置")));
    box_stat->setTitle(qwt::tr(_single_mode ? QStringLiteral("数据统计") : QStringLiteral("数据统计(平均)")));
    box_cur->setTitle(_cur_title(_single_mode));
    box_alert->setTitle(qwt::tr(QStringLiteral("超标告警")));
    if (auto* l = qobject_cast<QLabel*>(pf_port->labelForField(cb_port)))
        l->setText(qwt::tr(QStringLiteral("端口号：")));
    if (auto* l = qobject_cast<QLabel*>(pf_port->labelForField(cb_baud)))
        l->setText(qwt::tr(QStringLiteral("波特率：")));
    btn_conn->setText(qwt::tr(client && client->is_open() ? QStringLiteral("断开设备")
                                                          : QStringLiteral("连接设备")));
    lbl_status->setText(qwt::tr(_is_acquiring() ? QStringLiteral("采集中…") : QStringLiteral("已停止")));
    // This title is chosen by the language code directly rather than through tr.
    lbl_unif_title->setText(current_lang() == QStringLiteral("en") ? QStringLiteral("Unif")
                                                                   : QStringLiteral("均匀性"));
    // These maps are keyed by the untranslated text, so each pass translates from the key rather
    // than from the label's current text.
    for (auto it = _stat_key_labels.begin(); it != _stat_key_labels.end(); ++it)
        it.value()->setText(qwt::tr(it.key()));
    for (auto it = _alert_key_labels.begin(); it != _alert_key_labels.end(); ++it)
        it.value()->setText(qwt::tr(it.key()));
    cb_indep->setText(qwt::tr(_single_mode ? QStringLiteral("告警") : QStringLiteral("独立告警")));
    cb_avg->setText(qwt::tr(QStringLiteral("均值告警")));
    _row_grid_label->setText(qwt::tr(QStringLiteral("布局")));
    chk_auto->setText(qwt::tr(QStringLiteral("自动间隔")));
    lbl_time_axis->setText(qwt::tr(QStringLiteral("X轴")));
    lbl_y_axis->setText(qwt::tr(QStringLiteral("Y轴")));
    cb_sync_zoom->setText(qwt::tr(QStringLiteral("同步缩放")));
    btn_clear->setText(qwt::tr(QStringLiteral("清  空")));
    btn_horiz->setText(qwt::tr(_horiz_mode ? QStringLiteral("纵  向") : QStringLiteral("横  向")));
    btn_start->setText(qwt::tr(_is_acquiring() ? QStringLiteral("停  止") : QStringLiteral("采  集")));
    // The toggle button names the page a click would switch to, derived from the first cell's
    // current page.
    if (!cells.isEmpty()) _set_toggle_text(_toggle_next(cells[0]->stack->currentIndex()));
    horiz_plot->xAxis->setLabel(qwt::tr(QStringLiteral("探头编号")));
    horiz_plot->yAxis->setLabel(_cur_unit_label());
    horiz_plot->replot(QCustomPlot::rpQueuedReplot);
    // Column headers in the new language; a changed set of probes rebuilds anyway.
    if (!_horiz_sync_cols()) _horiz_refresh_table(_horiz_active_cells());
    for (ProbeCell* c : cells) c->retranslate();
    // Widths are refitted only after every caption has changed to the new language.
    _fit_texts();
}

// Each button is given every caption it can show, not only the current one, together with a base
// width; the group boxes are fitted from their own base widths.
void NetworkTab::_fit_texts() {
    const auto t = [](const char* zh) { return qwt::tr(QString::fromUtf8(zh)); };
    fit_fixed_width(btn_conn, 87, {t("连接设备"), t("断开设备"), t("连接中…")});
    fit_fixed_width(btn_horiz, 100, {t("横  向"), t("纵  向")});
    fit_fixed_width(btn_start, 100, {t("采  集"), t("停  止")});
    fit_box_width(box_port, 165);
    fit_box_width(box_stat, 242);
    fit_box_width(box_alert, 229);
}

// A resize of the current-value box defers the font recomputation to a later pass of the event
// loop, while a resize of the scroll viewport updates cell heights at once.
bool NetworkTab::eventFilter(QObject* obj, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (obj == box_cur)
            QTimer::singleShot(0, this, [this] { update_value_font_size(); });
        else if (scroll_area && obj == scroll_area->viewport())
            _update_cell_heights();
    } else if (event->type() == QEvent::Show && obj == horiz_plot) {
        // Batches while it was hidden changed the curve but did not draw it.
        horiz_plot->replot(QCustomPlot::rpQueuedReplot);
    }
    // Events are always passed on; this filter only observes.
    return QWidget::eventFilter(obj, event);
}

// ---- single mode ----

int NetworkTab::_channel_count() const {
    // Counts cells with an address, but never less than one, so a tab with no addressed cells
    // counts as single mode.
    int n = 0;
    for (const ProbeCell* c : cells)
        if (c->addr > 0) ++n;
    return std::max(1, n);
}

// E.g. one addressed cell gives single mode: plain statistics title, the average alarm row and the
// sync-zoom box hidden, grid scrolled to the top.
void NetworkTab::_apply_single_mode() {
    const bool old = _single_mode;
    const bool single = _channel_count() == 1;
    box_stat->setTitle(qwt::tr(single ? QStringLiteral("数据统计") : QStringLiteral("数据统计(平均)")));
    box_cur->setTitle(_cur_title(single));
    if (single) scroll_area->verticalScrollBar()->setValue(0);
    _single_mode = single;
    _row_alert.value(QStringLiteral("avg"))->setVisible(!single);
    cb_indep->setText(qwt::tr(single ? QStringLiteral("告警") : QStringLiteral("独立告警")));
    cb_sync_zoom->setVisible(!single && !_horiz_mode);
    // Entering single mode moves every cell to page 1, since _toggle_next never offers page 0 in
    // single mode.
    if (single && !old && !cells.isEmpty()) _set_all_view(1);
    // Alarms are re-judged only on a change, because the average alarm depends on _single_mode.
    if (single != old) _apply_alert_thresholds();
    if (!cells.isEmpty()) _set_toggle_text(_toggle_next(cells[0]->stack->currentIndex()));
}

// ---- units and the big value ----

QString NetworkTab::_cur_unit() const {
    // An index outside the profile's unit list (e.g. -1) falls back to the profile's base unit.
    const auto& u = ACTIVE().units;
    if (_unit_idx >= 0 && _unit_idx < u.size()) return u[_unit_idx].first;
    return ACTIVE().unit;
}

// The fallback factor 1.0 matches the base-unit fallback of _cur_unit.
double NetworkTab::_cur_factor() const {
    const auto& u = ACTIVE().units;
    if (_unit_idx >= 0 && _unit_idx < u.size()) return u[_unit_idx].second;
    return 1.0;
}

// The saved index is checked by default_unit_idx against the profile's units and base unit.
int NetworkTab::_default_unit_idx() const {
    return default_unit_idx(main_settings().value(QStringLiteral("unit_idx")), ACTIVE().units,
                            ACTIVE().unit);
}

// Each action captures its own index; exec blocks until the menu closes.
void NetworkTab::_show_unit_menu() {
    QMenu menu(this);
    const auto& u = ACTIVE().units;
    for (int i = 0; i < u.size(); ++i) {
        QAction* a = menu.addAction(u[i].first);
        connect(a, &QAction::triggered, this, [this, i] { _set_unit(i); });
    }
    menu.exec(QCursor::pos());
}

// The same index or one out of range is ignored; a new choice is saved and the big value redrawn
// in the new unit.
void NetworkTab::_set_unit(int idx) {
    if (idx == _unit_idx || idx < 0 || idx >= ACTIVE().units.size()) return;
    _unit_idx = idx;
    lbl_unit->setText(_cur_unit());
    QSettings s = main_settings();
    s.setValue(QStringLiteral("unit_idx"), idx);
    // A blanked value ("--" after batches without readings) stays blank: the
    // kept list belongs to an older batch and is no live reading.
    if (!all_values.isEmpty() && _avg_fail_count < AVG_BLANK_AFTER) {
        const double mean =
            std::accumulate(all_values.begin(), all_values.end(), 0.0) / all_values.size();
        lbl_value->setText(_avg_text(mean));
    }
}

// Unlike _set_unit, an automatic switch is not saved to the settings.
void NetworkTab::_auto_switch_unit(double raw) {
    const int idx = auto_switch_unit(raw, ACTIVE().units, _unit_idx);
    if (idx == _unit_idx) return;
    _unit_idx = idx;
    lbl_unit->setText(_cur_unit());
}

// Formatting uses the profile's base unit, the current factor and the current decimals.
QString NetworkTab::_avg_text(double v) const {
    return avg_text(v, ACTIVE().unit, _cur_factor(), _decimals);
}

// The placeholder is the text of zero in the current unit and decimals.
QString NetworkTab::_avg_placeholder() const { return _avg_text(0.0); }

// update_value_font_size reads the colour back from this string with a regex, so the "color:#hex"
// form must stay.
QString NetworkTab::_value_style(const QString& color) const {
    return QStringLiteral(
               "font-size:%1px;color:%2;font-weight:bold;font-family:Consolas,Microsoft YaHei;")
        .arg(_value_font_size)
        .arg(color);
}

// The unit's font size follows the value's, with a different size when the unit is percent.
QString NetworkTab::_unit_style(const QString& color) const {
    return QStringLiteral("font-size:%1px;color:%2;")
        .arg(unit_font_px(_value_font_size, is_percent()))
        .arg(color);
}

void NetworkTab::_set_avg_style(const QString& color) {
    restyle(lbl_value, _value_style(color));
    restyle(lbl_unit, _unit_style(color));
}

// Items are taken out until none remain; nested layouts are emptied and deleted, and deleting a
// widget item does not delete its widget, so lbl_value and lbl_unit survive for reuse.
void NetworkTab::_clear_layout(QLayout* layout) {
    if (!layout) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* sub = item->layout()) {
            _clear_layout(sub);
            delete sub;
        } else {
            delete item;
        }
    }
}

// An explicit maximized flag overrides the window's own state, for callers that already know it.
void NetworkTab::_relayout_cur(std::optional<bool> maximized) {
    const bool maxed = maximized ? *maximized : (window() && window()->isMaximized());
    _clear_layout(vl_cur);
    // Percent puts value and unit side by side on one bottom-aligned row; other units put the unit
    // above on the right, the value centred below and 32 px of space under it.
    if (is_percent()) {
        lbl_value->setAlignment(Qt::AlignBottom | Qt::AlignRight);
        lbl_unit->setAlignment(Qt::AlignBottom | Qt::AlignLeft);
        auto* h = new QHBoxLayout();
        h->setSpacing(4);
        h->addStretch();
        h->addWidget(lbl_value);
        h->addWidget(lbl_unit);
        h->addStretch();
        vl_cur->addLayout(h, 1);
    } else {
        lbl_value->setAlignment(Qt::AlignCenter);
        lbl_unit->setAlignment(Qt::AlignTop | Qt::AlignRight);
        auto* unit_row = new QHBoxLayout();
        // The right margin of the unit row is 178 px when maximized and 8 px otherwise.
        unit_row->setContentsMargins(0, 2, maxed ? 178 : 8, 0);
        unit_row->addStretch();
        unit_row->addWidget(lbl_unit);
        vl_cur->addLayout(unit_row);
        vl_cur->addWidget(lbl_value, 1);
        vl_cur->addSpacing(32);
    }
}

// Target size 130 px maximized, 110 otherwise, within the box less 16 px wide and 8 px high; the
// unit's width counts only for percent, where it sits beside the value.
int NetworkTab::_calc_avg_font_size() const {
    const bool maxed = window() && window()->isMaximized();
    const bool percent = is_percent();
    const QString ref = _max_compact_text(_decimals);
    const QString unit = _cur_unit();
    return fit_font_px(
        maxed ? 130 : 110, box_cur->width() - 16, box_cur->height() - 8, _value_font_size,
        [&](int px) {
            const int vw = value_text_width(px, ref);
            if (!percent) return vw + 6;
            return vw + value_text_width(unit_font_px(px, true), unit) + 6;
        },
        [](int px) { return value_font_height(px); });
}

void NetworkTab::update_value_font_size() {
    QWidget* win = window();
    if (!win) return;
    const int size = _calc_avg_font_size();
    const bool maxed = win->isMaximized();
    // Layout is redone only when the maximized state changes; e.g. a first call while not
    // maximized compares false with false and just records the state, whereas a first call while
    // maximized relays out.
    if (maxed != _last_maximized.value_or(false)) {
        _last_maximized = maxed;
        _relayout_cur(maxed);
    } else if (!_last_maximized) {
        _last_maximized = maxed;
    }
    if (size != _value_font_size) {
        _value_font_size = size;
        // The colour is taken from the current style sheet so a resize keeps red, blue or grey;
        // blue is used when none is found.
        static const QRegularExpression re(QStringLiteral("(?:^|;)color:(#[0-9a-fA-F]+)"));
        const auto m = re.match(lbl_value->styleSheet());
        _set_avg_style(m.hasMatch() ? m.captured(1) : QStringLiteral("#2d8cf0"));
    }
    // Cell fonts are recalculated on every call, whether or not the big value's size changed.
    for (ProbeCell* c : cells) c->_recalc_font();
}

void NetworkTab::set_decimals(int n) {
    // The value is clamped first; an unchanged count returns early without redrawing anything.
    n = clamp_decimals(n);
    if (n == _decimals) return;
    _decimals = n;
    for (ProbeCell* c : cells) c->set_decimals(n);
    if (_max) lbl_max->setText(fmt_fixed(*_max, n));
    if (_min) lbl_min->setText(fmt_fixed(*_min, n));
    if (count > 0) lbl_avg->setText(fmt_fixed(_sum / count, n));
    horiz_model->refresh_values();
    // The widest text depends on the decimals: fit the big value and the
    // cells again, or a longer number would be clipped at both ends.
    QTimer::singleShot(0, this, [this] { update_value_font_size(); });
}

// ---- view toggles ----

int NetworkTab::_toggle_next(int cur) const {
    // Next page with wraparound; the double modulo keeps the result in 0..2 even for a negative
    // page, e.g. -1 gives 0, and 2 gives 0; in single mode 0 becomes 1, so the cycle is 1, 2, 1.
    const int next = ((cur + 1) % 3 + 3) % 3;
    return (_single_mode && next == 0) ? 1 : next;
}

void NetworkTab::_set_toggle_text(int idx) {
    // An index outside 0..2 falls back to the caption of page 1.
    const char* name = (idx >= 0 && idx < 3) ? VIEW_NAMES[idx] : VIEW_NAMES[1];
    btn_toggle_all->setText(qwt::tr(QString::fromUtf8(name)));
}

void NetworkTab::_set_all_view(int idx) {
    // By index, not by iterator: a page change can scroll the grid, and a
    // scroll near the bottom appends cells (they take this view as well).
    for (int i = 0; i < cells.size(); ++i) cells[i]->stack->setCurrentIndex(idx);
    // The button then names the page after the one just set.
    _set_toggle_text(_toggle_next(idx));
}

void NetworkTab::_toggle_all_view() {
    if (cells.isEmpty()) return;
    _set_all_view(_toggle_next(cells[0]->stack->currentIndex()));
}

// The time is kept in seconds with a fractional part.
void NetworkTab::_mark_stale() {
    _stale = true;
    _stale_at = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    _apply_stale_look();
}

// Grey big value and every cell marked stale; the flag and time are set by _mark_stale, not here.
void NetworkTab::_apply_stale_look() {
    _set_avg_style(QStringLiteral("#bbb"));
    for (ProbeCell* c : cells)
        if (c) c->mark_stale();
}

}  // namespace qwt
