/*
 * Forwards batches and alarms to an MQTT broker through libmosquitto and keeps them in a local
 * Outbox queue while the broker is away. Other threads only append to pending_ under m_ and signal
 * the wake socket. A single worker thread, run, moves those items into the outbox, connects and
 * reconnects with a growing delay, publishes queued rows at QoS 1 within a window of WINDOW
 * messages, and deletes rows once every earlier row has been acknowledged. The library callbacks
 * run inside mosquitto_loop on that same thread, so connected_, inflight_, sent_ids_ and the other
 * connection fields are shared with run without a lock. Status is copied under m_ for status() and
 * handed to the status callback.
 */
#include "plant/mqtt_publisher.h"

#include "plant/net_socket.h"
#include "plant/plant_messages.h"

#include <QFile>
#include <mosquitto.h>

#include <algorithm>
#include <cstring>

namespace qwt {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Constructed once through a function-local static in the constructor, so the library is
// initialized before the first client is created.
struct LibInit {
    LibInit() { mosquitto_lib_init(); }
};

// The password is read at each attempt and lives only in this buffer and
// in the library's copy; it is never logged.
bool read_secret(const QString& path, QByteArray& out) {
    // Reads at most 4096 bytes and strips trailing CR and LF, so a file saved with a final newline
    // still works. False only when the file cannot be opened.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    out = f.read(4096);
    while (!out.isEmpty() && (out.endsWith('\n') || out.endsWith('\r'))) out.chop(1);
    return true;
}

QString refusal_text(int rc) {
    // Codes 1 to 5 are the MQTT 3.1.1 connection refusals (start_connect pins that protocol
    // version); any other code is shown as a number.
    switch (rc) {
    case 1: return QStringLiteral("协议版本不被接受");
    case 2: return QStringLiteral("客户端标识被拒绝");
    case 3: return QStringLiteral("代理不可用");
    case 4: return QStringLiteral("用户名或密码错误");
    case 5: return QStringLiteral("未获授权（用户名或密码错误）");
    default: return QStringLiteral("代码 %1").arg(rc);
    }
}

}  // namespace

MqttPublisher::MqttPublisher(Options opt, LogFn log, StatusFn status)
    : opt_(std::move(opt)), log_(std::move(log)), status_fn_(std::move(status)) {
    static LibInit init;
    base_ = qwt::topic_base(opt_.settings.prefix, opt_.settings.station_or_host(), opt_.instrument);
    QString err;
    // If the queue file cannot be opened, ":memory:" is opened instead, and queued data then
    // survives only while the program runs.
    if (!outbox_.open(opt_.queue_path, &err)) {
        log(QStringLiteral("[转发] 无法打开本地队列 %1：%2（断线期间的数据只保留在内存中）").arg(opt_.queue_path, err));
        outbox_.open(QStringLiteral(":memory:"), nullptr);
    }
    first_seq_ = outbox_.next_seq();
    if (outbox_.skipped_at_open() > 0)
        log(QStringLiteral("[转发] 上次未正常退出且计算机已重启：批次序号从 %1 继续，跳过 %2 个可能已发出的序号")
                .arg(first_seq_)
                .arg(outbox_.skipped_at_open()));
    // status_ is filled before the thread starts, so status() answers at once. The thread comes
    // last because run uses every member.
    status_.queued = outbox_.count();
    status_.dropped = outbox_.dropped();
    status_.state = opt_.settings.mqtt_on ? State::Connecting : State::Off;
    thread_ = std::thread([this] { run(); });
}

MqttPublisher::~MqttPublisher() {
    {
        std::lock_guard<std::mutex> g(m_);
        // Set under m_ because run reads stop_ under the same lock.
        stop_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
}

void MqttPublisher::wake() { wake_.wake(); }

void MqttPublisher::post_batch(std::uint64_t seq, const LiveSnapshot& s) {
    bool was_empty;
    {
        std::lock_guard<std::mutex> g(m_);
        // pending_ is bounded only for batches: when it is full, the oldest entry is dropped and
        // counted, and run logs the count.
        if (pending_.size() >= MAX_PENDING) {
            pending_.pop_front();
            ++lost_in_memory_;
        }
        was_empty = pending_.empty();
        Item it;
        it.seq = seq;
        it.snap = s;
        pending_.push_back(std::move(it));
    }
    // A non-empty list already had its wake signalled, so only the first item after a swap signals
    // it.
    if (was_empty) wake();
}

void MqttPublisher::post_alarm(const AlarmEvent& e, int addr) {
    bool was_empty;
    {
        std::lock_guard<std::mutex> g(m_);
        // Alarms are appended without the MAX_PENDING limit.
        was_empty = pending_.empty();
        Item it;
        it.batch = false;
        it.alarm = e;
        it.addr = addr;
        pending_.push_back(std::move(it));
    }
    if (was_empty) wake();
}

MqttPublisher::Status MqttPublisher::status() const {
    std::lock_guard<std::mutex> g(m_);
    return status_;
}

void MqttPublisher::log(const QString& s) const {
    if (log_) log_(s);
}

QByteArray MqttPublisher::topic(const char* leaf) const { return (base_ + QLatin1String(leaf)).toUtf8(); }

void MqttPublisher::store(std::deque<Item>& items) {
    if (items.empty()) return;
    // With MQTT off, batches only record their sequence number so numbering continues, and alarms
    // are discarded.
    const bool queue_it = opt_.settings.mqtt_on;
    const QByteArray t_batch = topic("batch"), t_alarm = topic("alarm");
    outbox_.begin();
    for (Item& it : items) {
        if (it.batch) {
            if (queue_it)
                outbox_.add_batch(it.seq, t_batch, batch_json(it.seq, it.snap));
            else
                outbox_.note_seq(it.seq);
            // Kept even when MQTT is off, so the probe values are current once a connection comes
            // up.
            latest_ = std::move(it.snap);
            probes_due_ = true;
        } else if (queue_it) {
            outbox_.add_alarm(t_alarm, alarm_json(it.alarm, it.addr));
        }
    }
    // One transaction covers every item and the size trim; rows beyond queue_bytes are removed.
    const std::uint64_t gone = outbox_.enforce_limit(opt_.settings.queue_bytes());
    outbox_.commit(false);
    if (gone) {
        // Rows already handed to the library may have gone too: whatever it
        // still holds is sent, the rest of the queue follows in order.
        report(true);
    }
    items.clear();
}

void MqttPublisher::on_connect_cb(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    if (rc != 0) {
        // The same refusal on each retry is logged only once; lost_ makes run drop the client and
        // schedule a retry.
        if (rc != p->last_refusal_)
            p->log(QStringLiteral("[转发] 代理 %1:%2 拒绝连接：%3")
                       .arg(p->opt_.settings.host)
                       .arg(p->opt_.settings.port)
                       .arg(refusal_text(rc)));
        p->last_refusal_ = rc;
        p->lost_ = true;
        return;
    }
    p->connected_ = true;
    p->last_refusal_ = -1;
    p->outage_logged_ = false;
    p->tls_reason_logged_ = false;
    p->retry_delay_ = 0ms;
    p->log(QStringLiteral("[转发] 已连接代理 %1:%2").arg(p->opt_.settings.host).arg(p->opt_.settings.port));
    const QByteArray t = p->topic("status");
    // Retained at QoS 1, it replaces the retained "offline" that start_connect registered as the
    // will.
    mosquitto_publish(p->mosq_, nullptr, t.constData(), 6, "online", 1, true);
    p->probes_due_ = p->latest_.has_value();
    p->report(true);
}

void MqttPublisher::on_disconnect_cb(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    // rc 0 is a disconnect the client asked for; any other code marks the connection lost.
    if (rc != 0) p->lost_ = true;
}

void MqttPublisher::on_publish_cb(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    const auto it = p->inflight_.find(mid);
    // inflight_ maps message ids to outbox row ids. An acknowledged row is only marked in
    // sent_ids_; handle_acks deletes it later.
    if (it == p->inflight_.end()) return;  // status or probe values
    p->sent_ids_[it->second] = true;
    p->inflight_.erase(it);
    ++p->acked_total_;
}

// The library says why a TLS handshake failed only in its log.
void MqttPublisher::on_log_cb(mosquitto*, void* self, int level, const char* text) {
    auto* p = static_cast<MqttPublisher*>(self);
    // Keeps the first OpenSSL error of an attempt, from after its ": " (start_connect clears it),
    // for drop_connection's message.
    if ((level & MOSQ_LOG_ERR) && text && std::strncmp(text, "OpenSSL Error", 13) == 0 && p->tls_error_.isEmpty()) {
        const char* colon = std::strstr(text, ": ");
        p->tls_error_ = QString::fromUtf8(colon ? colon + 2 : text);
    }
}

void MqttPublisher::start_connect() {
    const PlantSettings& s = opt_.settings;
    // The client id is cut to 64 bytes. The `true` in mosquitto_new asks for a clean session.
    const QByteArray id = QStringLiteral("qwt-%1-%2").arg(s.station_or_host(), opt_.instrument).toUtf8().left(64);
    mosq_ = mosquitto_new(id.constData(), true, this);
    if (!mosq_) return;
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, &MqttPublisher::on_connect_cb);
    mosquitto_disconnect_callback_set(mosq_, &MqttPublisher::on_disconnect_cb);
    mosquitto_publish_callback_set(mosq_, &MqttPublisher::on_publish_cb);
    mosquitto_log_callback_set(mosq_, &MqttPublisher::on_log_cb);
    last_rc_ = 0;
    tls_error_.clear();
    const QByteArray st = topic("status");
    mosquitto_will_set(mosq_, st.constData(), 7, "offline", 1, true);
    // Logs only the first failure of an outage, then drops the client, which schedules the next
    // attempt.
    const auto give_up = [this](const QString& why) {
        if (!outage_logged_) log(why);
        outage_logged_ = true;
        drop_connection(false);
    };
    if (!s.user.isEmpty()) {
        QByteArray secret;
        if (!s.password_file.isEmpty() && !read_secret(s.password_file, secret))
            return give_up(QStringLiteral("[转发] 无法读取密码文件 %1").arg(s.password_file));
        const QByteArray u = s.user.toUtf8();
        // Without a password file, only the user name is sent. The buffer is zeroed right after
        // the library has taken its copy.
        mosquitto_username_pw_set(mosq_, u.constData(), s.password_file.isEmpty() ? nullptr : secret.constData());
        secret.fill('\0');
    }
    if (s.tls) {
        const QByteArray ca = QFile::encodeName(s.ca_file), cert = QFile::encodeName(s.cert_file),
                         key = QFile::encodeName(s.key_file);
        const int rc = mosquitto_tls_set(mosq_, ca.isEmpty() ? nullptr : ca.constData(), nullptr,
                                         cert.isEmpty() ? nullptr : cert.constData(),
                                         key.isEmpty() ? nullptr : key.constData(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return give_up(QStringLiteral("[转发] TLS 设置无效：%1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
    }
    const QByteArray host = s.host.toUtf8();
    connect_started_ = Clock::now();
    // Asynchronous: success arrives through on_connect_cb inside mosquitto_loop, and
    // connect_started_ feeds the CONNECT_TIMEOUT check in run.
    const int rc = mosquitto_connect_async(mosq_, host.constData(), s.port, opt_.keepalive_s);
    if (rc != MOSQ_ERR_SUCCESS) {
        const QString why = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
                                                 : QString::fromUtf8(mosquitto_strerror(rc));
        return give_up(QStringLiteral("[转发] 无法连接代理 %1:%2：%3").arg(s.host).arg(s.port).arg(why));
    }
}

void MqttPublisher::drop_connection(bool log_it) {
    if (mosq_) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    const PlantSettings& s = opt_.settings;
    // After a refusal (last_refusal_ of 0 or more), nothing is logged here because on_connect_cb
    // already did.
    if (connected_ && log_it) {
        log(QStringLiteral("[转发] 与代理的连接中断，数据暂存本地队列"));
    } else if (log_it && last_refusal_ < 0) {
        // Refused before the broker answered at all: over TLS that is the
        // handshake (an untrusted certificate, or no client certificate
        // where the broker requires one). A first attempt may end without
        // the reason (a slow handshake runs into the time-out); the reason
        // is still logged once when a later attempt gives it.
        const bool tls_reason =
            s.tls && (!tls_error_.isEmpty() || last_rc_ == MOSQ_ERR_TLS || last_rc_ == MOSQ_ERR_CONN_LOST);
        if (tls_reason && !tls_reason_logged_) {
            log(QStringLiteral("[转发] 与代理 %1:%2 的 TLS 连接失败：%3（请检查 CA 证书、客户端证书和私钥）")
                    .arg(s.host)
                    .arg(s.port)
                    .arg(tls_error_.isEmpty() ? QString::fromUtf8(mosquitto_strerror(last_rc_)) : tls_error_));
            tls_reason_logged_ = true;
        } else if (!outage_logged_) {
            log(QStringLiteral("[转发] 无法连接代理 %1:%2").arg(s.host).arg(s.port));
        }
    }
    if (log_it) outage_logged_ = true;
    connected_ = false;
    lost_ = false;
    inflight_.clear();
    // Everything not acknowledged goes again, in order.
    sent_ids_.clear();
    last_sent_ = 0;
    // Starting from 0, the delay is clamped up to retry_min and then doubles per failure: with
    // retry_min 1 s and retry_max 30 s, it goes 1, 2, 4, 8, 16, 30, 30 s. A successful connect
    // resets it to 0.
    retry_delay_ = std::clamp(retry_delay_ * 2, opt_.retry_min, opt_.retry_max);
    retry_at_ = Clock::now() + retry_delay_;
    report(true);
}

void MqttPublisher::fill_window() {
    // With WINDOW 10 and 3 messages in flight, up to 7 rows after last_sent_ are published.
    const int room = WINDOW - static_cast<int>(inflight_.size());
    if (room <= 0) return;
    for (const Outbox::Row& r : outbox_.next(last_sent_, room)) {
        int mid = 0;
        const int rc = mosquitto_publish(mosq_, &mid, r.topic.constData(), r.payload.size(), r.payload.constData(), 1,
                                         false);
        if (rc != MOSQ_ERR_SUCCESS) {
            lost_ = true;
            return;
        }
        inflight_[mid] = r.id;
        sent_ids_[r.id] = false;
        last_sent_ = r.id;
    }
}

void MqttPublisher::publish_probes() {
    probes_due_ = false;
    if (!latest_) return;
    for (const SnapshotProbe& p : latest_->probes) {
        // One retained QoS 0 topic per probe address; a probe without a value publishes null.
        const QByteArray t = topic("probe/") + QByteArray::number(p.addr);
        const QByteArray v = p.value ? json_number(*p.value) : QByteArray("null");
        mosquitto_publish(mosq_, nullptr, t.constData(), v.size(), v.constData(), 0, true);
    }
}

void MqttPublisher::handle_acks() {
    // Rows leave the queue in order: up to the first one still awaited.
    std::int64_t through = 0;
    // sent_ids_ is ordered by row id. With rows 5, 6 and 7 in flight and only 5 and 7
    // acknowledged, only row 5 is removed; row 7 waits for row 6.
    auto it = sent_ids_.begin();
    while (it != sent_ids_.end() && it->second) {
        through = it->first;
        it = sent_ids_.erase(it);
    }
    if (through == 0) return;
    outbox_.begin();
    outbox_.remove_through(through);
    outbox_.commit(false);
}

void MqttPublisher::report(bool force) {
    const auto now = Clock::now();
    Status s;
    s.state = !opt_.settings.mqtt_on ? State::Off : connected_ ? State::Connected : State::Connecting;
    s.queued = outbox_.count();
    s.dropped = outbox_.dropped();
    s.acked = acked_total_;
    bool changed;
    {
        std::lock_guard<std::mutex> g(m_);
        // A queue size that changes alone is reported at most once a second unless forced; an
        // acknowledgement count that changes alone updates status_ without a callback.
        changed = s.state != status_.state || s.dropped != status_.dropped ||
                  (s.queued != status_.queued && (force || now - last_report_ >= 1s));
        if (!force && !changed) {
            status_.acked = s.acked;
            return;
        }
        status_ = s;
    }
    last_report_ = now;
    if (s.dropped > dropped_logged_) {
        log(QStringLiteral("[转发] 本地队列已满（上限 %1 MB），共丢弃最早的 %2 批数据")
                .arg(opt_.settings.queue_mb)
                .arg(s.dropped));
        dropped_logged_ = s.dropped;
    }
    if (status_fn_ && (changed || force)) status_fn_(s);
}

void MqttPublisher::run() {
    dropped_logged_ = outbox_.dropped();
    last_sync_ = Clock::now();
    std::deque<Item> items;
    for (;;) {
        bool stopping;
        {
            std::lock_guard<std::mutex> g(m_);
            // Swapping leaves pending_ empty, so the next post signals the wake again.
            items.swap(pending_);
            stopping = stop_;
            if (lost_in_memory_) {
                log(QStringLiteral("[转发] 处理不及，丢弃 %1 批数据").arg(lost_in_memory_));
                lost_in_memory_ = 0;
            }
        }
        store(items);
        const auto now = Clock::now();
        if (now - last_sync_ >= 1s) {
            outbox_.commit(true);
            last_sync_ = now;
        }
        // Stopping is checked after store, so items posted before shutdown still reach the outbox.
        if (stopping) break;

        if (opt_.settings.mqtt_on && !mosq_ && now >= retry_at_) start_connect();
        if (mosq_ && connected_) {
            fill_window();
            // Probe values go out only once the queue is down to WINDOW rows or fewer.
            if (probes_due_ && outbox_.count() <= std::uint64_t(WINDOW)) publish_probes();
        }

        // Wait for the broker's socket or a hand-over; at most 100 ms so that
        // keep-alive pings and retries run.
        net::Wait w[2];
        int n = 0;
        w[n++].h = wake_.handle();
        const int sock = mosq_ ? mosquitto_socket(mosq_) : -1;
        if (sock >= 0) {
            w[n].h = net::Handle(sock);
            w[n++].want_write = mosquitto_want_write(mosq_);
        }
        int timeout = 100;
        // While waiting to retry, the wait ends when the retry is due, but after 100 ms at most.
        if (opt_.settings.mqtt_on && !mosq_)
            timeout = int(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(retry_at_ - now).count(), 0, 100));
        net::wait(w, n, timeout);
        if (w[0].readable) wake_.drain();
        if (mosq_) {
            const int rc = mosquitto_loop(mosq_, 0, 1);
            if (rc != MOSQ_ERR_SUCCESS) last_rc_ = rc;
            // MOSQ_ERR_NO_CONN is expected while a connection is still being set up; once
            // connected, it means the link was lost.
            if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) lost_ = true;
            if (rc == MOSQ_ERR_NO_CONN && connected_) lost_ = true;
        }
        // A broker that never answers the connection is given up on like a refusal.
        if (mosq_ && !connected_ && Clock::now() - connect_started_ > CONNECT_TIMEOUT) lost_ = true;
        // A socket gone before the connection was accepted means the attempt failed.
        if (lost_ || (mosq_ && !connected_ && mosquitto_socket(mosq_) < 0)) drop_connection(true);
        handle_acks();
        report(false);
    }

    // Close: say goodbye, give the broker a moment for the acknowledgements.
    if (mosq_ && connected_) {
        const QByteArray st = topic("status");
        int mid = 0;
        mosquitto_publish(mosq_, &mid, st.constData(), 7, "offline", 1, true);
        inflight_[mid] = 0;
        const auto until = Clock::now() + 1500ms;
        while (Clock::now() < until && !inflight_.empty()) {
            if (mosquitto_loop(mosq_, 50, 1) != MOSQ_ERR_SUCCESS) break;
        }
        handle_acks();
        mosquitto_disconnect(mosq_);
        mosquitto_loop(mosq_, 50, 1);
    }
    if (mosq_) mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    outbox_.commit(true);
}

}  // namespace qwt
