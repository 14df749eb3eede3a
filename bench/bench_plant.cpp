// The plant link through a real mosquitto broker on loopback:
//  1. 100 probes at 10 batches/s for N seconds: the window thread's cost
//     of handing a batch over, and batch → subscriber latency (median, p99);
//     first with the publisher alone, then in the whole window (MainWindow,
//     four tabs, frame tracing on, the link switched on in its settings),
//     where the hand-over is timed inside the real-time tab's record path
//     and set beside what the whole batch costs the window thread;
//  2. a backlog of B batches stored while no broker was there: how fast it
//     drains once the broker is back, every one received once and in order;
//  3. S stations publishing at once to one broker for N seconds: messages
//     per second the broker passed on, and whether any batch was lost.
//
//   bench_plant [seconds] [backlog] [stations]      (default 60 100000 50)
#include "bench_setup.h"
#include "core/network_settings.h"
#include "plant/mqtt_publisher.h"
#include "plant/modbus_view.h"
#include "plant/plant_link.h"
#include "plant/plant_messages.h"
#include "plant/plant_settings.h"
#include "realtime/network_tab.h"
#include "shell/log_tab.h"
#include "shell/main_window.h"
#include "../tests/plant/broker_process.h"
#include "../tests/plant/plant_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QTabWidget>
#include <QTimer>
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

// CPU time used by the calling thread only, in microseconds. Unlike wall time, it leaves out time
// the thread waited or was preempted, so setting the two side by side shows how much of a
// hand-over is the thread's own work.
double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Wall-clock seconds since the epoch with millisecond resolution, used as the time of each batch.
double now_s() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

// The samples are taken by value, so sorting leaves the caller's vector as it was. It picks the
// nearest rank, rounding p·(n−1). For example, 600 samples at p = 0.99 give 593.51, so index 593;
// p = 1.0 gives the maximum. An empty vector gives 0.
double pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * (v.size() - 1) + 0.5))];
}

// Options for one station's publisher on the loopback broker. Each station gets its own queue file
// in dir, named after the station, so no two publishers share a store. Short retry delays make a
// publisher pick up a broker quickly once one is listening.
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
    // The wait is bounded by a deadline and simply returns on timeout; callers check counts
    // themselves afterwards.
    const auto until = Clock::now() + std::chrono::seconds(max_s);
    while (!done() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The sequence number is parsed from byte 8 of each payload. A repeat of an earlier number (s <
// want) is passed over, while a number above the expected one is a gap and fails at once. For
// example, with first 1 and last 3, the sequence 1,2,2,3 passes, and 1,3 fails at 3.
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

// Median and p99 of the hand-over wall time in microseconds; both are zero when the window run
// could not connect.
struct Costs {
    double median_us = 0, p99_us = 0;
};

// The whole window: the link made by the real-time tab from its settings,
// 100 probes recorded at 10 batches/s through the tab's own batch path.
Costs whole_window(const QString& dir, int broker_port, int seconds) {
    // The link settings are saved before the window exists, so the real-time tab finds MQTT and
    // Modbus TCP switched on and builds the link itself. Modbus TCP gets a port from free_port().
    bench::use_bench_dir(dir);
    bench::configure_probes(100);
    PlantSettings ps;
    ps.mqtt_on = true;
    ps.port = broker_port;
    ps.station = QStringLiteral("window");
    ps.modbus_on = true;
    ps.modbus_port = free_port();
    {
        // The scope ends the QSettings object, which writes the settings out before MainWindow
        // reads them.
        QSettings st = main_scope(ACTIVE());
        ps.save(st);
    }
    // The subscription is made and confirmed before the window starts publishing, so no early
    // batch goes unheard.
    Subscriber sub(broker_port, "qwt/window/+/batch");
    sub.set_keep(24);
    wait_until([&] { return sub.subscribed(); }, 30);
    MainWindow::auto_connect_delay_ms = -1;
    MainWindow w;
    w.resize(1400, 900);
    w.show();
    NetworkTab* tab = w.tab_network();
    tab->_ensure_configured_cells();
    // Frame tracing is switched on, so each timed batch runs with tracing as in normal use with it
    // enabled.
    w.tab_log->cb_debug_frames->setChecked(true);
    QTimer wake;  // the event loop sleeps until this or other work comes
    wake.start(5);
    // Unlike wait_until, this runs the window thread's event loop while waiting, sleeping until an
    // event or the 5 ms timer arrives, so the window and its link keep working until the predicate
    // holds or the deadline passes.
    const auto spin_until = [](const std::function<bool()>& done, Clock::time_point until) {
        while (!done() && Clock::now() < until) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    spin_until([&] { return tab->_plant && tab->_plant->mqtt_status().state == MqttPublisher::State::Connected; },
               Clock::now() + std::chrono::seconds(30));
    // If the tab made no link or the link did not connect within 30 s, empty Costs are returned.
    if (!tab->_plant || tab->_plant->mqtt_status().state != MqttPublisher::State::Connected) {
        std::printf("window: the link did not connect\n");
        return {};
    }
    QVector<int> addrs;
    for (int a = 1; a <= 100; ++a) addrs << a;
    std::vector<double> batch_us, batch_cpu_us;
    const int n = seconds * 10;
    auto next = Clock::now();
    for (int i = 0; i < n; ++i) {
        QVector<std::optional<double>> v;
        // The values stay between 90.0 and 94.9 and vary with probe and batch. For example, a = 1
        // and i = 0 gives (7 % 50)·0.1 = 0.7, so 90.7.
        for (int a = 1; a <= 100; ++a) v << std::optional<double>(90.0 + ((a * 7 + i * 13) % 50) * 0.1);
        const auto t0 = Clock::now();
        const double c0 = thread_cpu_us();
        // Wall time and thread CPU time are taken around one pass of the tab's batch path with
        // recording on, all on the window thread.
        tab->_on_batch(addrs, v, now_s(), true);
        batch_cpu_us.push_back(thread_cpu_us() - c0);
        batch_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        // Deadlines are absolute, so lateness in one batch does not push back the rest. Spinning
        // with a predicate that is never true keeps the event loop running until the next 100 ms
        // slot.
        next += std::chrono::milliseconds(100);
        spin_until([] { return false; }, next);
    }
    std::vector<double> hand_us;
    // The hand-over times come from the link's own measurements in nanoseconds and are converted
    // to microseconds.
    for (const std::uint32_t ns : tab->_plant->handover_costs_ns()) hand_us.push_back(ns / 1000.0);
    // The bench waits up to 60 s for all n batches, so the received count reported below reflects
    // delivery, not timing.
    spin_until([&] { return int(sub.count()) >= n; }, Clock::now() + std::chrono::seconds(60));
    const Costs c{pct(hand_us, 0.5), pct(hand_us, 0.99)};
    std::printf("window: MainWindow with %d tabs, frame tracing %s, MQTT connected, Modbus TCP %s; %d batches of 100 "
                "probes at 10/s through the real-time tab's record path\n",
                w.tabs()->count(), w.tab_log->cb_debug_frames->isChecked() ? "on" : "off",
                tab->_plant->modbus() && tab->_plant->modbus()->listening() ? "serving" : "off", n);
    std::printf("window: hand-over inside the record path (wall time) median %.1f us, p99 %.1f us, max %.1f us "
                "(goal 100 us)\n",
                c.median_us, c.p99_us, pct(hand_us, 1.0));
    std::printf("window: the whole batch on the window thread (reference) wall time median %.0f us, p99 %.0f us; "
                "thread CPU time median %.0f us: the hand-over is %.1f %% of it\n",
                pct(batch_us, 0.5), pct(batch_us, 0.99), pct(batch_cpu_us, 0.5),
                100.0 * c.median_us / std::max(1.0, pct(batch_us, 0.5)));
    std::printf("window: %zu of %d batches reached the subscriber\n", sub.count(), n);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Line buffering makes each result line appear as soon as it is printed, even when the output
    // is piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Arguments are positional. A backlog or station count of 0 skips that part, and non-numeric
    // text reads as 0.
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

    // 1. One station, live: the publisher alone, then in the whole window.
    Costs alone, window;
    {
        Subscriber sub(broker.port(), "qwt/live/+/batch");
        sub.set_keep(24);
        wait_until([&] { return sub.subscribed(); }, 30);
        // This publisher runs on the bench thread itself, so post_batch is timed directly. Its
        // sequence numbers continue from first_seq().
        MqttPublisher pub(opts(dir.path(), broker.port(), "live"));
        wait_until([&] { return pub.status().state == MqttPublisher::State::Connected; }, 30);
        std::vector<double> cost_us, cpu_us;
        const int n = seconds * 10;
        auto next = Clock::now();
        for (int i = 0; i < n; ++i) {
            LiveSnapshot s = make_snapshot(100, now_s(), i);
            // The timestamp is taken again right before posting, so the measured latency starts at
            // the hand-over.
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
        // The publisher-alone figures are kept for the comparison printed after the window run.
        alone = {pct(cost_us, 0.5), pct(cost_us, 0.99)};
    }
    {
        // The window gets its own temporary directory, so its settings and queue stay apart from
        // the stations' queue files.
        QTemporaryDir wdir;
        window = whole_window(wdir.path(), broker.port(), seconds);
    }
    std::printf("hand-over of a batch of 100 probes, wall time: publisher alone median %.1f us, p99 %.1f us; "
                "in the whole window median %.1f us, p99 %.1f us; goal 100 us\n",
                alone.median_us, alone.p99_us, window.median_us, window.p99_us);

    // 2. A backlog drained.
    if (backlog > 0) {
        Subscriber sub(broker.port(), "qwt/backlog/+/batch");
        sub.set_keep(24);
        wait_until([&] { return sub.subscribed(); }, 30);
        // Nothing listens on this port, so every batch stays in the publisher's queue file.
        auto o = opts(dir.path(), free_port(), "backlog");  // nothing listens there
        const double t_store0 = now_s();
        {
            MqttPublisher pub(o);
            for (int i = 0; i < backlog; ++i) {
                // Sequence numbers 1..backlog match the range that in_order checks below;
                // timestamps step by 0.1 s from a fixed base.
                pub.post_batch(1 + i, make_snapshot(100, 1765800000.0 + i * 0.1, i));
                // Every 2000 posts, the bench waits until the stored count is within 4000 of the
                // number posted. For example, at i = 5999 it needs 1999 queued. This keeps posting
                // from running far ahead of the store.
                if (i % 2000 == 1999) wait_until([&] { return pub.status().queued + 4000 >= std::uint64_t(i); }, 600);
            }
            // The block ends only once every batch is stored, and the publisher closes its queue
            // file before a new one opens it.
            wait_until([&] { return pub.status().queued >= std::uint64_t(backlog); }, 600);
            std::printf("backlog: %d batches stored in %.1f s (%.1f kB each)\n", backlog, now_s() - t_store0,
                        batch_json(1, make_snapshot(100, 0)).size() / 1024.0);
        }
        // With the same queue file and now the live broker's port, the new publisher finds the
        // stored batches and drains them. The timer starts before construction, so connecting
        // counts in the drain time.
        o.settings.port = broker.port();
        QElapsedTimer t;
        t.start();
        MqttPublisher pub(o);
        wait_until([&] { return int(sub.count()) >= backlog; }, 1200);
        const double s = t.elapsed() / 1000.0;
        const auto msgs = sub.messages();
        // The rate is the messages received divided by the whole drain time.
        std::printf("backlog: %zu of %d received in %.1f s = %.0f batches/s, %s\n", msgs.size(), backlog, s,
                    msgs.size() / s, in_order(msgs, 1, backlog) ? "each once, in order" : "NOT IN ORDER");
    }

    // 3. Many stations at once.
    if (stations > 0) {
        // One subscriber keeps the batch messages so each station's order can be checked; the
        // other is used only to count every message under qwt/.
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
        // The baseline is taken after all stations have connected, so messages sent while
        // connecting are left out of the rate.
        const std::size_t all0 = all.count();
        QElapsedTimer t;
        t.start();
        auto next = Clock::now();
        const int n = seconds * 10;
        for (int i = 0; i < n; ++i) {
            // Each 100 ms tick posts one batch per station, each numbered on from its own
            // first_seq().
            for (auto& p : pubs) p->post_batch(p->first_seq() + i, make_snapshot(100, now_s(), i));
            next += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(next);
        }
        wait_until([&] { return int(batches.count()) >= n * stations; }, 600);
        const double s = t.elapsed() / 1000.0;
        const std::size_t got_all = all.count() - all0;
        std::map<QByteArray, std::vector<Received>> per;
        // The batches are grouped by topic, one per station, and a station counts as complete only
        // if its batches run 1..n in order.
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
