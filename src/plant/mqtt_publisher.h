// Publishes one instrument's readings to an MQTT broker (libmosquitto) from
// a thread of its own, through the on-disk queue (outbox.h):
//
//   {base}status       "online" / "offline", retained, QoS 1; "offline" is
//                      the last will the broker sends when the program dies
//   {base}batch        one JSON object per recorded batch, QoS 1
//   {base}probe/{addr} a probe's latest value, retained, QoS 0
//   {base}alarm        alarm crossings and recoveries, QoS 1
//
// The window thread only hands a batch over (a copy under a lock and a
// wake-up byte). The thread writes it to the queue, and sends the queue in
// order, oldest first, with at most WINDOW messages awaiting their
// acknowledgement; a row leaves the queue when the broker has acknowledged
// it. After a lost connection everything not acknowledged goes again, so a
// consumer may see the last few sequence numbers before the break twice
// (QoS 1 is at-least-once); the sequence number lets it drop them.
#pragma once
#include "plant/outbox.h"
#include "plant/plant_settings.h"
#include "plant/wake_socket.h"
#include "records/continuous_recorder.h"
#include "records/live_snapshot.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct mosquitto;

namespace qwt {

class MqttPublisher {
public:
    enum class State { Off, Connecting, Connected };
    struct Status {
        State state = State::Off;
        std::uint64_t queued = 0;   // messages waiting on disk
        std::uint64_t dropped = 0;  // batches the bound removed, over the queue's life
        std::uint64_t acked = 0;    // messages acknowledged since start
    };
    // Called on the publisher's thread: log lines (Chinese, "[转发] ..."),
    // and the status whenever it changes (the queue count at most once a
    // second).
    using LogFn = std::function<void(const QString&)>;
    using StatusFn = std::function<void(const Status&)>;

    struct Options {
        PlantSettings settings;
        QString instrument;    // the profile key, a topic level
        QString queue_path;    // SQLite file of the queue
        std::chrono::milliseconds retry_min{500}, retry_max{5000};
        int keepalive_s = 15;
    };

    // Opens the queue at once (so next_seq() is known) and starts the thread.
    MqttPublisher(Options opt, LogFn log = LogFn(), StatusFn status = StatusFn());
    // Publishes "offline", disconnects, syncs the queue; waits at most
    // about 2 s for the broker.
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Window thread. Never blocks on the disk or the network.
    void post_batch(std::uint64_t seq, const LiveSnapshot& s);
    void post_alarm(const AlarmEvent& e, int addr);

    // The number the first batch of this run should take.
    std::uint64_t first_seq() const { return first_seq_; }
    Status status() const;
    QString topic_base() const { return base_; }

    static constexpr int WINDOW = 20;
    // Batches held in memory while the thread cannot keep up (the disk hangs).
    static constexpr std::size_t MAX_PENDING = 20000;
    static constexpr std::chrono::seconds CONNECT_TIMEOUT{10};

private:
    struct Item {
        bool batch = true;
        std::uint64_t seq = 0;
        LiveSnapshot snap;
        AlarmEvent alarm;
        int addr = 0;
    };
    void run();
    void store(std::deque<Item>& items);
    void start_connect();
    void drop_connection(bool log_it);
    void fill_window();
    void publish_probes();
    void handle_acks();
    void report(bool force);
    void log(const QString& s) const;
    QByteArray topic(const char* leaf) const;
    void wake();

    static void on_connect_cb(mosquitto*, void* self, int rc);
    static void on_disconnect_cb(mosquitto*, void* self, int rc);
    static void on_publish_cb(mosquitto*, void* self, int mid);
    static void on_log_cb(mosquitto*, void* self, int level, const char* text);

    Options opt_;
    LogFn log_;
    StatusFn status_fn_;
    QString base_;
    std::uint64_t first_seq_ = 1;

    mutable std::mutex m_;
    std::deque<Item> pending_;
    std::uint64_t lost_in_memory_ = 0;
    bool stop_ = false;
    WakeSocket wake_;
    Status status_;

    // Publisher thread only.
    Outbox outbox_;
    mosquitto* mosq_ = nullptr;
    bool connected_ = false;
    bool lost_ = false;
    std::int64_t last_sent_ = 0;  // highest queue id handed to the library
    std::map<int, std::int64_t> inflight_;  // message id → queue id
    std::map<std::int64_t, bool> sent_ids_;  // queue id → acknowledged
    std::uint64_t acked_total_ = 0;
    std::optional<LiveSnapshot> latest_;
    bool probes_due_ = false;
    std::chrono::steady_clock::time_point retry_at_{}, last_sync_{}, last_report_{}, connect_started_{};
    std::chrono::milliseconds retry_delay_{0};
    int last_refusal_ = -1;
    int last_rc_ = 0;       // the library's last error on this connection
    QString tls_error_;     // what OpenSSL said about it, when TLS failed
    bool outage_logged_ = false;
    bool tls_reason_logged_ = false;
    std::uint64_t dropped_logged_ = 0;

    std::thread thread_;
};

}  // namespace qwt
