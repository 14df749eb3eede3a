// Link health of the real-time tab: the poll threads count every probe's
// transactions (link_health.*); once a second the counters go to the
// cells' tooltips and to link_health.json beside the live snapshot, and a
// sampling run whose cycles take longer than the interval says so.
#include "realtime/network_tab.h"

#include "acquisition/link_health.h"
#include "acquisition/net_poll_thread.h"
#include "core/lang.h"
#include "realtime/link_health_dialog.h"
#include "realtime/probe_cell.h"
#include "records/live_snapshot.h"
#include "records/snapshot_writer.h"
#include "widgets/tab_widgets.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

namespace qwt {

std::shared_ptr<LinkHealth> NetworkTab::_link_health() {
    if (!_health) {
        _health = std::make_shared<LinkHealth>();
        _health_timer = new QTimer(this);
        _health_timer->setInterval(1000);
        connect(_health_timer, &QTimer::timeout, this, &NetworkTab::_refresh_link_health);
        _health_timer->start();
    }
    return _health;
}

QString NetworkTab::_health_tooltip(int addr, double now) const {
    const ProbeHealth p = _health->probe(addr, now);
    return qwt::tr(QStringLiteral("地址 {addr}：应答 {ok}，超时 {to}，CRC/帧错误 {crc}，异常 {ex}\n"
                                  "响应时间 {ms} ms，最长无应答 {silence} 秒"))
        .replace(QStringLiteral("{addr}"), QString::number(addr))
        .replace(QStringLiteral("{ok}"), QString::number(p.answered))
        .replace(QStringLiteral("{to}"), QString::number(p.timeouts))
        .replace(QStringLiteral("{crc}"), QString::number(p.framing))
        .replace(QStringLiteral("{ex}"), QString::number(p.exceptions))
        .replace(QStringLiteral("{ms}"), p.last_ms ? QString::number(*p.last_ms, 'f', 1) : QStringLiteral("--"))
        .replace(QStringLiteral("{silence}"), QString::number(p.longest_silence_s, 'f', 1));
}

void NetworkTab::_refresh_link_health() {
    if (!_health) return;
    const double now = wall_clock_now();
    for (ProbeCell* c : cells)
        if (c) c->setToolTip(c->addr > 0 ? _health_tooltip(c->addr, now) : QString());

    const int interval = _interval_ms_cached();
    LinkHealth::Report report = _health->report(_configured_addrs(), interval, now);
    const bool over = _is_acquiring() && report.over_interval;
    const std::optional<double> cycle_ms = report.cycle_ms;
    // Written whole or not at all, like the live snapshot, and formatted
    // and written off this thread.
    _snapshots().post(QFileInfo(LIVE_SNAPSHOT_PATH()).dir().filePath(QStringLiteral("link_health.json")),
                      SnapshotWriter::MakeFn([r = std::move(report)] { return r.json(); }));

    if (over) {
        // The port box is narrow: the status line says it briefly, the
        // tool tip (and the link-health table) give the figures. Refreshed
        // every second: an unchanged text or style is left alone.
        lbl_status->setText(qwt::tr(QStringLiteral("采集中…（周期过长）")));
        restyle(lbl_status, QStringLiteral("color:#e6a23c;"));
        lbl_status->setToolTip(qwt::tr(QStringLiteral("采集周期 {c} ms 超过设定间隔 {i} ms"))
                                   .replace(QStringLiteral("{c}"), QString::number(cycle_ms.value_or(0), 'f', 0))
                                   .replace(QStringLiteral("{i}"), QString::number(interval)));
    } else if (_cycle_hint_shown && _is_acquiring()) {
        lbl_status->setText(qwt::tr(QStringLiteral("采集中…")));
        lbl_status->setStyleSheet(QStringLiteral("color:#19be6b;"));
    }
    if (!over) lbl_status->setToolTip(QString());
    _cycle_hint_shown = over;
}

void NetworkTab::_show_link_health() {
    LinkHealthDialog dlg(_link_health(), [this] { return _configured_addrs(); },
                         [this] { return _interval_ms_cached(); }, this);
    dlg.exec();
}

}  // namespace qwt
