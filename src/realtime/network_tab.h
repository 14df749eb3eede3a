// The real-time tab: port box, statistics, average value, alarms, control
// row and the probe grid. Display side and acquisition side live in separate
// source files of this one class.
#pragma once
#include "curves/curve_view_box.h"
#include "modbus/port_identity.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QVector>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSpinBox;
class QDoubleSpinBox;
class QComboBox;
class QPushButton;
class QLabel;
class QCheckBox;
class QGroupBox;
class QFormLayout;
class QGridLayout;
class QVBoxLayout;
class QHBoxLayout;
class QLayout;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QTimer;
class QCustomPlot;
class QCPGraph;

namespace qwt {

class WindowServices;
class NetPollThread;
class ModbusClient;
struct AcqShared;
class AcqThreads;
class ProbeCell;
class HorizHistory;
class HorizTableModel;
class RefreshCombo;
class WrapRowLayout;
class StatLabel;
class UnitLabel;
struct JobControl;
struct CsvImport;
struct CellReadings;
class ReconnectWatcher;
class ContinuousRecorder;
class AlarmEventTracker;
class LinkHealth;
class PlantLink;
struct LiveSnapshot;
struct AlarmEvent;
class SnapshotWriter;

// Fallback baud list when the profile has no baud command (rate -> code).
extern const std::vector<std::pair<int, int>> BAUD_CODE_MAP;

class NetworkTab : public QWidget {
    Q_OBJECT
public:
    explicit NetworkTab(WindowServices* mainwin, QWidget* parent = nullptr);
    ~NetworkTab() override;

    WindowServices* mainwin = nullptr;

    // ---- display side (layout, cells, grid, curves, formatting) ----
    static constexpr int MAX_PROBES = 100;
    static constexpr int INITIAL_CELLS = 10;
    static constexpr int BATCH = 10;

    QVector<ProbeCell*> cells;
    int rows_n = 1;
    int cols_n = 1;
    int _value_font_size = 110;
    int _decimals = 3;
    bool _single_mode = false;
    ZoomGroup _zoom_group;
    bool _grid_ready = false;
    int _unit_idx = 0;
    bool _horiz_mode = false;
    int _startup_view = 0;
    std::optional<bool> _last_maximized;
    QMap<QString, QLabel*> _stat_key_labels;
    QMap<QString, QLabel*> _alert_key_labels;
    QMap<QString, QWidget*> _row_alert;
    QTimer* _rebuild_timer = nullptr;

    // Top row.
    QHBoxLayout* top_layout = nullptr;
    QGroupBox* box_port = nullptr;
    QFormLayout* pf_port = nullptr;
    RefreshCombo* cb_port = nullptr;
    QComboBox* cb_baud = nullptr;
    QPushButton* btn_conn = nullptr;
    QLabel* lbl_port_status = nullptr;
    QLabel* lbl_status = nullptr;
    QGroupBox* box_stat = nullptr;
    StatLabel* lbl_max = nullptr;
    StatLabel* lbl_min = nullptr;
    StatLabel* lbl_avg = nullptr;
    QLabel* lbl_unif_title = nullptr;
    StatLabel* lbl_uniform = nullptr;
    StatLabel* lbl_count = nullptr;
    QGroupBox* box_cur = nullptr;
    QVBoxLayout* vl_cur = nullptr;
    QLabel* lbl_value = nullptr;
    UnitLabel* lbl_unit = nullptr;
    QGroupBox* box_alert = nullptr;
    QDoubleSpinBox* sp_alert_high = nullptr;
    QDoubleSpinBox* sp_alert_low = nullptr;
    QLabel* lbl_alert_count = nullptr;
    QCheckBox* cb_indep = nullptr;
    QLabel* lbl_sound_indep = nullptr;
    QCheckBox* cb_avg = nullptr;
    QLabel* lbl_sound_avg = nullptr;

    // Control row.
    WrapRowLayout* ctrl_row = nullptr;
    QWidget* box_grid_row = nullptr;
    QLabel* _row_grid_label = nullptr;
    QWidget* box_grid_field = nullptr;
    QSpinBox* sp_rows = nullptr;
    QSpinBox* sp_cols = nullptr;
    QPushButton* btn_horiz = nullptr;
    QWidget* x_axis_row = nullptr;
    QLabel* lbl_time_axis = nullptr;
    QSpinBox* sp_time_axis = nullptr;
    QLabel* lbl_time_axis_s = nullptr;
    QLabel* lbl_y_axis = nullptr;
    QSpinBox* sp_y_center = nullptr;
    QLabel* lbl_y_pct = nullptr;
    QLabel* lbl_y_plusminus = nullptr;
    QSpinBox* sp_y_offset = nullptr;
    QCheckBox* cb_show_addr = nullptr;
    QCheckBox* cb_sync_zoom = nullptr;
    QCheckBox* chk_auto = nullptr;
    QDoubleSpinBox* sp_interval = nullptr;
    QPushButton* cb_interval_unit = nullptr;
    QPushButton* btn_start = nullptr;
    QCheckBox* cb_peak = nullptr;
    QPushButton* btn_toggle_all = nullptr;
    QPushButton* btn_clear = nullptr;

    // Main area.
    QWidget* grid_container = nullptr;
    QGridLayout* grid_layout = nullptr;
    QScrollArea* scroll_area = nullptr;
    QWidget* horiz_panel = nullptr;
    QCustomPlot* horiz_plot = nullptr;
    QCPGraph* horiz_curve = nullptr;
    QTableView* horiz_table = nullptr;
    QStackedWidget* stack_main = nullptr;

    void _build_ui();
    void _build_horiz_panel();
    void retranslate();
    // Widens the fixed-width buttons and boxes where a text of the current
    // language needs more than the designed width.
    void _fit_texts();
    bool eventFilter(QObject* obj, QEvent* event) override;
    int _channel_count() const;
    void _apply_single_mode();

    // Units, formatting and font fitting.
    QString _cur_unit() const;
    double _cur_factor() const;
    int _default_unit_idx() const;
    void _show_unit_menu();
    void _set_unit(int idx);
    void _auto_switch_unit(double raw);
    QString _avg_text(double v) const;
    QString _avg_placeholder() const;
    QString _value_style(const QString& color) const;
    QString _unit_style(const QString& color) const;
    void _set_avg_style(const QString& color);
    void _clear_layout(QLayout* layout);
    void _relayout_cur(std::optional<bool> maximized = std::nullopt);
    int _calc_avg_font_size() const;
    void update_value_font_size();
    void set_decimals(int n);

    // Curves and axes.
    std::pair<double, double> y_axis_range() const;
    void _sync_y_offset_limit();
    void _on_y_center_changed();
    void _apply_y_range();
    void _on_time_axis_changed();
    void _auto_grow_y(std::optional<double> vmax);
    void _on_sync_zoom_toggled(bool checked);
    void _bind_wheel_ignore(QWidget* widget);

    // Probe grid.
    void _rebuild_cells();
    bool _ensure_cells(int target, bool layout = true);
    void _ensure_configured_cells();
    void _do_rebuild_cells();
    void _update_cell_heights();
    void _on_grid_scroll(int value);
    void _on_apply_grid();
    void _on_show_addr_toggled(bool checked);

    // View toggles and resets.
    int _toggle_next(int cur) const;
    void _set_toggle_text(int idx);
    void _set_all_view(int idx);
    void _toggle_all_view();
    void _clear_all();
    void _reset_probe_addrs();

    // All-probes panel: the history of recorded batches (times and values
    // per cell, the shown columns) and the table that reads it.
    std::unique_ptr<HorizHistory> _horiz;
    HorizTableModel* horiz_model = nullptr;
    QVector<ProbeCell*> _horiz_active_cells() const;
    void _toggle_horiz();
    void _horiz_attach_table(bool shown);
    void _horiz_append(const QHash<int, double>& addr_to_val, double ts);
    void _horiz_clear();
    bool _horiz_sync_cols();
    void _horiz_refresh_table(const QVector<ProbeCell*>& active);
    void _horiz_update_curve(const QVector<ProbeCell*>& active);
    void _horiz_reset_view();
    void _horiz_align_cols();
    // After a disconnect: the big value and the cells keep their last
    // readings in grey, so a dead line does not look live.
    bool _stale = false;
    double _stale_at = 0.0;  // wall-clock seconds of the disconnect
    void _mark_stale();
    void _apply_stale_look();
    void _on_esc();
    static QString _fmt_ts(double t);
    // ---- end display side ----

    // ---- acquisition side (connection, sampling, batches, alarms, settings) ----
    ModbusClient* client = nullptr;
    bool _connecting = false;
    QVector<double> all_values;
    QStringList _unif_algos{QStringLiteral("cv")};
    int count = 0;
    double _sum = 0.0;
    std::optional<double> _min;
    std::optional<double> _max;
    int alert_count = 0;
    bool _in_alert = false;
    bool _indep_active = false;
    bool _avg_active = false;
    bool _sound_indep = true;
    bool _sound_avg = true;
    QTimer* _beep_timer = nullptr;
    NetPollThread* _idle_thread = nullptr;
    int _avg_fail_count = 0;

    NetPollThread* poll_thread = nullptr;  // acquisition thread while sampling
    void refresh_ports();
    void do_connect();
    void on_device_disconnected();
    void _start_idle_thread();
    void _stop_idle_thread();
    void sync_addr(int addr);
    void sync_baud(int code);
    void start();
    void stop();
    void _save_settings();
    // CSV export and import (network_tab_csv.cpp).
    void _import_csv();
    void _export_csv();
    bool _apply_csv_import(const CsvImport& im, std::vector<CellReadings>& ready);
    QString _ask_csv_file(bool save, const QString& title, const QString& start);
    void _show_error(const QString& title, const QString& text);
    void _run_csv_job(const QString& label, JobControl& ctl, const std::function<void()>& work);
    // Tests stand in for the file dialogs (save, title, start, filter -> path
    // or empty), the critical box, and watch a job start (to cancel it).
    std::function<QString(bool, const QString&, const QString&, const QString&)> _file_dialog;
    std::function<void(const QString&, const QString&)> _error_box;
    std::function<void(JobControl&)> _csv_job_started;
    void _edit_unif_algos();
    void _reset_all_defaults();
    void _load_settings();
    void _restore_port_settings();
    void toggle_connection();
    // `denied_port` names the port when it refused to open for lack of
    // permission; the operator is then told how to get it.
    void _on_connect_result(bool success, const QString& message, int address,
                            const QString& denied_port = QString());
    void _on_baud_changed(int index);
    void _apply_alert_thresholds(QDoubleSpinBox* source = nullptr);
    void _on_alert_check_toggled();
    void _toggle_sound(const QString& channel);
    void _set_spin_alert(QDoubleSpinBox* box, bool active);
    void _update_speaker_icons();
    void _on_beep_tick();
    void _on_auto_toggled(bool checked);
    void _on_interval_value_changed(double value);
    void _on_interval_unit_changed(const QString& unit);
    void toggle();
    void _on_peak_toggled(bool checked);
    void _clear_all_stats();
    bool _is_acquiring() const;  // poll_thread exists and runs

    // Connection.
    int _master_addr() const;
    QVector<int> _configured_addrs() const;  // addresses above 0, grid order
    QVector<int> _addrs_to_read();
    void do_disconnect();
    void _set_connected(bool ok);
    void _set_status_text(const QString& text, const QString& color);
    bool _is_connected() const;
    void _set_comm_addr(int addr);
    // A poll thread found the port itself failing: everything stops and the
    // tab shows the disconnected state (`disconnected` is emitted).
    void _watch_port(NetPollThread* t);
    void _on_port_lost(const QString& cause);
    // Sampling and batches.
    void _save_once();
    double _read_probe(int addr, int retries = 2);
    std::map<int, double> _read_probe_broadcast(const QVector<int>& addrs);
    void _on_batch(const QVector<int>& addrs, const QVector<std::optional<double>>& values,
                   double ts, bool record = true);
    int _interval_ms_cached() const;
    void _set_interval_ms(int ms);
    // Starts a run again when the interval changed while it ran.
    void _apply_interval_to_run();
    bool _interval_restart_queued = false;
    void _enforce_peak_min_interval();
    // Alarms.
    int _alert_status(double v) const;
    void _update_alert(int indep_type, int avg_type);
    bool _sound_wanted() const;
    void _play_alarm_tone();
    std::function<void()> _tone_player;  // tests replace the tone
    // Uniformity.
    QVector<double> _unif_data() const;
    QMap<QString, double> _calc_uniformity(const QVector<double>& data) const;
    void _refresh_uniformity();
    void _save_unif_algos();
    // Live snapshot.
    void _write_live_snapshot(double ts, bool record);
    // Writes live_data.json and link_health.json off the window thread.
    std::shared_ptr<SnapshotWriter> _snapshot_writer;
    SnapshotWriter& _snapshots();
    void _on_snapshot_state(const QString& path, const QString& error);
    // State the poll threads read (addresses, peak flag), kept in step with
    // the widgets on the window thread.
    std::shared_ptr<AcqShared> _acq_shared;
    int _hooked_cells = 0;  // cells whose address box updates the shared list
    void _sync_acq_shared();
    void _on_cell_addr_changed();
    // Owner of the tab's threads; waits for them when the tab goes away.
    AcqThreads* _acq_threads = nullptr;
    AcqThreads* _threads();
    void _shutdown_threads();
    // Unattended operation (network_tab_reconnect.cpp): a lost adapter is
    // watched for and, when back, connected again and sampling resumed.
    ReconnectWatcher* _reconnect = nullptr;
    ReconnectWatcher* _reconnector();
    PortIdentity _port_identity;     // of the port last connected
    int _reconnect_baud = 0;
    bool _resume_sampling = false;   // sampling ran when the port was lost
    bool _reconnecting = false;      // the running connect attempt is a reconnection
    bool _connect_abandoned = false; // the operator disconnected while an attempt ran
    double _lost_at = 0.0;
    // Tests stand in for the system's port list.
    std::function<std::vector<PortIdentity>()> _port_lister;
    bool auto_reconnect() const;
    void set_auto_reconnect(bool on);
    void _arm_reconnect(bool was_sampling);
    void _cancel_reconnect();
    void _on_port_returned(const QString& name);
    bool _on_reconnect_result(bool success);  // true when it was a reconnection
    bool _sample_on_connect = false;          // --sample: start at the first connection
    void _after_connected();                  // resumes or starts sampling
    void _remember_port_identity();
    void _mark_curve_gap(double ts);
    // Continuous recording to disk (network_tab_recording.cpp).
    std::shared_ptr<ContinuousRecorder> _recorder;
    std::shared_ptr<AlarmEventTracker> _alarm_events;
    std::optional<std::pair<bool, QString>> _cont_setting;  // on, folder (cached)
    std::pair<bool, QString> continuous_recording();
    void set_continuous_recording(bool on, const QString& folder);
    void _edit_continuous_recording();
    void _record_continuous(const QHash<int, double>& batch, double ts);
    void _on_recorder_state(const QString& error);
    // Link health (network_tab_health.cpp): counters fed by the poll
    // threads, shown in the cells' tooltips, the health table and
    // link_health.json, refreshed once a second.
    std::shared_ptr<LinkHealth> _health;
    QTimer* _health_timer = nullptr;
    bool _cycle_hint_shown = false;
    std::shared_ptr<LinkHealth> _link_health();
    void _refresh_link_health();
    QString _health_tooltip(int addr, double now) const;
    void _show_link_health();
    // Plant link: MQTT broker and Modbus TCP view (network_tab_plant.cpp).
    std::shared_ptr<PlantLink> _plant;
    QTimer* _plant_timer = nullptr;
    void _start_plant_link();
    void _edit_plant_link();
    QString plant_status() const;
    void _refresh_port_tooltip();
    void _plant_batch(const LiveSnapshot& s);
    void _plant_alarm(const AlarmEvent& e);
    bool _plant_wants_alarms() const;
    // ---- end acquisition side ----

Q_SIGNALS:
    void connected();
    void disconnected();
    void connect_result(bool success, const QString& message, int address,
                        const QString& denied_port = QString());
};

}  // namespace qwt
