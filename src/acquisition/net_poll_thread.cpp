/*
 * A QThread that polls the current probe addresses at a fixed interval and emits one batch per
 * completed cycle, with values aligned to the addresses and nullopt where a read failed. Addresses
 * are read either by one group read through broadcast_reader, which skips repeatedly silent
 * probes, or one by one, and outcomes go to the optional LinkHealth. While running, the client's
 * time-outs are lowered to 50 ms, with the originals shared between threads on the same client
 * through a global map. stop only clears a flag checked between reads and sleep steps, and a
 * PortError ends the thread and is reported through port_lost.
 */
#include "acquisition/net_poll_thread.h"

#include "acquisition/link_health.h"
#include "core/profile.h"
#include "modbus/modbus_client.h"

#include <QMutex>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace qwt {

namespace {
constexpr double POLL_TIMEOUT_S = 0.05;

QString error_text(const std::exception_ptr& ep) {
    try {
        std::rethrow_exception(ep);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Poll threads of one client may overlap (a thread that outlived its
// owner's bounded wait still runs when the next starts). The first to start
// saves the client's time-outs and the last to end restores them, so that
// the short time-out never becomes the client's lasting one.
struct SavedTimeouts {
    int running = 0;
    double timeout = 0.0;
    std::optional<double> port_timeout;
};
// The map is keyed by client address, and an entry lives from the first running thread on that
// client until the last one ends.
QMutex g_saved_mutex;
std::map<const ModbusClient*, SavedTimeouts> g_saved;

// A monotonic clock, so measured durations are unaffected by changes of the wall clock.
double steady_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// Seconds since the epoch with microsecond resolution, used for health timestamps and batch times.
double wall_clock_now() {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<double>(us) / 1e6;
}

QString invalid_reading_text(double v) {
    return QStringLiteral("无效读数 %1")
        .arg(std::isnan(v) ? QStringLiteral("nan") : v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
}

// Throwing lets the caller's catch store nullopt and log the invalid value like any failed read.
double checked_reading(double v) {
    if (!std::isfinite(v)) throw std::domain_error(invalid_reading_text(v).toStdString());
    return v;
}

// The static local is initialised once, even with threads racing, so the metatypes are registered
// once; queued signals across threads need them.
void register_poll_types() {
    static const bool done = [] {
        qRegisterMetaType<ProbeValues>("qwt::ProbeValues");
        qRegisterMetaType<QVector<int>>("QVector<int>");
        return true;
    }();
    (void)done;
}

NetPollThread::NetPollThread(ModbusClient& client_, AddrsGetter addrs_getter_, int interval_ms_,
                             bool record_, Reader reader_, LogFn log_,
                             BroadcastReader broadcast_reader_, QObject* parent)
    : QThread(parent),
      client(client_),
      addrs_getter(std::move(addrs_getter_)),
      interval_ms(interval_ms_),
      record(record_),
      reader(std::move(reader_)),
      log(std::move(log_)),
      broadcast_reader(std::move(broadcast_reader_)) {
    register_poll_types();
}

void NetPollThread::stop() { _running = false; }

void NetPollThread::emit_log(const QString& msg) const {
    if (log) log(msg);
}

// Addresses not being skipped are polled each cycle. A skipped one has its counter bumped each
// cycle and is tried once every RETRY_EVERY cycles, when the counter returns to 0.
QVector<int> NetPollThread::_active_addrs(const QVector<int>& addrs) {
    QVector<int> active;
    active.reserve(addrs.size());
    for (int a : addrs) {
        auto it = _skip_rounds.find(a);
        if (it == _skip_rounds.end()) {
            active.append(a);
            continue;
        }
        if (++it->second >= RETRY_EVERY) {
            it->second = 0;
            active.append(a);
        }
    }
    return active;
}

// An answer clears the miss count, the skipping and the log flag. SKIP_AFTER consecutive misses
// start skipping and log once; a skipped address that misses on its retry stays skipped without a
// new log line until it answers.
void NetPollThread::_update_bcast_fail(const QVector<int>& active,
                                       const std::map<int, double>& mapping) {
    for (int a : active) {
        if (mapping.count(a)) {
            _fail_count[a] = 0;
            _skip_rounds.erase(a);
            _fail_logged.erase(a);
            continue;
        }
        int& n = _fail_count[a];
        if (++n < SKIP_AFTER) continue;
        _skip_rounds[a] = 0;
        _fail_count.erase(a);
        if (_fail_logged.insert(a).second)
            emit_log(QStringLiteral("[组网] 探头地址 %1 连续 %2 次无应答，已忽略")
                         .arg(a)
                         .arg(SKIP_AFTER));
    }
}

void NetPollThread::cycle() {
    const QVector<int> addrs = addrs_getter ? addrs_getter() : QVector<int>();
    ProbeValues values;
    values.reserve(addrs.size());
    if (broadcast_reader) {
        const QVector<int> active = _active_addrs(addrs);
        try {
            std::map<int, double> mapping;
            const double t0 = steady_ms();
            // With no active address the reader is not called, and the empty mapping leaves every
            // value nullopt.
            if (!active.isEmpty()) mapping = broadcast_reader(active);
            if (health) {
                // Every active address is credited with the duration of the whole group read.
                const double ms = steady_ms() - t0, now = wall_clock_now();
                for (int a : active)
                    health->record(a, mapping.count(a) ? LinkOutcome::Answered : LinkOutcome::Timeout, ms, now);
            }
            for (int a : addrs) {
                auto it = mapping.find(a);
                if (it == mapping.end()) {
                    values.append(std::nullopt);
                } else if (!std::isfinite(it->second)) {
                    // The probe answered, so it stays in the group read.
                    values.append(std::nullopt);
                    if (_invalid_logged.insert(a).second)
                        emit_log(QStringLiteral("[组网] 读探头地址 %1 失败：%2")
                                     .arg(a)
                                     .arg(invalid_reading_text(it->second)));
                } else {
                    values.append(it->second);
                    _invalid_logged.erase(a);
                }
            }
            _update_bcast_fail(active, mapping);
        } catch (const PortError&) {
            throw;  // no probe is to blame: the thread ends
        } catch (...) {
            // Any other error marks each active address as failed and replaces the values with one
            // default entry per address; the skip counters are left as they were.
            if (health)
                for (int a : active) health->record_error(a, std::current_exception(), wall_clock_now());
            values = ProbeValues(addrs.size());
            emit_log(QStringLiteral("[组网] 广播读取失败：%1").arg(error_text(std::current_exception())));
        }
    } else {
        for (int a : addrs) {
            // A stop ends the list early, and the batch is then emitted with fewer values than
            // addresses.
            if (!_running) break;
            try {
                const double t0 = steady_ms();
                const double raw = reader ? reader(a) : read_measure(client, a, 0);
                // The response time is recorded before the value is checked, so a non-finite
                // reading is first counted as answered.
                if (health) health->record(a, LinkOutcome::Answered, steady_ms() - t0, wall_clock_now());
                const double v = checked_reading(raw);
                values.append(v);
                _fail_logged.erase(a);
            } catch (const PortError&) {
                throw;
            } catch (...) {
                if (health) health->record_error(a, std::current_exception(), wall_clock_now());
                values.append(std::nullopt);
                if (_fail_logged.insert(a).second)
                    emit_log(QStringLiteral("[组网] 读探头地址 %1 失败：%2")
                                 .arg(a)
                                 .arg(error_text(std::current_exception())));
            }
        }
    }
    Q_EMIT batch_values(addrs, values, wall_clock_now(), record);
}

void NetPollThread::run() {
    {
        QMutexLocker lock(&g_saved_mutex);
        SavedTimeouts& saved = g_saved[&client];
        // Only the first thread on this client saves the original time-outs; each thread then
        // applies the 50 ms one, touching the port's only when it reports one.
        if (saved.running++ == 0) {
            saved.timeout = client.timeout.load();
            saved.port_timeout = client.port_timeout();
        }
        _orig_timeout = saved.timeout;
        _orig_serial_timeout = saved.port_timeout;
        client.timeout = POLL_TIMEOUT_S;
        if (client.port_timeout()) client.set_port_timeout(POLL_TIMEOUT_S);
    }
    std::optional<QString> lost;
    try {
        while (_running) {
            const double t0 = steady_ms();
            cycle();
            if (health && record) health->record_cycle(steady_ms() - t0);
            // The rest of the interval is slept in steps of at most 100 ms so a stop is noticed
            // quickly; an interval of 500 after a 180 ms cycle sleeps 100, 100, 100 and 20. A
            // cycle longer than the interval starts the next one at once.
            double wait = interval_ms - (steady_ms() - t0);
            while (wait > 0 && _running) {
                const unsigned long step = static_cast<unsigned long>(std::min(wait, 100.0));
                // A wait under 1 ms truncates to 0, and breaking here avoids spinning.
                if (step == 0) break;
                QThread::msleep(step);
                wait -= static_cast<double>(step);
            }
        }
    } catch (const PortError& e) {
        lost = QString::fromUtf8(e.what());
    } catch (...) {
        emit_log(QStringLiteral("[组网] 采集线程异常：%1").arg(error_text(std::current_exception())));
    }
    {
        QMutexLocker lock(&g_saved_mutex);
        auto it = g_saved.find(&client);
        // The last thread to end restores the originals saved by the first, inside a try because a
        // failed port may throw.
        if (it != g_saved.end() && --it->second.running == 0) {
            g_saved.erase(it);
            if (_orig_timeout) client.timeout = *_orig_timeout;
            try {
                if (_orig_serial_timeout && client.port_timeout())
                    client.set_port_timeout(*_orig_serial_timeout);
            } catch (...) {
                // A port that failed may refuse even this.
            }
        }
    }
    // Emitted only after the time-outs are restored and the lock is released.
    if (lost) Q_EMIT port_lost(*lost);
}

}  // namespace qwt
