// Background reader of all configured probes: one batch of values per cycle,
// delivered to the window thread through `batch_values`.
#pragma once
#include <QMetaType>
#include <QString>
#include <QThread>
#include <QVector>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace qwt {

class ModbusClient;
class LinkHealth;

// One entry per address of a batch; none where the probe gave no value.
using ProbeValues = QVector<std::optional<double>>;

class NetPollThread : public QThread {
    Q_OBJECT
public:
    // Consecutive unanswered group reads before a probe is left out.
    static constexpr int SKIP_AFTER = 3;
    // A left-out probe rejoins the group read every this many cycles.
    static constexpr int RETRY_EVERY = 10;

    using AddrsGetter = std::function<QVector<int>()>;
    // Throws on any failure.
    using Reader = std::function<double(int)>;
    using BroadcastReader = std::function<std::map<int, double>(const QVector<int>&)>;
    using LogFn = std::function<void(const QString&)>;

    NetPollThread(ModbusClient& client, AddrsGetter addrs_getter, int interval_ms,
                  bool record = true, Reader reader = Reader(), LogFn log = LogFn(),
                  BroadcastReader broadcast_reader = BroadcastReader(),
                  QObject* parent = nullptr);

    void stop();

    // Addresses that join this cycle's group read (advances the retry counts).
    QVector<int> _active_addrs(const QVector<int>& addrs);
    // Bookkeeping after one group read over `active`.
    void _update_bcast_fail(const QVector<int>& active, const std::map<int, double>& mapping);

    ModbusClient& client;
    AddrsGetter addrs_getter;
    const int interval_ms;
    const bool record;
    Reader reader;
    LogFn log;
    BroadcastReader broadcast_reader;

    std::set<int> _fail_logged;
    // Group-read answers that were not a finite number, logged once per run.
    std::set<int> _invalid_logged;
    std::map<int, int> _fail_count;
    std::map<int, int> _skip_rounds;
    std::optional<double> _orig_timeout;
    std::optional<double> _orig_serial_timeout;
    // Counts every probe's answers and failures, and the cycle times of a
    // recording thread; set before start, may be null.
    std::shared_ptr<LinkHealth> health;

Q_SIGNALS:
    void batch_values(const QVector<int>& addrs, const qwt::ProbeValues& values, double ts,
                      bool record);
    // The port itself failed (device gone, I/O error): the thread has ended,
    // no batch follows. `cause` is the port's own message.
    void port_lost(const QString& cause);

protected:
    void run() override;

private:
    void cycle();
    void emit_log(const QString& msg) const;
    std::atomic<bool> _running{true};
};

// Some probes answer four 0xFFFF registers (NaN) or an infinity when they
// have nothing to report: that is a failed reading, never a value.
// checked_reading returns `v` when it is finite and throws otherwise.
double checked_reading(double v);
QString invalid_reading_text(double v);  // "无效读数 nan"

// Wall-clock seconds since the epoch, with microseconds.
double wall_clock_now();

// Registers the batch types for queued connections (idempotent).
void register_poll_types();

}  // namespace qwt

Q_DECLARE_METATYPE(qwt::ProbeValues)
