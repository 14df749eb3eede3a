// Acquisition side of the real-time tab: port list, connection, address and
// baud changes from the console, the idle refresh thread, and the ownership
// of the tab's threads.
#include "realtime/network_tab.h"

#include "acquisition/acq_threads.h"
#include "acquisition/connect_worker.h"
#include "acquisition/net_poll_thread.h"
#include "core/port_advice.h"
#include "core/console_link.h"
#include "core/extra_ports.h"
#include "core/lang.h"
#include "core/network_settings.h"
#include "core/profile.h"
#include "core/units_format.h"
#include "core/window_services.h"
#include "modbus/modbus_client.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"
#include "records/snapshot_writer.h"
#include "widgets/tab_widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

namespace qwt {

namespace {
// Placeholder item put into the port box when no port is listed; do_connect compares the current
// text against both this raw text and its translation, so choosing it never starts a connection in
// any language.
const char* const NO_PORT = "（未检测到串口）";

QString now_ms() { return fmt_time_ms(wall_clock_now()); }

// Looks up the active profile's single-register command whose on_change is "baud"; returns null
// when the profile has no such table or entry, and sync_baud then does nothing.
const CommandEntry* baud_command() {
    const auto& t = ACTIVE().single_reg_commands;
    if (!t) return nullptr;
    for (const CommandEntry& e : *t)
        if (e.on_change == QLatin1String("baud")) return &e;
    return nullptr;
}
}  // namespace

// ---- threads ----

AcqThreads* NetworkTab::_threads() {
    // Made lazily and in this order because AcqThreads is built with the shared state; callers
    // that need _acq_shared (do_connect's cancel flag, _sync_acq_shared) call this first, so it is
    // never null there.
    if (!_acq_shared) _acq_shared = std::make_shared<AcqShared>();
    if (!_acq_threads) _acq_threads = new AcqThreads(_acq_shared, this);
    return _acq_threads;
}

void NetworkTab::_shutdown_threads() {
    // The last snapshot reaches the disk before the tab goes.
    if (_snapshot_writer) _snapshot_writer->close();
    if (!_acq_threads) return;
    _acq_threads->shutdown();
    delete poll_thread;
    poll_thread = nullptr;
    delete _idle_thread;
    _idle_thread = nullptr;
}

QVector<int> NetworkTab::_configured_addrs() const {
    // Keeps grid order, skips null cells and addresses of 0 or below, keeps duplicates: cells with
    // 3, 0, 5 give {3, 5}; empty when nothing is configured.
    QVector<int> out;
    for (const ProbeCell* c : cells)
        if (c && c->addr > 0) out.append(c->addr);
    return out;
}

void NetworkTab::_sync_acq_shared() {
    _threads();
    _acq_shared->set_addrs(_configured_addrs());
    // Address changes reach the threads at once, not only after the next
    // batch. Cells are only ever appended, so the new ones are hooked here.
    for (int i = _hooked_cells; i < cells.size(); ++i)
        if (cells[i] && cells[i]->sp_addr)
            connect(cells[i]->sp_addr, QOverload<int>::of(&QSpinBox::valueChanged), this,
                    &NetworkTab::_on_cell_addr_changed, Qt::UniqueConnection);
    _hooked_cells = cells.size();
}

void NetworkTab::_on_cell_addr_changed() {
    // Before any thread state exists there is nothing to update.
    if (_acq_shared) _acq_shared->set_addrs(_configured_addrs());
}

// ---- port list ----

void NetworkTab::refresh_ports() {
    QStringList names;
    // System ports come first, then extra ports not already listed, so a name never appears twice.
    try {
        for (const std::string& n : list_serial_ports()) names.append(QString::fromStdString(n));
    } catch (...) {
        // A failing port enumeration is the same as no port.
    }
    for (const QString& e : extra_ports())
        if (!names.contains(e)) names.append(e);
    // Blocking keeps clear and addItems from firing the box's change handlers for every
    // intermediate item; that is why the tooltip is refreshed by hand below.
    const QSignalBlocker block(cb_port);
    cb_port->clear();
    if (names.isEmpty()) {
        cb_port->addItem(qwt::tr(QString::fromUtf8(NO_PORT)));
        return;
    }
    cb_port->addItems(names);
    // The run's port wins; the stored last port is the fallback, and choose_port picks the index
    // from the names.
    QString last = run_port();
    if (last.isEmpty()) {
        QSettings s = network_scope(ACTIVE());
        last = load_last_port(s);
    }
    const int idx = choose_port(names, last, extra_ports());
    cb_port->setCurrentIndex(idx);
    _refresh_port_tooltip();  // signals are blocked here
}

void NetworkTab::_restore_port_settings() {
    QSettings s = network_scope(ACTIVE());
    const int baud = load_last_baud(s);
    // A stored rate the box does not offer leaves the current selection as it is.
    const int idx = cb_baud->findData(baud);
    if (idx >= 0) cb_baud->setCurrentIndex(idx);
}

void NetworkTab::_on_baud_changed(int index) {
    const QVariant d = cb_baud->itemData(index);
    // Items without data are not stored; otherwise the selected rate becomes last_baud for the
    // active profile's network settings.
    if (!d.isValid()) return;
    QSettings s = network_scope(ACTIVE());
    s.setValue(QStringLiteral("last_baud"), d.toInt());
}

int NetworkTab::_master_addr() const {
    // The first cell with a positive address is the master: cells 0, 7, 3 give 7; with none
    // configured it is 1.
    for (const ProbeCell* c : cells)
        if (c && c->addr > 0) return c->addr;
    return 1;
}

bool NetworkTab::_is_connected() const { return client && client->is_open(); }

void NetworkTab::_set_comm_addr(int addr) {
    // Through the console when there is one, so that its address box and
    // stored address follow.
    if (!mainwin) return;
    // Without a console the window's own slave address is set directly.
    if (ConsoleLink* console = mainwin->tab_command())
        console->set_comm_addr(addr);
    else
        mainwin->set_slave_addr(addr);
}

// ---- connect / disconnect ----

void NetworkTab::toggle_connection() {
    // A click during an attempt is ignored, so no second worker starts; any manual toggle cancels
    // pending automatic reconnection.
    if (_connecting) return;
    _cancel_reconnect();  // the operator takes over
    if (_is_connected())
        do_disconnect();
    else
        do_connect();
}

void NetworkTab::do_connect() {
    // A reconnection attempt keeps its watcher alive; an operator connect cancels it.
    if (!_reconnecting) _cancel_reconnect();
    const QString port = cb_port->currentText();
    if (cb_port->count() == 0 || port == QString::fromUtf8(NO_PORT) ||
        port == qwt::tr(QString::fromUtf8(NO_PORT))) {
        if (mainwin) mainwin->log(QStringLiteral("未检测到可用串口"));
        _set_status_text(qwt::tr(QStringLiteral("● 未检测到串口")), QStringLiteral("#ed4014"));
        if (mainwin) mainwin->show_toast(QStringLiteral("设备未连接"));
        return;
    }
    // Also stops silently when there is no client or an attempt is already running.
    if (!client || _connecting) return;
    const int baud = cb_baud->currentData().toInt();
    // Cells are ensured before the master and address list are read, so the request reflects the
    // configured grid.
    _ensure_configured_cells();
    ConnectRequest req;
    req.port = port.toStdString();
    req.baud = baud;
    req.master = _master_addr();
    req.addrs = _configured_addrs();
    req.resp_timeout = ACTIVE().resp_timeout;
    _threads();
    // _threads() just above guarantees the shared state exists to supply the cancel object.
    req.cancel = _acq_shared->cancel;

    // Busy state and the disabled button last until _on_connect_result clears them.
    _connecting = true;
    btn_conn->setEnabled(false);
    btn_conn->setText(qwt::tr(QStringLiteral("连接中…")));
    if (mainwin)
        mainwin->log(QStringLiteral("[%1] 正在连接 %2 @ %3 (地址 %4)，验证通讯…")
                         .arg(now_ms(), port)
                         .arg(baud)
                         .arg(req.master));

    ModbusClient* c = client;
    // The client pointer and the request are copied into the worker; the outcome comes back only
    // through the connect_result signal, and the thread deletes itself when finished.
    QThread* worker = QThread::create([this, c, req] {
        const ConnectResult r = run_connect(*c, req);
        Q_EMIT connect_result(r.ok, r.msg, r.addr, r.denied_port);
    });
    worker->setParent(_threads());
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void NetworkTab::_on_connect_result(bool success, const QString& message, int address,
                                    const QString& denied_port) {
    // Cleared first so every branch below leaves the button usable.
    _connecting = false;
    btn_conn->setEnabled(true);
    btn_conn->setText(qwt::tr(QStringLiteral("连接设备")));
    if (_connect_abandoned) {
        // The operator disconnected while this attempt ran: it must not
        // leave the port open behind their back.
        _connect_abandoned = false;
        _reconnecting = false;
        if (success) {
            try {
                if (client) client->disconnect();
            } catch (...) {
            }
        }
        return;
    }
    if (!success) {
        // A failed reconnection is handled entirely by _on_reconnect_result, without the log or
        // dialog below.
        if (_on_reconnect_result(false)) return;
        if (mainwin) mainwin->log(QStringLiteral("通讯失败：%1").arg(message));
        if (!denied_port.isEmpty()) {
            // A bare "Permission denied" does not tell the operator what to do.
            const QString group = port_group(denied_port);
            if (mainwin)
                mainwin->log(QStringLiteral("无权打开串口 %1：请把当前用户加入 %2 组（sudo usermod -aG %2 $USER），然后注销并重新登录")
                                 .arg(denied_port, group));
            _show_error(port_permission_title(), port_permission_text(denied_port));
        } else if (mainwin) {
            mainwin->show_toast(QStringLiteral("设备未连接"));
        }
        return;
    }
    // The device may answer at another address than the stored one; the answering address is
    // logged and adopted.
    if (mainwin && address != mainwin->slave_addr())
        mainwin->log(QStringLiteral("✔ 获取到下位机实际地址：%1").arg(address));
    _set_comm_addr(address);
    _set_connected(true);
    // last_port is written only when the chosen port differs from run_port().
    if (cb_port->currentText() != run_port()) {
        QSettings s = network_scope(ACTIVE());
        s.setValue(QStringLiteral("last_port"), cb_port->currentText());
    }
    if (mainwin) mainwin->log(QStringLiteral("✔ 已连接 (地址 %1)").arg(mainwin->slave_addr()));
    // Order matters: identity is remembered for reconnection, the idle thread starts, connected is
    // emitted, then _after_connected may start sampling; _start_idle_thread itself returns when
    // acquisition runs.
    _remember_port_identity();
    _start_idle_thread();
    Q_EMIT connected();
    _after_connected();
}

void NetworkTab::do_disconnect() {
    // A running attempt is marked abandoned so its result closes the port; each teardown step
    // swallows exceptions so the tab still reaches the disconnected state and emits disconnected.
    if (_connecting) _connect_abandoned = true;
    _cancel_reconnect();
    _stop_idle_thread();
    try {
        if (client) client->disconnect();
    } catch (...) {
    }
    try {
        stop();
    } catch (...) {
    }
    _set_connected(false);
    if (mainwin) mainwin->log(QStringLiteral("已断开连接"));
    Q_EMIT disconnected();
}

void NetworkTab::on_device_disconnected() {
    // Same teardown as do_disconnect, but without closing the client, cancelling reconnection,
    // logging or emitting.
    _stop_idle_thread();
    try {
        stop();
    } catch (...) {
    }
    _set_connected(false);
}

void NetworkTab::_watch_port(NetPollThread* t) {
    t->health = _link_health();
    // Only the threads still in charge speak for the port: one that was
    // already dropped may report a port that has been replaced since.
    connect(t, &NetPollThread::port_lost, this, [this, t](const QString& cause) {
        if (t == _idle_thread || t == poll_thread) _on_port_lost(cause);
    });
}

void NetworkTab::_on_port_lost(const QString& cause) {
    // Both are captured before teardown: was_open gates the report, was_sampling lets the
    // reconnection resume sampling. A second report for the same loss finds the port closed and
    // only repeats the teardown.
    const bool was_open = _is_connected();
    const bool was_sampling = poll_thread != nullptr;
    _stop_idle_thread();
    try {
        if (client) client->disconnect();
    } catch (...) {
    }
    if (poll_thread) {
        try {
            stop();
        } catch (...) {
        }
    }
    _set_connected(false);
    if (!was_open) return;
    if (mainwin) mainwin->log(QStringLiteral("[组网] 串口连接丢失，已断开：%1").arg(cause));
    Q_EMIT disconnected();
    _arm_reconnect(was_sampling);
}

void NetworkTab::_set_connected(bool ok) {
    // The text is cleared; the style is set only when connected. The port box is locked while
    // connected, the baud box stays enabled, and a disconnect greys the last readings.
    lbl_port_status->setText(QString());
    if (ok)
        lbl_port_status->setStyleSheet(
            QStringLiteral("color:#19be6b;font-weight:bold;padding:2px;font-size:10pt;"));
    btn_conn->setText(qwt::tr(ok ? QStringLiteral("断开设备") : QStringLiteral("连接设备")));
    btn_conn->setStyleSheet(ok ? button_style(QStringLiteral("#19be6b"), QStringLiteral("#2db96f"))
                               : button_style(QStringLiteral("#ed4014"), QStringLiteral("#ff5722")));
    cb_port->setEnabled(!ok);
    cb_baud->setEnabled(true);
    if (!ok) _mark_stale();
}

void NetworkTab::_set_status_text(const QString& text, const QString& color) {
    lbl_port_status->setText(text);
    lbl_port_status->setStyleSheet(QStringLiteral("color:%1;font-weight:bold;padding:4px;").arg(color));
}

// ---- changes written from the console ----

void NetworkTab::sync_addr(int addr) {
    // Cells showing the old address follow the new one: old 1, new 5 turns cells 1, 2, 1 into 5,
    // 2, 5.
    const int old = mainwin ? mainwin->slave_addr() : 1;
    _set_comm_addr(addr);
    if (addr == old) return;
    for (ProbeCell* c : cells)
        if (c && c->addr == old) c->sp_addr->setValue(addr);
}

void NetworkTab::sync_baud(int code) {
    const CommandEntry* cmd = baud_command();
    if (!cmd) return;
    // Options map a rate (first, as text) to a device code (second); the first option with the
    // code selects that rate in the box.
    for (const Option& o : cmd->options) {
        if (o.second != code) continue;
        const int idx = cb_baud->findData(o.first.toInt());
        if (idx >= 0) cb_baud->setCurrentIndex(idx);
        break;
    }
    // When connected, the link is dropped and reopened after 100 ms at the newly selected rate.
    if (!_is_connected()) return;
    do_disconnect();
    if (mainwin) mainwin->log(QStringLiteral("[%1] 波特率已切换，100ms 后重连…").arg(now_ms()));
    QTimer::singleShot(100, this, [this] { do_connect(); });
}

// ---- idle refresh ----

void NetworkTab::_start_idle_thread() {
    // Runs only when connected, the tab is current (or there is no tab widget) and no acquisition
    // runs.
    if (!_is_connected()) return;
    if (mainwin && mainwin->tabs() && mainwin->tabs()->currentWidget() != this) return;
    if (_is_acquiring()) return;
    _stop_idle_thread();
    _ensure_configured_cells();
    _sync_acq_shared();
    std::shared_ptr<AcqShared> shared = _acq_shared;
    WindowServices* mw = mainwin;
    // The address getter reads the shared list each cycle, so address edits apply without a
    // restart; the lambdas capture the shared pointer and window, not the tab.
    _idle_thread = new NetPollThread(
        *client, [shared] { return shared->addrs(); }, 1000, false, NetPollThread::Reader(),
        [mw](const QString& s) {
            if (mw) mw->log(s);
        },
        NetPollThread::BroadcastReader(), _threads());
    connect(_idle_thread, &NetPollThread::batch_values, this, &NetworkTab::_on_batch);
    _watch_port(_idle_thread);
    _idle_thread->start();
}

void NetworkTab::_stop_idle_thread() {
    if (!_idle_thread) return;
    NetPollThread* t = _idle_thread;
    // The member is cleared before the drop, so a late port_lost from this thread fails the check
    // in _watch_port.
    _idle_thread = nullptr;
    AcqThreads::drop(t);
}


}  // namespace qwt
