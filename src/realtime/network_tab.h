// The real-time tab: port box, statistics, average value, alarms, control
// row and the probe grid. Display side and acquisition side live in separate
// source files of this one class.
#pragma once
#include <QWidget>

class QSpinBox;

namespace qwt {

class WindowServices;
class NetPollThread;

class NetworkTab : public QWidget {
    Q_OBJECT
public:
    explicit NetworkTab(WindowServices* mainwin, QWidget* parent = nullptr);
    ~NetworkTab() override;

    WindowServices* mainwin = nullptr;

    // ---- display side (layout, cells, grid, curves, formatting) ----
    QSpinBox* sp_rows = nullptr;
    QSpinBox* sp_cols = nullptr;
    void update_value_font_size();
    void set_decimals(int n);
    void retranslate();
    void _on_apply_grid();
    // ---- end display side ----

    // ---- acquisition side (connection, sampling, batches, alarms, settings) ----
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
    void _import_csv();
    void _export_csv();
    void _edit_unif_algos();
    void _reset_all_defaults();
    // ---- end acquisition side ----

Q_SIGNALS:
    void connected();
    void disconnected();
};

}  // namespace qwt
