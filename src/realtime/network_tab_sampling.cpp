// Acquisition side of the real-time tab: sampling control, the probe
// readers, the interval and peak mode, and the processing of every batch.
#include "realtime/network_tab.h"

#include "acquisition/acq_threads.h"
#include "acquisition/connect_worker.h"
#include "acquisition/net_poll_thread.h"
#include "core/alarm.h"
#include "core/batch_stats.h"
#include "core/lang.h"
#include "core/profile.h"
#include "core/units_format.h"
#include "core/window_services.h"
#include "modbus/modbus_client.h"
#include "realtime/probe_cell.h"
#include "widgets/tab_widgets.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QTimer>
#include <algorithm>

namespace qwt {

namespace {
const char* const NO_PROBE_LOG = "[组网] 未填写任何探头地址，请先在子窗口左上角填入地址";
const char* const NOT_CONNECTED = "设备未连接";

QString addr_list_text(const QVector<int>& addrs) {
    QStringList parts;
    for (int a : addrs) parts.append(QString::number(a));
    return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}
}  // namespace

namespace {
// The register to read: the peak register while peak mode is on and the
// instrument has one, else the measured value.
std::optional<int> probe_register(const AcqShared* shared) {
    const ActiveSnapshot a = active_snapshot();
    if (shared && shared->peak.load() && a.peak_addr) return a.peak_addr;
    return std::nullopt;
}

double read_probe_on(ModbusClient& client, const AcqShared* shared, int addr, int retries) {
    return checked_reading(read_measure(client, addr, retries, probe_register(shared)));
}

std::map<int, double> read_group_on(ModbusClient& client, const AcqShared* shared,
                                    const QVector<int>& addrs) {
    std::map<int, double> out;
    for (const auto& [addr, v] : read_measure_broadcast(
             client, GROUP_ADDR, std::vector<int>(addrs.begin(), addrs.end()), probe_register(shared)))
        out[addr] = v;
    return out;
}
}  // namespace

bool NetworkTab::_is_acquiring() const { return poll_thread && poll_thread->isRunning(); }

// ---- sampling ----

void NetworkTab::toggle() {
    // The button's role follows the run, not the check box: "峰值" starts a
    // run without "自动间隔", and a run outlives the unticking of it (by hand
    // or by the defaults). While the button says "停  止" it stops.
    if (poll_thread)
        stop();
    else if (chk_auto->isChecked())
        start();
    else
        _save_once();
}

// The configured probe addresses, with every cell that holds one created;
// when there are none the operator is told and the list is empty.
QVector<int> NetworkTab::_addrs_to_read() {
    _ensure_configured_cells();
    const QVector<int> addrs = _configured_addrs();
    if (addrs.isEmpty() && mainwin) {
        mainwin->log(QString::fromUtf8(NO_PROBE_LOG));
        mainwin->show_toast(QString::fromUtf8(NOT_CONNECTED));
    }
    return addrs;
}

void NetworkTab::start() {
    if (!_is_connected()) {
        if (mainwin) mainwin->show_toast(QString::fromUtf8(NOT_CONNECTED));
        return;
    }
    _stop_idle_thread();
    const QVector<int> addrs = _addrs_to_read();
    if (addrs.isEmpty()) return;
    if (poll_thread) {  // one left behind by a stop that timed out
        AcqThreads::drop(poll_thread);
        poll_thread = nullptr;
    }
    client->silence_ms = addrs.size() == 1 ? 3.0 : 15.0;
    _sync_acq_shared();
    // The readers hold what they need themselves, never the tab, so that a
    // thread still ending while the tab goes away touches nothing of it.
    std::shared_ptr<AcqShared> shared = _acq_shared;
    ModbusClient* c = client;
    WindowServices* mw = mainwin;
    NetPollThread::BroadcastReader group;
    if (mainwin && mainwin->broadcast_mode())
        group = [c, shared](const QVector<int>& a) { return read_group_on(*c, shared.get(), a); };
    poll_thread = new NetPollThread(
        *client, [shared] { return shared->addrs(); }, _interval_ms_cached(), true,
        [c, shared](int a) { return read_probe_on(*c, shared.get(), a, 0); },
        [mw](const QString& s) {
            if (mw) mw->log(s);
        },
        group, _threads());
    connect(poll_thread, &NetPollThread::batch_values, this, &NetworkTab::_on_batch);
    _watch_port(poll_thread);
    poll_thread->start();

    btn_start->setText(qwt::tr(QStringLiteral("停  止")));
    btn_start->setStyleSheet(button_style(QStringLiteral("#ed4014"), QStringLiteral("#ff5722")));
    lbl_status->setText(qwt::tr(QStringLiteral("采集中…")));
    lbl_status->setStyleSheet(QStringLiteral("color:#19be6b;"));
    sp_interval->setEnabled(false);
    cb_interval_unit->setEnabled(false);
    if (mainwin)
        mainwin->log(QStringLiteral("[组网] 启动自动保存（共 %1 个探头，地址: %2）")
                         .arg(addrs.size())
                         .arg(addr_list_text(addrs)));
}

void NetworkTab::stop() {
    if (poll_thread) {
        NetPollThread* t = poll_thread;
        poll_thread = nullptr;
        AcqThreads::drop(t);
    }
    _update_alert(0, 0);
    btn_start->setText(qwt::tr(QStringLiteral("采  集")));
    btn_start->setStyleSheet(button_style(QStringLiteral("#19be6b"), QStringLiteral("#2db96f")));
    lbl_status->setText(qwt::tr(QStringLiteral("已停止")));
    lbl_status->setToolTip(QString());
    lbl_status->setStyleSheet(QStringLiteral("color:#888;"));
    sp_interval->setEnabled(true);
    cb_interval_unit->setEnabled(true);
    if (mainwin) mainwin->log(QStringLiteral("[组网] 停止自动保存"));
    if (_is_connected()) _start_idle_thread();
}

void NetworkTab::_save_once() {
    if (!_is_connected()) {
        if (mainwin) mainwin->show_toast(QString::fromUtf8(NOT_CONNECTED));
        return;
    }
    const QVector<int> addrs = _addrs_to_read();
    if (addrs.isEmpty()) return;
    QVector<std::optional<double>> values;
    int ok = 0;
    for (int a : addrs) {
        try {
            values.append(_read_probe(a, 2));
            ++ok;
        } catch (...) {
            values.append(std::nullopt);
        }
    }
    _on_batch(addrs, values, wall_clock_now(), true);
    lbl_status->setText(qwt::tr(QStringLiteral("已保存")));
    QTimer::singleShot(1200, this, [this] {
        if (!_is_acquiring()) lbl_status->setText(QString());
    });
    if (mainwin)
        mainwin->log(QStringLiteral("[组网] 手动保存完成：%1/%2 个探头成功").arg(ok).arg(addrs.size()));
}

// ---- readers (run on the poll thread) ----

double NetworkTab::_read_probe(int addr, int retries) {
    return read_probe_on(*client, _acq_shared.get(), addr, retries);
}

std::map<int, double> NetworkTab::_read_probe_broadcast(const QVector<int>& addrs) {
    return read_group_on(*client, _acq_shared.get(), addrs);
}

// ---- interval and peak mode ----

int NetworkTab::_interval_ms_cached() const {
    return interval_ms_of(sp_interval->value(), cb_interval_unit->text());
}

void NetworkTab::_set_interval_ms(int ms) { sp_interval->setValue(interval_shown(ms, cb_interval_unit->text())); }

void NetworkTab::_on_interval_unit_changed(const QString& unit) {
    // The box still holds the value in the previous unit (its decimals tell which).
    const QString old_unit = sp_interval->decimals() > 0 ? QStringLiteral("s") : QStringLiteral("ms");
    const int ms = interval_ms_of(sp_interval->value(), old_unit);
    const IntervalSetup st = interval_setup(unit);
    {
        const QSignalBlocker block(sp_interval);
        sp_interval->setDecimals(st.decimals);
        sp_interval->setRange(st.min, st.max);
        sp_interval->setSingleStep(st.step);
        sp_interval->setValue(interval_shown(ms, unit));
    }
    _on_interval_value_changed(sp_interval->value());
}

void NetworkTab::_enforce_peak_min_interval() {
    if (cb_peak->isChecked() && chk_auto->isChecked() && _interval_ms_cached() < PEAK_MIN_INTERVAL_MS)
        _set_interval_ms(PEAK_MIN_INTERVAL_MS);
}

void NetworkTab::_on_auto_toggled(bool) { _enforce_peak_min_interval(); }

void NetworkTab::_on_interval_value_changed(double) {
    _enforce_peak_min_interval();
    // A run keeps the interval it started with, and the box must show the
    // one in force: a change while sampling ("峰值", the defaults) starts
    // the run again with the new interval, once the change is complete.
    if (poll_thread && !_interval_restart_queued) {
        _interval_restart_queued = true;
        QTimer::singleShot(0, this, [this] { _apply_interval_to_run(); });
    }
}

void NetworkTab::_apply_interval_to_run() {
    _interval_restart_queued = false;
    const int ms = _interval_ms_cached();
    if (!poll_thread || poll_thread->interval_ms == ms) return;
    if (mainwin)
        mainwin->log(
            qwt::tr(QStringLiteral("[组网] 采集间隔已改为 {ms} ms，已按新间隔重新开始采集"))
                .replace(QStringLiteral("{ms}"), QString::number(ms)));
    stop();
    start();
}

void NetworkTab::_on_peak_toggled(bool checked) {
    _threads();
    _acq_shared->peak = checked;
    _enforce_peak_min_interval();
    if (checked && !_is_acquiring()) start();
}

// ---- batches ----

void NetworkTab::_on_batch(const QVector<int>& addrs, const QVector<std::optional<double>>& values,
                           double ts, bool record) {
    // A batch read before a disconnect but delivered after it is recorded
    // as usual, yet the display stays stale: it is no live reading.
    const bool late = _stale && ts < _stale_at;
    struct KeepStale {
        NetworkTab* tab;
        bool on;
        ~KeepStale() {
            if (on) tab->_apply_stale_look();
        }
    } keep_stale{this, late};
    // Cells added to the grid since the thread started join its next cycle.
    if (_acq_shared && _hooked_cells != cells.size()) _sync_acq_shared();
    const bool indep_on = cb_indep->isChecked();
    const bool avg_on = cb_avg->isChecked() && !_single_mode;
    const QHash<int, double> batch = pair_batch(addrs, values);
    int highest = ALERT_NONE;
    QVector<double> valid;
    valid.reserve(cells.size());
    for (ProbeCell* c : cells) {
        if (!c) continue;
        if (c->addr == 0) {
            c->set_value(std::nullopt, ts, ALERT_NONE, record);
            continue;
        }
        auto it = batch.constFind(c->addr);
        const std::optional<double> v =
            it == batch.constEnd() ? std::nullopt : std::optional<double>(*it);
        const int code = (v && indep_on) ? _alert_status(*v) : ALERT_NONE;
        highest = std::max(highest, code);
        c->set_value(v, ts, code, record);
        if (v) valid.append(*v);
    }
    _write_live_snapshot(ts, record);
    if (record) _record_continuous(batch, ts);
    if (record && !valid.isEmpty()) _auto_grow_y(*std::max_element(valid.begin(), valid.end()));

    if (valid.isEmpty()) {
        if (++_avg_fail_count < AVG_BLANK_AFTER) return;
        lbl_value->setText(ACTIVE().unit == QLatin1String("%") ? QStringLiteral("   --  ")
                                                                : QStringLiteral("--"));
        _set_avg_style(QStringLiteral("#bbb"));
        _update_alert(highest, ALERT_NONE);
        return;
    }
    _avg_fail_count = 0;
    if (!late) _stale = false;
    const double avg = mean_of(valid);
    _auto_switch_unit(avg);
    all_values = valid;
    const int avg_code = avg_on ? _alert_status(avg) : ALERT_NONE;
    const QString colour = avg_code != ALERT_NONE ? QStringLiteral("#ed4014") : QStringLiteral("#2d8cf0");
    if (record) {
        RunningStats st{count, _sum, _min, _max};
        st.add(avg);
        count = st.count;
        _sum = st.sum;
        _min = st.min;
        _max = st.max;
    }
    lbl_value->setText(_avg_text(avg));
    _set_avg_style(colour);
    if (!record) {
        _update_alert(highest, avg_code);
        return;
    }
    if (_horiz_mode) {
        const auto [lo, hi] = std::minmax_element(valid.begin(), valid.end());
        lbl_max->setText(fmt_fixed(*hi, _decimals));
        lbl_min->setText(fmt_fixed(*lo, _decimals));
        lbl_avg->setText(fmt_fixed(avg, _decimals));
    } else {
        lbl_max->setText(fmt_fixed(*_max, _decimals));
        lbl_min->setText(fmt_fixed(*_min, _decimals));
        lbl_avg->setText(fmt_fixed(_sum / count, _decimals));
    }
    lbl_count->setText(QString::number(count));
    _update_alert(highest, avg_code);
    _refresh_uniformity();
    _horiz_append(batch, ts);
}

void NetworkTab::_clear_all_stats() {
    all_values.clear();
    count = 0;
    _sum = 0.0;
    _min.reset();
    _max.reset();
    alert_count = 0;
    _avg_fail_count = 0;
    _update_alert(ALERT_NONE, ALERT_NONE);
    lbl_value->setText(_avg_placeholder());
    _set_avg_style(QStringLiteral("#2d8cf0"));
    for (StatLabel* l : {lbl_max, lbl_min, lbl_avg, lbl_uniform, lbl_count})
        l->setText(QStringLiteral("--"));
    lbl_alert_count->setText(QStringLiteral("0"));
}

}  // namespace qwt
