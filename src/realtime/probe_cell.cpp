#include "realtime/probe_cell.h"

#include "core/cell_fit.h"
#include "core/display_names.h"
#include "core/lang.h"
#include "core/profile.h"
#include "core/units_format.h"
#include "core/window_services.h"
#include "curves/overlay_paint_cache.h"
#include "realtime/network_tab.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/record_table_model.h"
#include "realtime/cell_value_label.h"
#include "realtime/value_font.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace qwt {

namespace {
// The address box's distance from the top of the view frame.
constexpr int ADDR_TOP = 4;
// Room the curve's axes leave in the bottom-left corner, where the number
// badge (26 px, 4 px from the edges) sits: the lowest Y label ends above
// it and the first X label starts right of it.
constexpr int BADGE_CLEAR_LEFT = 36;
constexpr int BADGE_CLEAR_BOTTOM = 38;
// The table lies inside the frame's border: a border of its own, rounded,
// would be drawn again with the parts of the cell beneath its corners at
// every new row.
#define TABLE_IN_FRAME "QTableView{border:none;border-radius:0px;}"
const char* const CELL_STYLE = "ProbeCell{background:white;border:1px solid #dcdfe6;border-radius:6px;}";
const char* const FRAME_STYLE = "QFrame{background:white;border:1px solid #dcdfe6;border-radius:4px;}" TABLE_IN_FRAME;
const char* const CELL_ALERT_STYLE =
    "ProbeCell{background:#fff0ed;border:1px solid #ed4014;border-radius:6px;}";
const char* const FRAME_ALERT_STYLE =
    "QFrame{background:#fff0ed;border:1px solid #ed4014;border-radius:4px;}" TABLE_IN_FRAME;

int stored_addr(int idx) {
    QSettings s(QStringLiteral("Qingwt"), ACTIVE().app_namespace + QStringLiteral("_Network"));
    const QVariant v = s.value(QStringLiteral("probe_addr_%1").arg(idx), idx == 0 ? 1 : 0);
    bool ok = false;
    const int a = v.toString().trimmed().toInt(&ok);
    return ok ? std::max(0, std::min(254, a)) : 0;
}

}  // namespace

ProbeCell::ProbeCell(int idx_, NetworkTab* tab, QWidget* parent)
    : QWidget(parent), idx(idx_), parent_tab(tab),
      buffer(new CurveBuffer(MAX_CURVE_POINTS)) {
    _decimals = clamp_decimals(ACTIVE().decimals);
    addr = stored_addr(idx);
    own_group_.y_axis_range = [] { return ACTIVE().y_range; };

    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QString::fromLatin1(CELL_STYLE));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(2);

    view_frame = new QFrame(this);
    view_frame->setStyleSheet(QString::fromLatin1(FRAME_STYLE));
    auto* fl = new QVBoxLayout(view_frame);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(0);
    outer->addWidget(view_frame, 1);

    stack = new QStackedWidget(view_frame);
    stack->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    fl->addWidget(stack);

    // Pages are born in the stack: adding a widget made elsewhere moves it
    // and re-polishes it. The value label paints the stack beneath it from
    // a picture: a reading repaints the label's text alone, not the cell,
    // the frame and the overlays around it.
    lbl_value = new CellValueLabel(stack);
    lbl_value->setAlignment(Qt::AlignCenter);
    lbl_value->show_value(QStringLiteral("--"));
    _apply_value_style(QStringLiteral("#bbb"));
    stack->addWidget(lbl_value);

    ZoomGroup* group = tab ? &tab->_zoom_group : &own_group_;
    plot = new CurveViewBox(group, [this] { _reset_time_window(); }, stack);
    // The curve is antialiased (the graph's own default); grid and axes
    // stay crisp and cheap.
    plot->setAttribute(Qt::WA_OpaquePaintEvent);
    plot->setBackground(Qt::white);
    for (QCPAxis* ax : {plot->xAxis, plot->yAxis}) {
        QColor c = ax->grid()->pen().color();
        c.setAlphaF(0.3);
        QPen p = ax->grid()->pen();
        p.setColor(c);
        ax->grid()->setPen(p);
        ax->grid()->setVisible(true);
    }
    curve = plot->addGraph();
    // A one-pixel antialiased line takes Qt's cosmetic line path; a wider
    // one goes through the general stroker at several times the cost.
    curve->setPen(QPen(QColor(QStringLiteral("#2d8cf0")), 1.0));
    // No legend is shown: kept out of it, the graph costs no legend layout.
    curve->removeFromLegend();
    curve->setData(buffer.staticCast<QCPGraphDataContainer>());
    plot->set_y_range(ACTIVE().y_range);
    {
        QMargins m = plot->axisRect()->minimumMargins();
        m.setLeft(std::max(m.left(), BADGE_CLEAR_LEFT));
        m.setBottom(std::max(m.bottom(), BADGE_CLEAR_BOTTOM));
        plot->axisRect()->setMinimumMargins(m);
    }
    stack->addWidget(plot);

    // The table view itself is made when the table is first shown.
    table_page = new QWidget(stack);
    table_page->installEventFilter(this);
    auto* tl = new QVBoxLayout(table_page);
    tl->setContentsMargins(0, 0, 0, 0);
    table_model = new RecordTableModel(&records, [this] { return _decimals; }, this);
    stack->addWidget(table_page);
    stack->setCurrentIndex(0);
    connect(stack, &QStackedWidget::currentChanged, this, &ProbeCell::_on_view_changed);

    lbl_badge = new QLabel(QString::number(idx + 1), view_frame);
    lbl_badge->setFixedSize(26, 26);
    lbl_badge->setAlignment(Qt::AlignCenter);
    lbl_badge->setStyleSheet(QStringLiteral(
        "QLabel{background:#2d8cf0;color:white;border-radius:13px;font-weight:bold;font-size:11pt;}"));
    lbl_badge->move(4, 4);

    sp_addr = new ProbeAddrSpin(view_frame);
    sp_addr->setRange(0, 254);
    sp_addr->setValue(addr);
    sp_addr->setFixedSize(39, 22);
    sp_addr->setAlignment(Qt::AlignCenter);
    sp_addr->setButtonSymbols(QAbstractSpinBox::NoButtons);
    sp_addr->setSpecialValueText(QStringLiteral(" "));
    sp_addr->setStyleSheet(QStringLiteral(
        "QSpinBox{background-color:#ffffff;border:1px solid #2d8cf0;border-radius:3px;"
        "font-weight:bold;font-size:9pt;padding:0;margin:0;}"));
    connect(sp_addr, QOverload<int>::of(&QSpinBox::valueChanged), this, &ProbeCell::_on_addr_changed);

    lbl_addr = new QLabel(QStringLiteral("地址"), view_frame);
    lbl_addr->setStyleSheet(QStringLiteral("QLabel{color:#333;font-size:9pt;background:transparent;}"));

    for (QWidget* w : {static_cast<QWidget*>(lbl_badge), static_cast<QWidget*>(sp_addr),
                       static_cast<QWidget*>(lbl_addr)}) {
        w->raise();
        w->show();
    }
    // The overlays sit on the plot and are repainted with each of its frames.
    // In the curve view the plot draws their pictures in its own paint.
    plot->add_overlay(new OverlayPaintCache(lbl_badge, [this] { return lbl_badge->text(); }));
    plot->add_overlay(new OverlayPaintCache(lbl_addr, [this] { return lbl_addr->text(); }));
    auto* addr_edit = sp_addr->findChild<QLineEdit*>();
    plot->add_overlay(new OverlayPaintCache(sp_addr, [this, addr_edit] {
        return addr_edit ? addr_edit->text() + QLatin1Char('\n') + addr_edit->selectedText() : sp_addr->text();
    }));
    view_frame->installEventFilter(this);
    plot->installEventFilter(this);
    sp_addr->installEventFilter(this);
    _fit_table_to_overlay();
    retranslate();
    _reposition_addr();
}

// ---- address ----

void ProbeCell::_on_addr_changed(int v) {
    addr = v;
    QSettings s(QStringLiteral("Qingwt"), ACTIVE().app_namespace + QStringLiteral("_Network"));
    s.setValue(QStringLiteral("probe_addr_%1").arg(idx), addr);
    WindowServices* mw = parent_tab ? parent_tab->mainwin : nullptr;
    if (addr > 0) {
        if (mw) mw->log(QStringLiteral("[组网] 探头 %1 地址设为 %2").arg(idx + 1).arg(addr));
    } else {
        clear_data();
        if (mw) mw->log(QStringLiteral("[组网] 探头 %1 地址已清空，不再参与采集").arg(idx + 1));
    }
    if (parent_tab) parent_tab->_apply_single_mode();
}

void ProbeCell::_reposition_addr() {
    const int w = view_frame->width(), h = view_frame->height();
    if (w > 0) {
        lbl_addr->adjustSize();
        move_overlay(sp_addr, {w - sp_addr->width() - 4, ADDR_TOP});
        move_overlay(lbl_addr, {w - 4 - sp_addr->width() - 3 - lbl_addr->width(),
                                ADDR_TOP + (22 - lbl_addr->height()) / 2});
    }
    if (h > 0) move_overlay(lbl_badge, {4, h - lbl_badge->height() - 4});
}

void ProbeCell::_fit_table_to_overlay() {
    // The table's header starts below the address box and its label, which
    // sit in the top-right corner, instead of running under them.
    const int top = sp_addr->isHidden() ? 0 : ADDR_TOP + sp_addr->height() + 2;
    if (QLayout* l = table_page->layout(); l && l->contentsMargins().top() != top) l->setContentsMargins(0, top, 0, 0);
}

QRect ProbeCell::frame_rect(const QWidget* overlay) const {
    return {overlay->mapTo(view_frame, QPoint()), overlay->size()};
}

void ProbeCell::move_overlay(QWidget* overlay, QPoint in_frame) {
    QWidget* holder = overlay->parentWidget();
    overlay->move(holder == view_frame ? in_frame : in_frame - holder->mapTo(view_frame, QPoint()));
}

bool ProbeCell::passes_plot(QEvent* ev) {
    // The plot's only children are the overlays.
    const auto on_overlay = [this](QPoint p) {
        const QWidget* w = plot->childAt(p);
        return w && w != plot;
    };
    switch (ev->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        overlay_press_ = on_overlay(static_cast<QMouseEvent*>(ev)->pos());
        return overlay_press_;
    case QEvent::MouseMove: {
        const auto* m = static_cast<QMouseEvent*>(ev);
        return overlay_press_ || (m->buttons() == Qt::NoButton && on_overlay(m->pos()));
    }
    case QEvent::MouseButtonRelease: {
        const bool passes = overlay_press_;
        if (static_cast<QMouseEvent*>(ev)->buttons() == Qt::NoButton) overlay_press_ = false;
        return passes;
    }
    case QEvent::Wheel:
        return on_overlay(static_cast<QWheelEvent*>(ev)->position().toPoint());
    case QEvent::ContextMenu:
        return on_overlay(static_cast<QContextMenuEvent*>(ev)->pos());
    case QEvent::ToolTip:
        return on_overlay(static_cast<QHelpEvent*>(ev)->pos());
    default:
        return false;
    }
}

void ProbeCell::seat_overlays(QWidget* holder) {
    if (lbl_badge->parentWidget() == holder) return;
    // A new parent hides a widget for a moment, and Qt gives the focus of a
    // hidden widget to the next one (scrolling the grid to it): the keys of
    // an operator typing an address would go to another cell's box. The
    // overlays move once the focus has left the box.
    if (sp_addr->hasFocus()) {
        overlays_wait_ = true;
        return;
    }
    overlays_wait_ = false;
    for (QWidget* w : {static_cast<QWidget*>(lbl_badge), static_cast<QWidget*>(sp_addr),
                       static_cast<QWidget*>(lbl_addr)}) {
        const QPoint at = frame_rect(w).topLeft();
        const bool shown = !w->isHidden();
        w->setParent(holder);
        move_overlay(w, at);
        if (shown) w->show();
    }
}

bool ProbeCell::eventFilter(QObject* obj, QEvent* ev) {
    if (obj == view_frame && ev->type() == QEvent::Resize) _reposition_addr();
    if (obj == table_page && ev->type() == QEvent::Show && follow_pending_)
        QTimer::singleShot(0, this, [this] { follow_table(); });
    // A page of the stack gets its size only when it is shown: the plot's
    // tick labels are judged on the size it really has, not on the one it
    // kept while the value or table view was shown.
    if (obj == plot && ev->type() == QEvent::Resize) _update_tick_labels();
    if (obj == sp_addr && (ev->type() == QEvent::ShowToParent || ev->type() == QEvent::HideToParent))
        _fit_table_to_overlay();
    if (obj == sp_addr && ev->type() == QEvent::FocusOut && overlays_wait_) {
        // Not while the box is still handling its focus change.
        QTimer::singleShot(0, this, [this] {
            if (overlays_wait_)
                seat_overlays(stack->currentIndex() == 1 ? static_cast<QWidget*>(plot) : view_frame);
        });
    }
    if (obj == plot && passes_plot(ev)) {
        ev->ignore();  // on to the plot's parents
        return true;
    }
    return QWidget::eventFilter(obj, ev);
}

// ---- value label ----

QString ProbeCell::_value_text(double v) const {
    const QString num = _fmt_compact(v, _decimals);
    if (ACTIVE().unit != QStringLiteral("%")) return num;
    return num + QStringLiteral("<span style=\"font-size:%1px;\">%</span>")
                     .arg(cell_unit_font_px(_value_font_size));
}

void ProbeCell::show_value_text() {
    const QString number = last_value ? _fmt_compact(*last_value, _decimals) : QStringLiteral("--");
    const bool percent = last_value && ACTIVE().unit == QStringLiteral("%");
    lbl_value->show_value(number, percent ? QStringLiteral("%") : QString(),
                          cell_unit_font_px(_value_font_size));
}

void ProbeCell::_refresh_value_text() {
    // A reading on a page not shown reaches the label when it is shown.
    if (last_value && stack->currentIndex() != 0) {
        value_text_stale_ = true;
        return;
    }
    value_text_stale_ = false;
    show_value_text();
}

void ProbeCell::_apply_value_style(const QString& color) {
    value_color_ = color;
    // A new style sheet re-polishes the label: a label on a page not shown
    // takes its colour when it is shown.
    if (stack->currentIndex() > 0) return;
    const std::pair<QString, int> key{color, _value_font_size};
    if (_value_style_key && *_value_style_key == key) return;
    _value_style_key = key;
    lbl_value->setStyleSheet(
        QStringLiteral("font-size:%1px;font-weight:bold;color:%2;font-family:Consolas;")
            .arg(_value_font_size)
            .arg(color));
    _refresh_value_text();
}

ValuePlace ProbeCell::_value_place() const {
    const bool maxed = window() && window()->isMaximized();
    const bool percent = ACTIVE().unit == QStringLiteral("%");
    const QString ref = _max_compact_text(_decimals);
    // The address box and its label (when shown) and the badge sit over the
    // view: a small cell puts the value beside them, not under them.
    QRect addr;
    if (!sp_addr->isHidden()) addr = frame_rect(sp_addr);
    if (!lbl_addr->isHidden()) addr |= frame_rect(lbl_addr);
    return place_value(
        view_frame->size(), addr, frame_rect(lbl_badge), maxed ? 130 : 110, _value_font_size,
        [&](int px) {
            int w = value_text_width(px, ref);
            if (percent)
                w += value_text_width(cell_unit_font_px(px), QStringLiteral("%"));
            return w;
        },
        [](int px) { return value_font_height(px); });
}

int ProbeCell::_calc_value_font_size() const { return _value_place().px; }

void ProbeCell::_update_tick_labels() {
    const QFontMetrics fm(plot->yAxis->tickLabelFont());
    const double top = std::max(std::abs(plot->yAxis->range().lower), std::abs(plot->yAxis->range().upper));
    const int label_w = fm.horizontalAdvance(QString::number(top, 'f', top < 10 ? 1 : 0));
    const bool show = tick_labels_fit(plot->size(), fm.height(), label_w);
    if (plot->xAxis->tickLabels() == show && plot->yAxis->tickLabels() == show) return;
    plot->xAxis->setTickLabels(show);
    plot->yAxis->setTickLabels(show);
    plot->request_replot();
}

void ProbeCell::refit_font() {
    _update_tick_labels();
    const ValuePlace place = _value_place();
    // The area is in the frame's coordinates; the label fills the stack
    // inside the frame's border (also while another view is shown and the
    // label keeps an old size).
    const QRect page = stack->contentsRect();
    const int fw = lbl_value->frameWidth();
    const QRect a =
        place.area.translated(-(stack->mapTo(view_frame, page.topLeft()) + QPoint(fw, fw)));
    const int w = page.width() - 2 * fw, h = page.height() - 2 * fw;
    const QMargins m(std::max(0, a.left()), std::max(0, a.top()), std::max(0, w - a.right() - 1),
                     std::max(0, h - a.bottom() - 1));
    if (lbl_value->contentsMargins() != m) lbl_value->setContentsMargins(m);
    const int size = place.px;
    if (size == _value_font_size) return;
    _value_font_size = size;
    _apply_value_style(value_color_);
    // The "%" takes the new size too.
    _refresh_value_text();
}

void ProbeCell::_recalc_font() { refit_font(); }

void ProbeCell::resizeEvent(QResizeEvent* ev) {
    QWidget::resizeEvent(ev);
    refit_font();
    // A grid that grows brings tables into sight without scrolling.
    if (follow_pending_) QTimer::singleShot(0, this, [this] { follow_if_pending(); });
}

void ProbeCell::showEvent(QShowEvent* ev) {
    QWidget::showEvent(ev);
    QTimer::singleShot(50, this, [this] { _recalc_font(); });
}

void ProbeCell::_apply_bg_style(bool alert) {
    if (_bg_alert && *_bg_alert == alert) return;
    _bg_alert = alert;
    setStyleSheet(QString::fromLatin1(alert ? CELL_ALERT_STYLE : CELL_STYLE));
    view_frame->setStyleSheet(QString::fromLatin1(alert ? FRAME_ALERT_STYLE : FRAME_STYLE));
}

// ---- readings ----

void ProbeCell::set_value(std::optional<double> value, double ts, int alert_type, bool record) {
    // A non-finite number is a failed reading: shown, recorded or drawn it
    // would spoil the records, the curve and every statistic.
    if (value && !std::isfinite(*value)) value.reset();
    if (!value) {
        ++_fail_count;
        if (_fail_count < 5) return;
        last_value.reset();
        last_alert = 0;
        _apply_bg_style(false);
        _apply_value_style(QStringLiteral("#bbb"));
        _refresh_value_text();
        return;
    }
    _fail_count = 0;
    stale = false;
    last_value = *value;
    last_alert = alert_type;
    _apply_bg_style(alert_type != 0);
    _apply_value_style(alert_type == 1   ? QStringLiteral("#ed4014")
                       : alert_type == 2 ? QStringLiteral("#e6a23c")
                                         : QStringLiteral("#2d8cf0"));
    _refresh_value_text();
    if (!record) return;

    if (!t0) t0 = ts;
    buffer->push(ts - *t0, *value);
    const int view = stack->currentIndex();
    if (view == 1) _update_time_window();

    records.push_back(ProbeRecord{ts, *value, alert_type});
    const bool dropped = records.size() > std::size_t(MAX_TABLE_ROWS);
    if (dropped) records.pop_front();
    if (view == 2) _append_table_row(dropped);
}

void CellReadings::add(const ProbeRecord& r) {
    if (!t0) t0 = r.ts;
    // The curve's pages are mapped a stretch ahead of the points, so that
    // only memory that is used gets mapped: a probe may have few readings.
    if (points.size() >= mapped_) {
        constexpr int AHEAD = 4096;
        points.prefault(AHEAD);
        mapped_ = points.size() + AHEAD;
    }
    points.push(r.ts - *t0, r.value);
    records.push_back(r);
    if (records.size() > std::size_t(MAX_TABLE_ROWS)) records.pop_front();
    last = r;
}

void CellReadingsSink::begin(int probes, std::size_t lines) {
    cells = std::vector<CellReadings>(std::size_t(probes));
    for (CellReadings& c : cells) c.points.reserve(int(std::min<std::size_t>(lines, MAX_CURVE_POINTS)));
}

void ProbeCell::record_all(CellReadings& in) {
    if (!in.last) return;
    if (!t0 && records.empty() && buffer->isEmpty()) {
        t0 = in.t0;
        records.swap(in.records);
        buffer->swap_points(in.points);
    } else {
        // Readings already here: append after them, relative to this cell's t0.
        for (const ProbeRecord& r : in.records) {
            if (!t0) t0 = r.ts;
            records.push_back(r);
            if (records.size() > std::size_t(MAX_TABLE_ROWS)) records.pop_front();
        }
        for (int i = 0; i < in.points.size(); ++i)
            buffer->push(in.points.key_at(i) + *in.t0 - *t0, in.points.value_at(i));
    }
    // The display of the last reading, as set_value leaves it.
    const ProbeRecord r = *in.last;
    _fail_count = 0;
    last_value = r.value;
    last_alert = r.alert;
    _apply_bg_style(r.alert != 0);
    _apply_value_style(r.alert == 1   ? QStringLiteral("#ed4014")
                       : r.alert == 2 ? QStringLiteral("#e6a23c")
                                      : QStringLiteral("#2d8cf0"));
    show_value_text();
    const int view = stack->currentIndex();
    if (view == 1) _update_time_window();
    else if (view == 2) _rebuild_table();
}

void ProbeCell::clear_data() {
    buffer->release();
    records.clear();
    t0.reset();
    last_value.reset();
    stale = false;
    last_alert = 0;
    _apply_bg_style(false);
    table_model->records_cleared();
    _apply_value_style(QStringLiteral("#bbb"));
    _refresh_value_text();
    plot->request_replot();
}

void ProbeCell::mark_stale() {
    stale = true;
    last_alert = 0;
    _apply_bg_style(false);
    _apply_value_style(QStringLiteral("#bbb"));
}

void ProbeCell::set_decimals(int n) {
    n = clamp_decimals(n);
    if (n == _decimals) return;
    _decimals = n;
    _refresh_value_text();
    table_model->refresh_values();
}

// ---- table ----

FollowTableView* ProbeCell::table_view() {
    if (!table) {
        table = new FollowTableView(table_page);
        table->setModel(table_model);
        table->verticalHeader()->setVisible(false);
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table_page->layout()->addWidget(table);
    }
    return table;
}

bool ProbeCell::table_on_screen() const {
    return table && table->isVisible() && !table->visibleRegion().isEmpty();
}

void ProbeCell::_append_table_row(bool dropped_oldest) {
    // A table out of the grid's sight takes its new rows, and scrolls to
    // them, when it comes back: new rows and scrolling each lay a table out
    // anew, a hundred tables a batch.
    // A cell of no window on screen (built but never shown) keeps its
    // table current as it goes.
    const bool in_sight = !window()->isVisible() || table_on_screen();
    table_model->record_added(dropped_oldest, in_sight);
    if (!in_sight) {
        follow_pending_ = true;
        return;
    }
    follow_table();
}

void ProbeCell::follow_table() {
    if (!table || stack->currentIndex() != 2) return;
    follow_pending_ = false;
    table_model->catch_up();
    if (!records.empty()) table->follow();
}

void ProbeCell::follow_if_pending() {
    if (follow_pending_ && table_on_screen()) follow_table();
}

void ProbeCell::_rebuild_table() {
    FollowTableView* view = table_view();
    follow_pending_ = false;
    table_model->show_records();
    if (!records.empty()) view->follow();
}

void ProbeCell::_on_view_changed(int view) {
    seat_overlays(view == 1 ? static_cast<QWidget*>(plot) : view_frame);
    if (view == 0) {
        _apply_value_style(value_color_);  // nothing when the label has it
        if (value_text_stale_) _refresh_value_text();
        refit_font();
    } else if (view == 1 && has_times()) {
        _update_time_window();
    }
    if (view == 2)
        _rebuild_table();
    else
        table_model->hide_records();
}

// ---- curve window ----

void ProbeCell::_apply_time_window() {
    if (!has_times()) return;
    const double n = parent_tab && parent_tab->sp_time_axis ? parent_tab->sp_time_axis->value() : 10;
    plot->set_x_range(time_window(last_time(), n));
    plot->request_replot();
}

void ProbeCell::_update_time_window() {
    if (plot->_follow_time) _apply_time_window();
    else plot->request_replot();
}

void ProbeCell::_reset_time_window() {
    if (has_times()) _apply_time_window();
    plot->set_y_range(parent_tab ? parent_tab->y_axis_range() : ACTIVE().y_range);
    plot->request_replot();
}

void ProbeCell::retranslate() {
    table_model->set_headers(
        {qwt::tr(QStringLiteral("时间")), _dev_name(), qwt::tr(QStringLiteral("告警"))});
    sp_addr->setToolTip(qwt::tr(QStringLiteral("探头地址（0=未填写，1-247 为有效从机地址）")));
}

}  // namespace qwt
