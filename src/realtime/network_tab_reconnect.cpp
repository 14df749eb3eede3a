// Unattended operation of the real-time tab: an adapter that drops off the
// bus (loose cable, hub reset) is waited for and, once listed again, the
// tab connects at the same baud rate and resumes sampling where it was.
#include "realtime/network_tab.h"

#include "acquisition/net_poll_thread.h"
#include "acquisition/reconnect_watcher.h"
#include "core/extra_ports.h"
#include "core/lang.h"
#include "core/network_settings.h"
#include "core/profile.h"
#include "core/units_format.h"
#include "core/window_services.h"
#include "modbus/modbus_client.h"
#include "realtime/probe_cell.h"
#include "widgets/tab_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace qwt {

namespace {
const char* const KEY_AUTO_RECONNECT = "auto_reconnect";

// The ports the tab can connect to: the system's, the virtual ones and the
// extra paths of the command line that exist now (a soft bus behind a link
// is gone while its link is).
std::vector<PortIdentity> listed_ports() {
    std::vector<PortIdentity> out = list_port_identities();
    for (const QString& e : extra_ports()) {
        if (e.startsWith(QLatin1Char('/')) && !QFileInfo::exists(e)) continue;
        const std::string n = e.toStdString();
        if (std::none_of(out.begin(), out.end(), [&](const PortIdentity& p) { return p.name == n; }))
            out.push_back(PortIdentity{n, -1, -1, {}});
    }
    return out;
}

QString fill(QString text, const QString& key, const QString& value) {
    return text.replace(QStringLiteral("{") + key + QStringLiteral("}"), value);
}
}  // namespace

bool NetworkTab::auto_reconnect() const {
    return main_scope(ACTIVE()).value(QLatin1String(KEY_AUTO_RECONNECT), true).toBool();
}

void NetworkTab::set_auto_reconnect(bool on) {
    QSettings s = main_scope(ACTIVE());
    s.setValue(QLatin1String(KEY_AUTO_RECONNECT), on);
    if (!on) _cancel_reconnect();
}

ReconnectWatcher* NetworkTab::_reconnector() {
    if (!_reconnect) {
        _reconnect = new ReconnectWatcher(
            [this] { return _port_lister ? _port_lister() : listed_ports(); }, this);
        connect(_reconnect, &ReconnectWatcher::port_returned, this, &NetworkTab::_on_port_returned);
    }
    return _reconnect;
}

void NetworkTab::_remember_port_identity() {
    const std::string name = cb_port->currentText().toStdString();
    std::vector<PortIdentity> listed;
    try {
        listed = _port_lister ? _port_lister() : listed_ports();
    } catch (...) {
    }
    _port_identity = identity_of(name, listed);
    _reconnect_baud = cb_baud->currentData().toInt();
}

void NetworkTab::_after_connected() {
    const bool resume = _on_reconnect_result(true) && _resume_sampling;
    const bool first = _sample_on_connect;
    _resume_sampling = false;
    _sample_on_connect = false;
    if (!resume && !first) return;
    chk_auto->setChecked(true);
    if (!_is_acquiring()) start();
}

void NetworkTab::_mark_curve_gap(double ts) {
    // A NaN point breaks the line: the curve shows no reading across the gap.
    for (ProbeCell* c : cells) {
        if (!c || !c->t0 || !c->has_times() || std::isnan(c->buffer->value_at(c->times_count() - 1)))
            continue;
        c->buffer->push(std::max(ts - *c->t0, c->last_time()), qQNaN());
    }
}

void NetworkTab::_arm_reconnect(bool was_sampling) {
    if (!auto_reconnect() || _port_identity.name.empty()) return;
    _resume_sampling = was_sampling;
    _lost_at = wall_clock_now();
    if (was_sampling) _mark_curve_gap(_lost_at);
    _reconnector()->arm(_port_identity);
    if (mainwin)
        mainwin->log(fill(qwt::tr(QStringLiteral("[组网] {time} 通讯线路中断，等待同一适配器重新接入后自动重连")),
                          QStringLiteral("time"), fmt_time_ms(_lost_at)));
}

void NetworkTab::_cancel_reconnect() {
    if (_reconnect) _reconnect->cancel();
    _resume_sampling = false;
}

void NetworkTab::_on_port_returned(const QString& name) {
    if (_connecting || _is_connected()) {
        _reconnector()->attempt_done(_is_connected());
        return;
    }
    refresh_ports();
    if (cb_port->findText(name) < 0) cb_port->addItem(name);
    cb_port->setCurrentText(name);
    const int bi = cb_baud->findData(_reconnect_baud);
    if (bi >= 0) cb_baud->setCurrentIndex(bi);
    _reconnecting = true;
    do_connect();
    if (!_connecting) {  // refused before any attempt
        _reconnecting = false;
        _reconnector()->attempt_done(false);
    }
}

bool NetworkTab::_on_reconnect_result(bool success) {
    if (!_reconnecting) return false;
    _reconnecting = false;
    if (!success) {
        // Still gone or not yet answering: keep watching, quietly.
        _reconnector()->attempt_done(false);
        return true;
    }
    const double now = wall_clock_now();
    _reconnector()->attempt_done(true);
    if (mainwin)
        mainwin->log(fill(fill(fill(qwt::tr(QStringLiteral(
                                        "[组网] {time} 适配器已重新接入 {port}，通讯恢复（中断 {secs} 秒）")),
                                    QStringLiteral("time"), fmt_time_ms(now)),
                               QStringLiteral("port"), cb_port->currentText()),
                          QStringLiteral("secs"), QString::number(now - _lost_at, 'f', 1)));
    return true;
}

}  // namespace qwt
