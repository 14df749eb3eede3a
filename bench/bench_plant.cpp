// The plant link through a real mosquitto broker on loopback:
//  1. 100 probes at 10 batches/s for N seconds: the window thread's cost
//     of handing a batch over, and batch → subscriber latency (median, p99);
//  2. a backlog of B batches stored while no broker was there: how fast it
//     drains once the broker is back, every one received once and in order;
//  3. S stations publishing at once to one broker for N seconds: messages
//     per second the broker passed on, and whether any batch was lost.
//
//   bench_plant [seconds] [backlog] [stations]      (default 60 100000 50)
#include "plant/mqtt_publisher.h"
#include "plant/plant_messages.h"
#include "../tests/plant/broker_process.h"
#include "../tests/plant/plant_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace qwt;
using namespace qwt::test;
using Clock = std::chrono::steady_clock;

namespace {

double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double now_s() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

double pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * (v.size() - 1) + 0.5))];
}

MqttPublisher::Options opts(const QString& dir, int port, const QString& station) {
    MqttPublisher::Options o;
    o.settings.mqtt_on = true;
    o.settings.host = QStringLiteral("127.0.0.1");
    o.settings.port = port;
    o.settings.station = station;
    o.instrument = QStringLiteral("transmittance");
    o.queue_path = QDir(dir).filePath(station + QStringLiteral(".sqlite"));
    o.retry_min = std::chrono::milliseconds(100);
    o.retry_max = std::chrono::milliseconds(200);
    return o;
}

// Lets the subscriber and the broker work while the bench waits.
void wait_until(const std::function<bool()>& done, int max_s) {
    const auto until = Clock::now() + std::chrono::seconds(max_s);
    while (!done() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

bool in_order(const std::vector<Received>& msgs, qint64 first, qint64 last) {
    qint64 want = first;
    for (const Received& r : msgs) {
        // The payload starts {"seq": N, ...
        const qint64 s = std::atoll(r.payload.constData() + 8);
        if (s == want) ++want;
        else if (s >= want) return false;  // a gap
    }
    return want == last + 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int backlog = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int stations = argc > 3 ? std::atoi(argv[3]) : 50;
    QTemporaryDir dir;
    // Mosquitto drops QoS 1 messages for a subscriber more than 1000 behind
    // (max_queued_messages); a drain outruns any subscriber for a while.
    Broker broker(dir.path(), QStringLiteral("allow_anonymous true\nmax_queued_messages 0\n"));
    if (!broker.start()) {
        std::fprintf(stderr, "cannot start mosquitto\n");
        return 1;
    }

    // 1. One station, live.
    {
        Subscriber sub(broker.port(), "qwt/live/+/batch");
        sub.set_keep(24);
        wait_until([&] { return sub.subscribed(); }, 30);
        MqttPublisher pub(opts(dir.path(), broker.port(), "live"));
        wait_until([&] { return pub.status().state == MqttPublisher::State::Connected; }, 30);
        std::vector<double> cost_us, cpu_us;
        const int n = seconds * 10;
        auto next = Clock::now();
        for (int i = 0; i < n; ++i) {
            LiveSnapshot s = make_snapshot(100, now_s(), i);
            s.timestamp = now_s();
            const auto t0 = Clock::now();
            const double c0 = thread_cpu_us();
            pub.post_batch(pub.first_seq() + i, s);
            cpu_us.push_back(thread_cpu_us() - c0);
            cost_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            next += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(next);
        }
        wait_until([&] { return int(sub.count()) >= n; }, 60);
        std::printf("live: %d batches of 100 probes at 10/s: hand-over wall time median %.1f us, p99 %.1f us, "
                    "max %.1f us; thread CPU time median %.1f us, p99 %.1f us\n",
                    n, pct(cost_us, 0.5), pct(cost_us, 0.99), pct(cost_us, 1.0), pct(cpu_us, 0.5), pct(cpu_us, 0.99));
        std::vector<double> lat_ms;
        for (const Received& r : sub.messages()) lat_ms.push_back(r.latency_ms);
        std::printf("live: batch -> subscriber latency median %.2f ms, p99 %.2f ms (%zu received)\n",
                    pct(lat_ms, 0.5), pct(lat_ms, 0.99), lat_ms.size());
    }

    // 2. A backlog drained.
    if (backlog > 0) {
        Subscriber sub(broker.port(), "qwt/backlog/+/batch");
        sub.set_keep(24);
        wait_until([&] { return sub.subscribed(); }, 30);
        auto o = opts(dir.path(), free_port(), "backlog");  // nothing listens there
        const double t_store0 = now_s();
        {
            MqttPublisher pub(o);
            for (int i = 0; i < backlog; ++i) {
                pub.post_batch(1 + i, make_snapshot(100, 1765800000.0 + i * 0.1, i));
                if (i % 2000 == 1999) wait_until([&] { return pub.status().queued + 4000 >= std::uint64_t(i); }, 600);
            }
            wait_until([&] { return pub.status().queued >= std::uint64_t(backlog); }, 600);
            std::printf("backlog: %d batches stored in %.1f s (%.1f kB each)\n", backlog, now_s() - t_store0,
                        batch_json(1, make_snapshot(100, 0)).size() / 1024.0);
        }
        o.settings.port = broker.port();
        QElapsedTimer t;
        t.start();
        MqttPublisher pub(o);
        wait_until([&] { return int(sub.count()) >= backlog; }, 1200);
        const double s = t.elapsed() / 1000.0;
        const auto msgs = sub.messages();
        std::printf("backlog: %zu of %d received in %.1f s = %.0f batches/s, %s\n", msgs.size(), backlog, s,
                    msgs.size() / s, in_order(msgs, 1, backlog) ? "each once, in order" : "NOT IN ORDER");
    }

    // 3. Many stations at once.
    if (stations > 0) {
        Subscriber batches(broker.port(), "qwt/+/+/batch");
        Subscriber all(broker.port(), "qwt/#");
        batches.set_keep(24);
        all.set_keep(0);
        wait_until([&] { return batches.subscribed() && all.subscribed(); }, 30);
        std::vector<std::unique_ptr<MqttPublisher>> pubs;
        for (int k = 0; k < stations; ++k)
            pubs.push_back(std::make_unique<MqttPublisher>(
                opts(dir.path(), broker.port(), QStringLiteral("st%1").arg(k, 2, 10, QLatin1Char('0')))));
        wait_until([&] {
            return std::all_of(pubs.begin(), pubs.end(),
                               [](const auto& p) { return p->status().state == MqttPublisher::State::Connected; });
        }, 60);
        const std::size_t all0 = all.count();
        QElapsedTimer t;
        t.start();
        auto next = Clock::now();
        const int n = seconds * 10;
        for (int i = 0; i < n; ++i) {
            for (auto& p : pubs) p->post_batch(p->first_seq() + i, make_snapshot(100, now_s(), i));
            next += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(next);
        }
        wait_until([&] { return int(batches.count()) >= n * stations; }, 600);
        const double s = t.elapsed() / 1000.0;
        const std::size_t got_all = all.count() - all0;
        std::map<QByteArray, std::vector<Received>> per;
        for (const Received& r : batches.messages()) per[r.topic].push_back(r);
        int ok = 0;
        for (const auto& [topic, msgs] : per) ok += in_order(msgs, 1, n) ? 1 : 0;
        std::printf("stations: %d x 100 probes x 10 batches/s for %d s: %zu batches of %d received, "
                    "%d stations complete and in order\n",
                    stations, seconds, batches.messages().size(), n * stations, ok);
        std::printf("stations: broker passed on %.0f messages/s to one subscriber of everything "
                    "(batches and probe values), %.0f batches/s\n",
                    got_all / s, batches.messages().size() / s);
    }
    return 0;
}
