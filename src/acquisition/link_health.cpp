/*
 * Keeps per-address counters in a map and the last CYCLES_KEPT cycle times in a deque, both behind
 * one mutex; poll threads write through record and record_cycle, and readers get copies. A failure
 * opens a silence dated from the last answer, and an answer closes it, folding its length into
 * longest_silence_s. Readers also count a silence still open at now without storing it, and report
 * takes a snapshot so json can run on another thread.
 */
#include "acquisition/link_health.h"

#include "modbus/modbus_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <numeric>

namespace qwt {

// A ModbusError with a positive code is an exception reply, and one whose message starts with the
// time-out text (a prefix test via rfind at 0) is a time-out. Any other ModbusError counts as
// framing, while a null pointer or any non-Modbus exception counts as a time-out.
LinkOutcome classify_link_error(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const ModbusError& me) {
        if (me.code() > 0) return LinkOutcome::Exception;
        if (me.msg().rfind("响应超时", 0) == 0) return LinkOutcome::Timeout;
        return LinkOutcome::Framing;
    } catch (...) {
    }
    return LinkOutcome::Timeout;
}

// The entry is created on first use. On an answer an open silence is closed: silent since 100 and
// answered at 130 with 20 stored gives a longest silence of 30.
void LinkHealth::record(int addr, LinkOutcome o, double ms, double now) {
    std::lock_guard<std::mutex> g(m_);
    ProbeHealth& p = probes_[addr];
    p.addr = addr;
    switch (o) {
    case LinkOutcome::Answered: {
        ++p.answered;
        p.last_ms = ms;
        const std::optional<double> from = p.silent_since;
        if (from) p.longest_silence_s = std::max(p.longest_silence_s, now - *from);
        p.silent_since.reset();
        p.last_answer = now;
        return;
    }
    case LinkOutcome::Timeout: ++p.timeouts; break;
    case LinkOutcome::Framing: ++p.framing; break;
    case LinkOutcome::Exception: ++p.exceptions; break;
    }
    // The silence runs from the last answer (or, before any, this failure).
    if (!p.silent_since) p.silent_since = p.last_answer ? *p.last_answer : now;
}

// Only the newest CYCLES_KEPT times stay; the 21st pushes out the oldest.
void LinkHealth::record_cycle(double ms) {
    std::lock_guard<std::mutex> g(m_);
    cycles_.push_back(ms);
    while (int(cycles_.size()) > CYCLES_KEPT) cycles_.pop_front();
}

void LinkHealth::reset() {
    std::lock_guard<std::mutex> g(m_);
    probes_.clear();
    cycles_.clear();
}

// An unknown address yields zero counters. The copy extends the longest silence to now without
// changing the stored entry: silent since 100, now 160 and 30 stored give 60.
ProbeHealth LinkHealth::at_locked(int addr, double now) const {
    const auto it = probes_.find(addr);
    ProbeHealth p = it == probes_.end() ? ProbeHealth{} : it->second;
    p.addr = addr;
    if (p.silent_since) p.longest_silence_s = std::max(p.longest_silence_s, now - *p.silent_since);
    return p;
}

ProbeHealth LinkHealth::probe(int addr, double now) const {
    std::lock_guard<std::mutex> g(m_);
    return at_locked(addr, now);
}

// A repeated address gets one row. Sorting happens after the lock is released, and the stable sort
// keeps the order of addrs among rows that tie; a ratio of 0.5 comes before 0.2.
std::vector<ProbeHealth> LinkHealth::table(const QVector<int>& addrs, double now) const {
    std::vector<ProbeHealth> rows;
    {
        std::lock_guard<std::mutex> g(m_);
        for (int a : addrs)
            if (std::none_of(rows.begin(), rows.end(), [a](const ProbeHealth& r) { return r.addr == a; }))
                rows.push_back(at_locked(a, now));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ProbeHealth& a, const ProbeHealth& b) {
        if (a.failure_ratio() != b.failure_ratio()) return a.failure_ratio() > b.failure_ratio();
        return a.longest_silence_s > b.longest_silence_s;
    });
    return rows;
}

std::vector<double> LinkHealth::recent_cycles() const {
    std::lock_guard<std::mutex> g(m_);
    return {cycles_.begin(), cycles_.end()};
}

std::optional<double> LinkHealth::mean_cycle_ms() const {
    std::lock_guard<std::mutex> g(m_);
    if (cycles_.empty()) return std::nullopt;
    return std::accumulate(cycles_.begin(), cycles_.end(), 0.0) / double(cycles_.size());
}

// False when no cycle has been recorded; a mean of 120 ms against an interval of 100 gives true.
bool LinkHealth::over_interval(int interval_ms) const {
    const std::optional<double> m = mean_cycle_ms();
    return m && *m > double(interval_ms);
}

QByteArray LinkHealth::to_json(const QVector<int>& addrs, int interval_ms, double now) const {
    return report(addrs, interval_ms, now).json();
}

// table, mean_cycle_ms and over_interval each take the lock separately, so the fields are read one
// after another rather than at one instant.
LinkHealth::Report LinkHealth::report(const QVector<int>& addrs, int interval_ms, double now) const {
    Report r;
    r.probes = table(addrs, now);
    r.interval_ms = interval_ms;
    r.now = now;
    r.cycle_ms = mean_cycle_ms();
    r.over_interval = over_interval(interval_ms);
    return r;
}

// Counters are written as JSON numbers (doubles), and a missing response time or cycle mean
// becomes null.
QByteArray LinkHealth::Report::json() const {
    QJsonArray list;
    for (const ProbeHealth& p : probes) {
        QJsonObject o;
        o.insert(QStringLiteral("addr"), p.addr);
        o.insert(QStringLiteral("answered"), double(p.answered));
        o.insert(QStringLiteral("timeouts"), double(p.timeouts));
        o.insert(QStringLiteral("crc_framing"), double(p.framing));
        o.insert(QStringLiteral("exceptions"), double(p.exceptions));
        o.insert(QStringLiteral("last_response_ms"), p.last_ms ? QJsonValue(*p.last_ms) : QJsonValue());
        o.insert(QStringLiteral("longest_silence_s"), p.longest_silence_s);
        list.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("timestamp"), now);
    root.insert(QStringLiteral("interval_ms"), interval_ms);
    root.insert(QStringLiteral("cycle_ms"), cycle_ms ? QJsonValue(*cycle_ms) : QJsonValue());
    root.insert(QStringLiteral("over_interval"), over_interval);
    root.insert(QStringLiteral("probes"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace qwt
