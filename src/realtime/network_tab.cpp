// Construction of the real-time tab: fields, widgets, connections.
#include "realtime/network_tab.h"

#include "core/lang.h"
#include "core/profile.h"
#include "realtime/probe_cell.h"
#include "widgets/tab_widgets.h"
#include "widgets/wrap_row_layout.h"
#include "realtime/text_fit.h"
#include "core/display_names.h"
#include "core/horiz_history.h"
#include "realtime/horiz_table_model.h"
#include "core/units_format.h"
#include "widgets/combo_arrow_style.h"
#include "core/window_services.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <qcustomplot.h>

namespace qwt {

// Baud rates paired with a code each. Here only the rates are used, to fill the baud list when the
// profile defines no baud command.
const std::vector<std::pair<int, int>> BAUD_CODE_MAP = {
    {4800, 1}, {9600, 2}, {19200, 3}, {57600, 4}, {115200, 5}};

namespace {
// Shared style for the small grey labels of the control row.
const char* const GREY_10PT = "font-size:10pt;color:#555;";

// Label for the key column of the statistics and alarm grids: grey, left-aligned and vertically
// centred.
QLabel* key_label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color:#555;"));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// Spin boxes in this tab have a fixed width, centred text and no arrow buttons, so values are
// typed in.
void plain_spin(QAbstractSpinBox* sp, int width) {
    sp->setFixedWidth(width);
    sp->setAlignment(Qt::AlignCenter);
    sp->setButtonSymbols(QAbstractSpinBox::NoButtons);
}
}  // namespace

NetworkTab::NetworkTab(WindowServices* mainwin_, QWidget* parent)
    : QWidget(parent), mainwin(mainwin_) {
    // With no window services there is no client either; code using client has to allow for null.
    client = mainwin ? &mainwin->client() : nullptr;
    _connecting = false;
    // The result comes through a signal; if it is emitted from another thread, the automatic
    // connection queues it onto this object's thread.
    connect(this, &NetworkTab::connect_result, this, &NetworkTab::_on_connect_result);
    _decimals = clamp_decimals(ACTIVE().decimals);
    _beep_timer = new QTimer(this);
    _beep_timer->setInterval(1000);
    connect(_beep_timer, &QTimer::timeout, this, &NetworkTab::_on_beep_tick);
    _zoom_group.axis = 'y';
    _zoom_group.sync = false;
    _zoom_group.tab = this;
    // The group asks the tab for the Y range each time instead of storing a copy, so curves get
    // later changes to the Y spin boxes.
    _zoom_group.y_axis_range = [this] { return y_axis_range(); };
    // Stays false while the interface is built and settings are loaded, and is set true only after
    // the first _rebuild_cells.
    _grid_ready = false;

    // The scroll area exists only after _build_ui, so the scroll connection has to come after it.
    _build_ui();
    connect(scroll_area->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &NetworkTab::_on_grid_scroll);
    // Settings are loaded after all widgets exist, then ports are listed before the saved port
    // choice is restored.
    _load_settings();
    refresh_ports();
    _restore_port_settings();
    _start_plant_link();
    // Single-shot with 80 ms: starting it again while it runs restarts the wait, so a quick series
    // of starts ends in one _do_rebuild_cells call.
    _rebuild_timer = new QTimer(this);
    _rebuild_timer->setSingleShot(true);
    _rebuild_timer->setInterval(80);
    connect(_rebuild_timer, &QTimer::timeout, this, &NetworkTab::_do_rebuild_cells);
    // The first grid is built directly instead of through the timer, so the tab has its cells when
    // the constructor returns.
    _rebuild_cells();
    _grid_ready = true;
}

// Threads stop before any member they report to is gone.
NetworkTab::~NetworkTab() {
    _shutdown_threads();
    // The all-probes table's model reads _horiz, a member that is gone before
    // the child widgets are; hiding them on the way out would ask it still.
    if (horiz_table) horiz_table->setModel(nullptr);
    // Deleted here, after the view lets go of it, instead of waiting for QObject to delete its
    // children; the null keeps later reads of the member from seeing a freed pointer.
    delete horiz_model;
    horiz_model = nullptr;
}

void NetworkTab::_build_ui() {
    const Profile& p = ACTIVE();
    // The unit choice and the single view mode are set before any label that shows them is
    // created.
    _unit_idx = _default_unit_idx();
    _horiz_mode = false;

    auto* root = new QVBoxLayout(this);
    root->setSpacing(8);
    root->addSpacing(8);
    top_layout = new QHBoxLayout();
    top_layout->setSpacing(8);

    // ---- port box ----
    box_port = new QGroupBox(qwt::tr(QStringLiteral("端口配置")), this);
    // Narrow fixed box; the status label further down wraps to fit it.
    box_port->setFixedWidth(165);
    pf_port = new QFormLayout(box_port);
    pf_port->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pf_port->setContentsMargins(4, 2, 4, 2);
    pf_port->setHorizontalSpacing(4);
    pf_port->setVerticalSpacing(2);
    // The port list is given refresh_ports as its callback and is filled by the constructor's
    // refresh_ports call.
    cb_port = new RefreshCombo([this] { refresh_ports(); }, box_port);
    cb_port->setFixedWidth(80);
    fix_combobox(cb_port);
    pf_port->addRow(qwt::tr(QStringLiteral("端口号：")), cb_port);
    cb_baud = new QComboBox(box_port);
    const CommandEntry* baud_cmd = nullptr;
    // Looks for the profile's command marked "baud"; when several match, the last one wins because
    // the loop does not stop.
    if (p.single_reg_commands)
        for (const CommandEntry& e : *p.single_reg_commands)
            if (e.on_change == QStringLiteral("baud")) baud_cmd = &e;
    if (baud_cmd) {
        // Each item stores its option text converted to an int as its data, so a non-numeric text
        // stores 0.
        for (const Option& o : baud_cmd->options) cb_baud->addItem(o.first, o.first.toInt());
    } else {
        for (const auto& kv : BAUD_CODE_MAP) cb_baud->addItem(QString::number(kv.first), kv.first);
    }
    // Selects 57600 only if some item has exactly that text; otherwise the first item stays
    // selected.
    cb_baud->setCurrentText(QStringLiteral("57600"));
    cb_baud->setFixedWidth(80);
    fix_combobox(cb_baud);
    pf_port->addRow(qwt::tr(QStringLiteral("波特率：")), cb_baud);
    // Connected after the preset choice, so setting the default does not call _on_baud_changed.
    connect(cb_baud, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &NetworkTab::_on_baud_changed);
    // A blank label fixed at 24 px serves as vertical space between the baud row and the connect
    // button.
    auto* spacer = new QLabel(box_port);
    spacer->setFixedHeight(24);
    pf_port->addRow(spacer);
    btn_conn = new QPushButton(qwt::tr(QStringLiteral("连接设备")), box_port);
    btn_conn->setMinimumHeight(24);
    btn_conn->setFixedWidth(87);
    btn_conn->setStyleSheet(button_style(QStringLiteral("#ed4014"), QStringLiteral("#ff5722")));
    connect(btn_conn, &QPushButton::clicked, this, [this] { toggle_connection(); });
    auto* conn_row = new QHBoxLayout();
    add_soft_spacing(conn_row, 30);
    conn_row->addWidget(btn_conn);
    conn_row->addStretch();
    pf_port->addRow(conn_row);
    lbl_port_status = new QLabel(box_port);
    lbl_port_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_port_status->setStyleSheet(
        QStringLiteral("color:#19be6b;font-weight:bold;padding:2px;font-size:10pt;"));
    pf_port->addRow(lbl_port_status);
    lbl_status = new QLabel(qwt::tr(QStringLiteral("已停止")), box_port);
    lbl_status->setStyleSheet(QStringLiteral("color:#888;"));
    // The box is narrow: a longer status (the over-interval hint) takes a
    // second line instead of being cut off.
    lbl_status->setWordWrap(true);
    auto* status_row = new QHBoxLayout();
    status_row->addWidget(lbl_status);
    status_row->addStretch();
    pf_port->addRow(status_row);

    // Grid size controls live in the control row.
    box_grid_row = new QWidget(this);
    auto* grid_row_l = new QHBoxLayout(box_grid_row);
    grid_row_l->setContentsMargins(0, 0, 0, 0);
    grid_row_l->setSpacing(4);
    _row_grid_label = new QLabel(qwt::tr(QStringLiteral("布局")), box_grid_row);
    _row_grid_label->setStyleSheet(QStringLiteral("color:#555;"));
    box_grid_field = new QWidget(box_grid_row);
    auto* gf = new QHBoxLayout(box_grid_field);
    gf->setContentsMargins(0, 0, 0, 0);
    gf->setSpacing(4);
    sp_rows = new QSpinBox(box_grid_field);
    // Grid size limits: 1 to 9 rows and 1 to 15 columns, both starting at 1.
    sp_rows->setRange(1, 9);
    sp_rows->setValue(1);
    plain_spin(sp_rows, 24);
    sp_cols = new QSpinBox(box_grid_field);
    sp_cols->setRange(1, 15);
    sp_cols->setValue(1);
    plain_spin(sp_cols, 32);
    gf->addWidget(sp_rows);
    gf->addWidget(new QLabel(QStringLiteral("×"), box_grid_field));
    gf->addWidget(sp_cols);
    gf->addStretch();
    grid_row_l->addWidget(_row_grid_label);
    grid_row_l->addWidget(box_grid_field);

    // ---- statistics ----
    box_stat = new QGroupBox(qwt::tr(QStringLiteral("数据统计(平均)")), this);
    box_stat->setFixedWidth(242);
    auto* gs = new QGridLayout(box_stat);
    gs->setHorizontalSpacing(12);
    gs->setVerticalSpacing(8);
    gs->setColumnStretch(1, 1);
    // Each statistics row registers its key label under the untranslated text and creates a
    // right-aligned value label starting at "--".
    auto stat_row = [&](int row, const QString& key, StatLabel*& value) {
        QLabel* k = key_label(qwt::tr(key), box_stat);
        _stat_key_labels.insert(key, k);
        value = new StatLabel(QStringLiteral("--"), box_stat);
        value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        gs->addWidget(k, row, 0);
        gs->addWidget(value, row, 1);
    };
    stat_row(0, QStringLiteral("最大值"), lbl_max);
    stat_row(1, QStringLiteral("最小值"), lbl_min);
    stat_row(2, QStringLiteral("平均值"), lbl_avg);
    // The uniformity title is chosen by language directly instead of through tr, and has a fixed
    // height of 21 px.
    lbl_unif_title = new QLabel(current_lang() == QStringLiteral("en") ? QStringLiteral("Unif")
                                                                       : QStringLiteral("均匀性"),
                                box_stat);
    lbl_unif_title->setStyleSheet(QStringLiteral("color:#555;"));
    lbl_unif_title->setFixedHeight(21);
    lbl_unif_title->setAlignment(Qt::AlignCenter);
    lbl_uniform = new StatLabel(QStringLiteral("--"), box_stat);
    lbl_uniform->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    lbl_uniform->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gs->addWidget(lbl_unif_title, 3, 0);
    gs->addWidget(lbl_uniform, 3, 1);
    stat_row(4, QStringLiteral("采样数"), lbl_count);

    // ---- current value ----
    box_cur = new QGroupBox(_cur_title(_single_mode), this);
    box_cur->setStyleSheet(QStringLiteral("QGroupBox{font-size:10pt;font-weight:bold;}"));
    // The tab filters events of the current-value box as well as those of the grid viewport and
    // the horizontal plot.
    box_cur->installEventFilter(this);
    vl_cur = new QVBoxLayout(box_cur);
    vl_cur->setContentsMargins(0, 0, 0, 4);
    vl_cur->setSpacing(0);
    lbl_value = new BackdropLabel(_avg_placeholder(), box_cur);
    lbl_value->setStyleSheet(_value_style(QStringLiteral("#2d8cf0")));
    lbl_value->setMinimumSize(1, 1);
    lbl_unit = new UnitLabel(_cur_unit(), box_cur);
    lbl_unit->setStyleSheet(_unit_style(QStringLiteral("#2d8cf0")));
    lbl_unit->setMinimumSize(1, 1);
    // The unit label opens a menu only when the profile offers more than one unit; with one unit
    // it is plain text.
    if (p.units.size() > 1) {
        lbl_unit->setCursor(Qt::PointingHandCursor);
        connect(lbl_unit, &UnitLabel::clicked, this, &NetworkTab::_show_unit_menu);
    }
    // Lays out the value and unit labels for the non-single mode.
    _relayout_cur(false);

    // ---- alarm box ----
    box_alert = new QGroupBox(qwt::tr(QStringLiteral("超标告警")), this);
    box_alert->setFixedWidth(229);
    box_alert->setStyleSheet(QStringLiteral("QGroupBox{font-size:10pt;font-weight:bold;}"));
    auto* ga = new QGridLayout(box_alert);
    ga->setHorizontalSpacing(10);
    ga->setVerticalSpacing(8);
    // Each limit row holds a spin box from 0 to the given maximum with one decimal and a 0.1 step,
    // the profile's unit text, and a key label registered in _alert_key_labels.
    auto limit_row = [&](int row, const QString& key, QDoubleSpinBox*& sp, double max, double value) {
        QLabel* k = key_label(qwt::tr(key), box_alert);
        _alert_key_labels.insert(key, k);
        sp = new QDoubleSpinBox(box_alert);
        sp->setRange(0, max);
        sp->setDecimals(1);
        sp->setSingleStep(0.1);
        sp->setValue(value);
        plain_spin(sp, 96);
        auto* field = new QWidget(box_alert);
        auto* h = new QHBoxLayout(field);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(3);
        h->addWidget(sp);
        auto* unit = new QLabel(p.unit, field);
        unit->setStyleSheet(QStringLiteral("color:#333;"));
        h->addWidget(unit);
        h->addStretch();
        ga->addWidget(k, row, 0);
        ga->addWidget(field, row, 1);
        // The pointer is copied into box so the slot keeps the spin box itself, not the reference
        // parameter that ends with this call.
        QDoubleSpinBox* box = sp;
        // Thresholds are applied when editing finishes, not on every keystroke, and the slot is
        // told which box was edited.
        connect(sp, &QDoubleSpinBox::editingFinished, this, [this, box] { _apply_alert_thresholds(box); });
    };
    // The upper limit goes in row 0 and the lower in row 1, each with its own profile maximum and
    // default.
    limit_row(0, QStringLiteral("上限"), sp_alert_high, p.alert_high_max, p.alert_default.second);
    limit_row(1, QStringLiteral("下限"), sp_alert_low, p.alert_low_max, p.alert_default.first);
    QLabel* count_key = key_label(qwt::tr(QStringLiteral("次数")), box_alert);
    _alert_key_labels.insert(QStringLiteral("次数"), count_key);
    lbl_alert_count = new QLabel(QStringLiteral("0"), box_alert);
    lbl_alert_count->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;color:#333;"));
    lbl_alert_count->setFixedWidth(96);
    lbl_alert_count->setAlignment(Qt::AlignCenter);
    ga->addWidget(count_key, 2, 0);
    ga->addWidget(lbl_alert_count, 2, 1);
    // Each alarm row has a checkbox that starts checked and a clickable speaker label that toggles
    // the sound for its key. The row widget is stored in _row_alert under the same key.
    auto alarm_row = [&](int row, const QString& key, const QString& text, QCheckBox*& cb,
                         QLabel*& speaker) {
        auto* w = new QWidget(box_alert);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        cb = new QCheckBox(qwt::tr(text), w);
        cb->setChecked(true);
        cb->setStyleSheet(QStringLiteral("color:#555;"));
        auto* sp = new UnitLabel(QStringLiteral("🔊"), w);
        sp->setStyleSheet(QStringLiteral("font-size:22px;"));
        sp->setCursor(Qt::PointingHandCursor);
        connect(sp, &UnitLabel::clicked, this, [this, key] { _toggle_sound(key); });
        connect(cb, &QCheckBox::toggled, this, [this] { _on_alert_check_toggled(); });
        speaker = sp;
        h->addWidget(cb);
        h->addWidget(sp);
        h->addStretch();
        ga->addWidget(w, row, 0, 1, 2);
        _row_alert.insert(key, w);
    };
    alarm_row(3, QStringLiteral("indep"), QStringLiteral("独立告警"), cb_indep, lbl_sound_indep);
    alarm_row(4, QStringLiteral("avg"), QStringLiteral("均值告警"), cb_avg, lbl_sound_avg);
    // Both limit boxes start in their non-alert look.
    _set_spin_alert(sp_alert_high, false);
    _set_spin_alert(sp_alert_low, false);
    _update_speaker_icons();

    // The top boxes get stretch factors 7, 21 and 8, the same as the control row sections below,
    // so both rows split spare width in the same proportions.
    top_layout->addWidget(box_port);
    top_layout->addWidget(box_stat, 7);
    top_layout->addWidget(box_cur, 21);
    top_layout->addWidget(box_alert, 8);

    // ---- control row ----
    // One line as wide as it wants; on a narrow screen the sampling and
    // view buttons move to a second line.
    auto* ctrl = new WrapRowLayout();
    ctrl->setSpacing(8);
    auto* port_section = new QHBoxLayout();
    port_section->setContentsMargins(0, 0, 0, 0);
    port_section->setSpacing(0);
    btn_horiz = new QPushButton(qwt::tr(QStringLiteral("横  向")), this);
    btn_horiz->setMinimumHeight(32);
    btn_horiz->setFixedWidth(100);
    btn_horiz->setStyleSheet(button_style(QStringLiteral("#7c4dff"), QStringLiteral("#8f6bff")));
    connect(btn_horiz, &QPushButton::clicked, this, [this] { _toggle_horiz(); });

    x_axis_row = new QWidget(this);
    auto* xr = new QHBoxLayout(x_axis_row);
    xr->setContentsMargins(0, 0, 0, 0);
    xr->setSpacing(4);
    lbl_time_axis = new QLabel(qwt::tr(QStringLiteral("X轴")), x_axis_row);
    lbl_time_axis->setStyleSheet(QString::fromLatin1(GREY_10PT));
    sp_time_axis = new QSpinBox(x_axis_row);
    // X-axis span from 1 to 9999, starting at 10, next to an "S" label.
    sp_time_axis->setRange(1, 9999);
    sp_time_axis->setValue(10);
    plain_spin(sp_time_axis, 50);
    // Connected after the preset value, so setting 10 does not call _on_time_axis_changed.
    connect(sp_time_axis, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this] { _on_time_axis_changed(); });
    lbl_time_axis_s = new QLabel(QStringLiteral("S"), x_axis_row);
    lbl_time_axis_s->setStyleSheet(QString::fromLatin1(GREY_10PT));
    xr->addWidget(lbl_time_axis);
    xr->addWidget(sp_time_axis);
    xr->addWidget(lbl_time_axis_s);

    lbl_y_axis = new QLabel(qwt::tr(QStringLiteral("Y轴")), this);
    lbl_y_axis->setStyleSheet(QString::fromLatin1(GREY_10PT));
    // The profile's Y center default, truncated, is the starting center and also the starting and
    // largest offset.
    const int ycd = int(p.y_center_default);
    sp_y_center = new QSpinBox(this);
    // The center can range from 0 up to the upper end of the profile's Y range.
    sp_y_center->setRange(0, int(p.y_range.second));
    sp_y_center->setValue(ycd);
    plain_spin(sp_y_center, 56);
    lbl_y_pct = new QLabel(p.unit, this);
    lbl_y_pct->setStyleSheet(QString::fromLatin1(GREY_10PT));
    lbl_y_plusminus = new QLabel(QStringLiteral("±"), this);
    lbl_y_plusminus->setStyleSheet(QString::fromLatin1(GREY_10PT));
    sp_y_offset = new QSpinBox(this);
    // The offset maximum is the center default, but at least 1; a center default of 0 gives a
    // range of 1 to 1.
    sp_y_offset->setRange(1, std::max(1, ycd));
    sp_y_offset->setValue(ycd);
    plain_spin(sp_y_offset, 56);
    // Both Y boxes are connected only after their starting values are set, so building them calls
    // neither handler.
    connect(sp_y_center, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this] { _on_y_center_changed(); });
    connect(sp_y_offset, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this] { _apply_y_range(); });
    // Called once here with the starting values in place, after which the offset limit follows the
    // center.
    _sync_y_offset_limit();

    cb_show_addr = new QCheckBox(QStringLiteral("地址"), this);
    cb_show_addr->setStyleSheet(QString::fromLatin1(GREY_10PT));
    // Connected before setChecked(true): the box starts unchecked, so checking it emits toggled
    // and the handler runs for the starting state.
    connect(cb_show_addr, &QCheckBox::toggled, this, &NetworkTab::_on_show_addr_toggled);
    cb_show_addr->setChecked(true);
    cb_sync_zoom = new QCheckBox(qwt::tr(QStringLiteral("同步缩放")), this);
    cb_sync_zoom->setStyleSheet(QString::fromLatin1(GREY_10PT));
    // Same order as the address box: _on_sync_zoom_toggled runs once here, before the settings are
    // loaded.
    connect(cb_sync_zoom, &QCheckBox::toggled, this, &NetworkTab::_on_sync_zoom_toggled);
    cb_sync_zoom->setChecked(true);

    port_section->addWidget(btn_horiz);
    add_soft_spacing(port_section, 48);
    port_section->addWidget(box_grid_row);
    add_soft_spacing(port_section, 28);
    port_section->addWidget(x_axis_row);
    add_soft_spacing(port_section, 20);
    port_section->addWidget(lbl_y_axis);
    add_soft_spacing(port_section, 4);
    port_section->addWidget(sp_y_center);
    port_section->addWidget(lbl_y_pct);
    add_soft_spacing(port_section, 4);
    port_section->addWidget(lbl_y_plusminus);
    port_section->addWidget(sp_y_offset);
    add_soft_spacing(port_section, 20);
    port_section->addWidget(cb_show_addr);
    add_soft_spacing(port_section, 20);
    port_section->addWidget(cb_sync_zoom);
    port_section->addStretch();

    auto* cur_section = new QHBoxLayout();
    cur_section->setContentsMargins(0, 0, 0, 0);
    cur_section->setSpacing(4);
    chk_auto = new QCheckBox(qwt::tr(QStringLiteral("自动间隔")), this);
    chk_auto->setStyleSheet(QStringLiteral("font-size:10pt;"));
    connect(chk_auto, &QCheckBox::toggled, this, &NetworkTab::_on_auto_toggled);
    btn_start = new QPushButton(qwt::tr(QStringLiteral("采  集")), this);
    btn_start->setMinimumHeight(32);
    btn_start->setFixedWidth(100);
    btn_start->setStyleSheet(button_style(QStringLiteral("#19be6b"), QStringLiteral("#2db96f")));
    connect(btn_start, &QPushButton::clicked, this, [this] { toggle(); });
    sp_interval = new QDoubleSpinBox(this);
    // The interval ranges from 30 to 10000 in whole steps of 10, starting at 100; the unit button
    // beside it shows "ms" at first.
    sp_interval->setRange(30, 10000);
    sp_interval->setDecimals(0);
    sp_interval->setSingleStep(10);
    sp_interval->setValue(100);
    plain_spin(sp_interval, 64);
    _bind_return_to_click(sp_interval, btn_start);
    connect(sp_interval, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &NetworkTab::_on_interval_value_changed);
    cb_interval_unit = new QPushButton(QStringLiteral("ms"), this);
    cb_interval_unit->setFixedWidth(28);
    cb_interval_unit->setStyleSheet(QStringLiteral(
        "QPushButton{font-size:9pt;color:#333;background:white;border:1px solid #dcdfe6;"
        "border-radius:4px;padding:0;}"
        "QPushButton:hover{border:1px solid #2d8cf0;}"
        "QPushButton:disabled{background:#f0f0f0;color:#999;}"));
    // The unit button cycles its own text between "ms" and "s" and passes the new text on.
    connect(cb_interval_unit, &QPushButton::clicked, this, [this] {
        const QString next = cb_interval_unit->text() == QStringLiteral("ms") ? QStringLiteral("s")
                                                                              : QStringLiteral("ms");
        cb_interval_unit->setText(next);
        _on_interval_unit_changed(next);
    });
    cb_peak = new QCheckBox(QStringLiteral("峰值"), this);
    cb_peak->setStyleSheet(QStringLiteral("font-size:10pt;"));
    connect(cb_peak, &QCheckBox::toggled, this, &NetworkTab::_on_peak_toggled);
    cur_section->addStretch();
    cur_section->addWidget(chk_auto);
    cur_section->addWidget(sp_interval);
    cur_section->addWidget(cb_interval_unit);
    cur_section->addSpacing(4);
    cur_section->addWidget(btn_start);
    // The peak checkbox is put in the layout only when the profile has a peak address; otherwise
    // it is hidden but still exists for code that reads it.
    if (p.peak_addr)
        cur_section->addWidget(cb_peak);
    else
        cb_peak->hide();

    auto* alert_section = new QHBoxLayout();
    btn_toggle_all = new QPushButton(qwt::tr(QStringLiteral("曲线图")), this);
    btn_toggle_all->setMinimumHeight(32);
    btn_toggle_all->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btn_toggle_all->setStyleSheet(button_style(QStringLiteral("#2d8cf0"), QStringLiteral("#5cadff")));
    {
        // The minimum width is the widest of the three listed texts plus 28 px.
        const QFontMetrics fm(btn_toggle_all->font());
        int w = 0;
        for (const char* t : {"数  值", "曲线图", "表  格"})
            w = std::max(w, fm.horizontalAdvance(QString::fromUtf8(t)));
        btn_toggle_all->setMinimumWidth(w + 28);
    }
    connect(btn_toggle_all, &QPushButton::clicked, this, [this] { _toggle_all_view(); });
    btn_clear = new QPushButton(qwt::tr(QStringLiteral("清  空")), this);
    btn_clear->setMinimumHeight(32);
    btn_clear->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btn_clear->setStyleSheet(button_style(QStringLiteral("#ed4014"), QStringLiteral("#ff5722")));
    connect(btn_clear, &QPushButton::clicked, this, [this] { _clear_all(); });
    alert_section->addWidget(btn_toggle_all, 1);
    alert_section->addWidget(btn_clear, 1);

    ctrl->addLayout(port_section);
    ctrl->addStretch(7);
    ctrl->addLayout(cur_section, 21);
    ctrl->addLayout(alert_section, 8);
    ctrl->set_wrap_at(1);
    ctrl_row = ctrl;

    // ---- main area ----
    grid_container = new QWidget();
    grid_container->setObjectName(QStringLiteral("gridContainer"));
    grid_container->setStyleSheet(QStringLiteral("#gridContainer{background:transparent;}"));
    grid_layout = new QGridLayout(grid_container);
    grid_layout->setContentsMargins(2, 2, 2, 2);
    grid_layout->setSpacing(6);
    // Fewer cells than a screen holds stay packed at the top instead of
    // spreading over the free height.
    grid_layout->setAlignment(Qt::AlignTop);
    scroll_area = new QScrollArea(this);
    scroll_area->setWidget(grid_container);
    scroll_area->setWidgetResizable(true);
    // With the vertical bar always shown, the viewport width stays the same when the grid grows
    // past one screen.
    scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_area->setStyleSheet(QStringLiteral(
        "QScrollArea{border:none;background:transparent;}"
        "QScrollBar:vertical{width:10px;background:#f0f0f0;border-radius:5px;margin:0;}"
        "QScrollBar::handle:vertical{background:#c1c1c1;border-radius:5px;min-height:30px;}"
        "QScrollBar::handle:vertical:hover{background:#a8a8a8;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;border:none;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}"));

    // The horizontal panel has to exist before the stack adds it as page 1, after the scroll area
    // as page 0.
    _build_horiz_panel();

    stack_main = new QStackedWidget(this);
    stack_main->addWidget(scroll_area);
    stack_main->addWidget(horiz_panel);

    root->addLayout(top_layout);
    root->addLayout(ctrl);
    root->addWidget(stack_main, 1);

    // The grid viewport's events go through the tab's event filter too.
    scroll_area->viewport()->installEventFilter(this);
    // Texts are fitted only once every label and button exists.
    _fit_texts();
}

void NetworkTab::_build_horiz_panel() {
    horiz_panel = new QWidget(this);
    auto* v = new QVBoxLayout(horiz_panel);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(0);
    auto* split = new QSplitter(Qt::Vertical, horiz_panel);
    horiz_plot = new QCustomPlot(split);
    horiz_plot->setBackground(Qt::white);
    // Both grids keep their pen but at 30 % opacity.
    for (QCPAxis* ax : {horiz_plot->xAxis, horiz_plot->yAxis}) {
        QPen pen = ax->grid()->pen();
        QColor c = pen.color();
        c.setAlphaF(0.3);
        pen.setColor(c);
        ax->grid()->setPen(pen);
    }
    // The horizontal plot starts with the same Y range the cell curves get from y_axis_range.
    const Range yr = y_axis_range();
    horiz_plot->yAxis->setRange(yr.first, yr.second);
    horiz_plot->xAxis->setLabel(qwt::tr(QStringLiteral("探头编号")));
    horiz_plot->yAxis->setLabel(_cur_unit_label());
    horiz_curve = horiz_plot->addGraph();
    horiz_curve->setPen(QPen(QColor(QStringLiteral("#2d8cf0")), 1.5));
    horiz_curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle,
                                                 QColor(QStringLiteral("#2d8cf0")),
                                                 QColor(QStringLiteral("#2d8cf0")), 6));
    // X range for zero probes until cells are known.
    horiz_plot->xAxis->setRange(horiz_x_range(0).first, horiz_x_range(0).second);
    // A text ticker shows only the tick labels it is given, instead of numbers.
    horiz_plot->xAxis->setTicker(QSharedPointer<QCPAxisTickerText>(new QCPAxisTickerText));
    // This plot uses QCustomPlot's built-in drag and wheel zoom rather than the CurveViewBox
    // handling.
    horiz_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    horiz_plot->installEventFilter(this);
    // The history is created before the model, which keeps only a raw pointer to it; the
    // destructor detaches and deletes the model for that reason.
    _horiz = std::make_unique<HorizHistory>();
    // The model reads _decimals through the lambda, so precision changes reach it without any
    // setter.
    horiz_model = new HorizTableModel(_horiz.get(), [this] { return _decimals; }, this);
    horiz_table = new QTableView(split);  // given the model when the panel is shown
    horiz_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    horiz_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horiz_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    QFont hf = horiz_table->horizontalHeader()->font();
    hf.setBold(false);
    horiz_table->horizontalHeader()->setFont(hf);
    horiz_table->verticalHeader()->setFont(hf);
    // The application's header sections are bold; here both stay normal.
    horiz_table->setStyleSheet(QStringLiteral("QHeaderView::section{font-weight:normal;}"));
    split->addWidget(horiz_plot);
    split->addWidget(horiz_table);
    // Plot and table start at equal heights, and neither can be collapsed to nothing by the
    // splitter.
    split->setSizes({300, 300});
    split->setChildrenCollapsible(false);
    v->addWidget(split);

    // Esc works anywhere inside the tab, including its child widgets, not only in the focused one.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, this, &NetworkTab::_on_esc);
}

}  // namespace qwt
