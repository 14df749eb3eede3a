// Per-probe link health, counted by the poll threads transaction by
// transaction: answers, time-outs, CRC and framing errors, exception
// replies, the last response time and the longest silence, plus the
// measured time of the last sampling cycles. Thread-safe; read by the
// window thread for tooltips, the health table and link_health.json.
#pragma once
#include <QByteArray>
#include <QVector>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace qwt {

enum class LinkOutcome { Answered, Timeout, Framing, Exception };

// What a failed read tells about the line: no answer, a damaged or
// unexpected frame, or the device's own exception reply.
LinkOutcome classify_link_error(std::exception_ptr e);

struct ProbeHealth {
    int addr = 0;
    std::uint64_t answered = 0;
    std::uint64_t timeouts = 0;
    std::uint64_t framing = 0;     // CRC errors, garbled or foreign frames
    std::uint64_t exceptions = 0;
    std::optional<double> last_ms;  // response time of the last answer
    double longest_silence_s = 0;   // longest stretch without an answer
    std::optional<double> last_answer;   // wall-clock seconds
    std::optional<double> silent_since;  // first failure after the last answer

    std::uint64_t failures() const { return timeouts + framing + exceptions; }
    std::uint64_t total() const { return answered + failures(); }
    double failure_ratio() const { return total() ? double(failures()) / double(total()) : 0.0; }
};

class LinkHealth {
public:
    static constexpr int CYCLES_KEPT = 20;

    void record(int addr, LinkOutcome o, double ms, double now);
    void record_error(int addr, std::exception_ptr e, double now) {
        record(addr, classify_link_error(e), 0.0, now);
    }
    void record_cycle(double ms);
    void reset();

    // One row per address, worst first (failure ratio, then the longest
    // silence, counting a silence still going on at `now`).
    std::vector<ProbeHealth> table(const QVector<int>& addrs, double now) const;
    ProbeHealth probe(int addr, double now) const;
    std::vector<double> recent_cycles() const;
    std::optional<double> mean_cycle_ms() const;
    // True when the bus cannot keep the interval: the recent cycles take
    // longer than it on average.
    bool over_interval(int interval_ms) const;

    QByteArray to_json(const QVector<int>& addrs, int interval_ms, double now) const;
    // The counters as they stand, to be formatted later on another thread.
    struct Report {
        std::vector<ProbeHealth> probes;
        int interval_ms = 0;
        double now = 0;
        std::optional<double> cycle_ms;
        bool over_interval = false;
        QByteArray json() const;
    };
    Report report(const QVector<int>& addrs, int interval_ms, double now) const;

private:
    ProbeHealth at_locked(int addr, double now) const;
    mutable std::mutex m_;
    std::map<int, ProbeHealth> probes_;
    std::deque<double> cycles_;
};

}  // namespace qwt
