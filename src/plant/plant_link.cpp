/*
 * Builds one instrument's MQTT publisher and, when Modbus is switched on, its Modbus view, and
 * feeds both each recorded batch under one shared sequence number. The constructor creates the
 * publisher whenever either side is on, so post_batch checks only for the publisher before it
 * numbers and forwards a batch. The time each hand-over takes goes into a fixed ring of samples,
 * which handover_costs_ns reads back oldest first. Alarms reach the publisher only when MQTT
 * itself is on.
 */
#include "plant/plant_link.h"

#include "core/lang.h"
#include "core/profile.h"
#include "plant/modbus_view.h"

#include <QDir>

#include <algorithm>
#include <chrono>

namespace qwt {

PlantLink::PlantLink(const PlantSettings& s, const QString& instrument, const QString& queue_path, LogFn log,
                     ChangedFn changed)
    : settings_(s) {
    // With both sides off, neither a publisher nor a view exists. The posting calls then return at
    // once, mqtt_status gives a default Status and status_text an empty string.
    if (!s.any_on()) return;
    MqttPublisher::Options o;
    o.settings = s;
    o.instrument = instrument;
    o.queue_path = queue_path;
    // The callback ignores the publisher's status and only tells the owner that status_text may
    // have changed; an empty changed function is allowed.
    pub_ = std::make_unique<MqttPublisher>(o, log, [changed](const MqttPublisher::Status&) {
        if (changed) changed();
    });
    // Numbering starts where the publisher says, in place of the default of 1.
    seq_ = pub_->first_seq();
    if (s.modbus_on) {
        ModbusView::Options mo;
        mo.address = s.modbus_addr;
        mo.port = s.modbus_port;
        view_ = std::make_unique<ModbusView>(mo, log);
    }
}

PlantLink::~PlantLink() = default;

void PlantLink::post_batch(const LiveSnapshot& s) {
    if (!pub_) return;
    const auto t0 = std::chrono::steady_clock::now();
    // The number is taken before the hand-over, so the publisher and the view get the same value
    // for this batch, and last_seq then returns it.
    const std::uint64_t seq = seq_++;
    pub_->post_batch(seq, s);
    if (view_) view_->update(seq, s);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    // costs_ counts every hand-over, and modulo COST_SAMPLES it picks the ring slot, so the 4097th
    // sample overwrites the first. Durations above UINT32_MAX nanoseconds (about 4.3 s) are
    // clamped.
    cost_ns_[costs_++ % COST_SAMPLES] = std::uint32_t(std::min<long long>(ns, UINT32_MAX));
}

std::vector<std::uint32_t> PlantLink::handover_costs_ns() const {
    std::vector<std::uint32_t> out;
    const std::uint64_t n = std::min<std::uint64_t>(costs_, COST_SAMPLES);
    out.reserve(n);
    // Starts at the oldest sample still kept: after 5000 hand-overs n is 4096, so i runs from 904
    // to 4999 and reads slots 904..4095, then 0..903.
    for (std::uint64_t i = costs_ - n; i < costs_; ++i) out.push_back(cost_ns_[i % COST_SAMPLES]);
    return out;
}

void PlantLink::post_alarm(const AlarmEvent& e, int addr) {
    // A publisher may exist only because Modbus is on, so alarms also need mqtt_on.
    if (pub_ && settings_.mqtt_on) pub_->post_alarm(e, addr);
}

MqttPublisher::Status PlantLink::mqtt_status() const { return pub_ ? pub_->status() : MqttPublisher::Status{}; }

QString PlantLink::status_text() const {
    QStringList parts;
    // The same reason applies here: the MQTT line appears only when MQTT itself is switched on,
    // not merely because a publisher exists.
    if (pub_ && settings_.mqtt_on) {
        const MqttPublisher::Status st = pub_->status();
        QString t = st.state == MqttPublisher::State::Connected ? qwt::tr(QStringLiteral("已连接"))
                                                                : qwt::tr(QStringLiteral("正在连接…"));
        if (st.queued > 0)
            t += qwt::tr(QStringLiteral("，排队 {n} 条")).replace(QStringLiteral("{n}"), QString::number(st.queued));
        if (st.dropped > 0)
            t += qwt::tr(QStringLiteral("，已丢弃 {n} 批")).replace(QStringLiteral("{n}"), QString::number(st.dropped));
        parts << qwt::tr(QStringLiteral("MQTT：")) + t;
    }
    if (view_) {
        parts << qwt::tr(QStringLiteral("Modbus TCP：{addr}，{n} 个客户端"))
                     .replace(QStringLiteral("{addr}"), view_->listening() ? view_->endpoint() : qwt::tr(QStringLiteral("未监听")))
                     .replace(QStringLiteral("{n}"), QString::number(view_->client_count()));
    }
    return parts.join(QLatin1Char('\n'));
}

QString PlantLink::queue_path_for(const QString& instrument) {
    // The instrument name goes into the file name as given, giving one queue file per instrument
    // in app_dir().
    return QDir(app_dir()).filePath(QStringLiteral("plant_queue_%1.sqlite").arg(instrument));
}

}  // namespace qwt
