// Acquisition benchmarks on the simulated bus.
//
//   bench_acquisition            (a) sampling rate of the poll thread, 100
//                                probes at 115200 baud, polling and group
//                                read, beside the protocol floor (target
//                                ratio 1.10); (b) median time of one batch of
//                                100 probes through the real-time tab with
//                                the live snapshot written (target 3 ms).
//   bench_acquisition --soak N   N thousand sampling cycles through the tab
//                                with line faults injected; prints readings
//                                answered against readings recorded (must be
//                                equal) and the peak memory.
//       [--mode poll|group] [--probes P]
#include "bench_services.h"
#include "bench_setup.h"
#include "core/profile.h"
#include "modbus/modbus_client.h"
#include "records/live_snapshot.h"
#include "acquisition/net_poll_thread.h"
#include "realtime/network_tab.h"
#include "realtime/probe_cell.h"
#include "core/window_services.h"
#include "protocol_floor.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace qwt;
using namespace qwt::sim;
using namespace qwt::bench;

namespace {


// Builds a simulated bus at the given baud with probes at addresses 1 to probes, each given a
// noise value script around 90.0. It then registers the bus under name, so that connecting a
// client by that name reaches it. The caller must later call unregister_virtual_port(name).
std::shared_ptr<SimBus> make_bus(const std::string& name, int probes, int baud) {
    auto bus = std::make_shared<SimBus>(baud);
    for (int a = 1; a <= probes; ++a)
        bus->add_probe(ProbeKind::Transmittance, a)->set_value(ValueScript::noise(90.0, 5.0, a));
    bus->set_group_gap_chars(kGapChars);
    register_sim_bus(name, bus);
    return bus;
}

// (a) Batches per second of the poll thread against the floor.
void bench_rate() {
    const int probes = 100, baud = 115200;
    std::printf("(a) poll thread, %d probes at %d baud\n", probes, baud);
    std::printf("%-8s %7s %12s %12s %12s %7s %7s\n", "mode", "batches", "batches/s", "floor/s",
                "cycle_ms", "ratio", "target");
    // Runs polling first, then group read, each on a bus registered under its own name, so the
    // second run never meets the first one's port.
    for (bool group : {false, true}) {
        const std::string name = group ? "bench-acq-group" : "bench-acq-poll";
        auto bus = make_bus(name, probes, baud);
        ModbusClient client;
        client.connect(name, baud, 8, 'N', 1, 0.3);
        client.silence_ms = 15.0;
        QVector<int> addrs(probes);
        std::iota(addrs.begin(), addrs.end(), 1);
        NetPollThread::BroadcastReader reader;
        // In poll mode the reader stays empty, so only group mode hands the thread a group reader.
        if (group) reader = group_reader(client);
        NetPollThread t(client, [addrs] { return addrs; }, 30, true, {}, {}, reader);
        // The run ends after want + 1 batches, which gives want intervals between time stamps: 4
        // intervals when polling, 40 in group mode.
        const int want = group ? 40 : 4;
        std::vector<double> stamps;
        std::atomic<int> incomplete{0};
        // With a direct connection the lambda runs on the poll thread as each batch is emitted.
        // Stamps therefore carry no event-loop delay, and t.stop() is called from inside the
        // thread.
        QObject::connect(
            &t, &NetPollThread::batch_values, &t,
            [&](const QVector<int>&, const ProbeValues& v, double, bool) {
                stamps.push_back(bench::steady_s());
                for (const auto& x : v)
                    if (!x) ++incomplete;
                if (static_cast<int>(stamps.size()) >= want + 1) t.stop();
            },
            Qt::DirectConnection);
        t.start();
        t.wait();
        client.disconnect();
        unregister_virtual_port(name);
        // Mean batch interval, for example 41 stamps spread over 2.0 s give (2.0) / 40 = 50 ms per
        // batch.
        const double cycle = (stamps.back() - stamps.front()) / (stamps.size() - 1);
        // The polling floor is given 0.015 s of silence, the same 15 ms set on client.silence_ms
        // above.
        const double floor = group ? group_floor(probes, baud, bus->turnaround())
                                   : poll_floor(probes, baud, 0.015, bus->turnaround());
        // A ratio above 1.10 prints OVER. Missing values are reported separately and do not change
        // the ratio.
        const double ratio = cycle / floor;
        std::printf("%-8s %7d %12.2f %12.2f %12.2f %7.3f %7.2f%s%s\n", group ? "group" : "poll",
                    want, 1.0 / cycle, 1.0 / floor, cycle * 1000, ratio, 1.10,
                    ratio <= 1.10 ? "" : "  OVER", incomplete ? "  (values missing)" : "");
        std::fflush(stdout);
    }
}

// (b) One batch of 100 probes through the tab, snapshot included.
void bench_batch() {
    const int probes = 100, batches = 600;
    configure_probes(probes);
    BenchServices svc;
    NetworkTab tab(&svc);
    show_tab(tab);
    QVector<int> addrs(probes);
    std::iota(addrs.begin(), addrs.end(), 1);
    std::vector<double> ms;
    ms.reserve(batches);
    // Time stamps start at 1.7e9 s and advance 30 ms per batch, so every batch arrives later than
    // the one before.
    double ts = 1.7e9;
    // The fixed seed makes the values the same on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> val(85.0, 95.0);
    QElapsedTimer clock;
    for (int i = 0; i < batches; ++i) {
        ProbeValues values(probes);
        for (auto& v : values) v = val(rng);
        ts += 0.03;
        // Only the _on_batch call is timed; generating values and running the event loop fall
        // outside the measurement.
        clock.start();
        tab._on_batch(addrs, values, ts, true);
        ms.push_back(clock.nsecsElapsed() / 1e6);
        if (i % 10 == 0) QApplication::processEvents();  // let the queued redraws run
    }
    std::sort(ms.begin(), ms.end());
    // With 600 samples the median is sorted index 300 and p90 is index 540.
    const double median = ms[ms.size() / 2];
    std::printf("(b) _on_batch, %d probes, snapshot written: median %.3f ms, p90 %.3f ms, "
                "target 3 ms%s\n",
                probes, median, ms[ms.size() * 9 / 10], median <= 3.0 ? "" : "  OVER");
}

// On Linux ru_maxrss is the peak resident size in kilobytes, not the current size.
long peak_kib() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Soak: sampling through the tab with faults on the line.
int soak(int thousands, bool group, int probes) {
    const std::string name = "bench-acq-soak";
    auto bus = make_bus(name, probes, 115200);
    // The echo fault has no every_nth, while the others repeat every 7th, 11th, 13th, 17th and
    // 19th time. Because those periods are coprime, two of them fall together only at multiples of
    // their product, e.g. 77 for the first two.
    bus->add_fault(Fault::echo());
    bus->add_fault(Fault::garbage(2).every_nth(7));
    bus->add_fault(Fault::bad_crc().every_nth(11));
    bus->add_fault(Fault::silent().every_nth(13));
    bus->add_fault(Fault::truncate().every_nth(17));
    bus->add_fault(Fault::late(30).every_nth(19));
    configure_probes(probes);
    BenchServices svc;
    svc.broadcast = group;
    svc.client().connect(name, 115200, 8, 'N', 1, ACTIVE().resp_timeout);
    NetworkTab tab(&svc);
    tab.chk_auto->setChecked(true);
    tab._set_interval_ms(30);
    // Each cell keeps its newest MAX_TABLE_ROWS records; stay below that so
    // that every recorded reading can be counted.
    const long cycles = std::min<long>(static_cast<long>(thousands) * 1000, MAX_TABLE_ROWS);
    std::atomic<long> answered{0}, emitted{0};
    tab.start();
    // If start() did not create a poll thread there is nothing to count, and the function exits
    // with code 1.
    if (!tab.poll_thread) {
        std::printf("sampling did not start\n");
        return 1;
    }
    QObject::connect(
        tab.poll_thread, &NetPollThread::batch_values, tab.poll_thread,
        [&](const QVector<int>&, const ProbeValues& v, double, bool) {
            // Runs on the poll thread, before the batch reaches the tab.
            if (emitted >= cycles) return;
            for (const auto& x : v)
                if (x) ++answered;
            // Once the cap is reached the thread stops itself from within its own emission.
            if (++emitted >= cycles) tab.poll_thread->stop();
        },
        Qt::DirectConnection);
    const double t0 = bench::steady_s();
    long shown = 0;
    while (tab.poll_thread->isRunning()) {
        // The window thread keeps pumping events, up to 50 ms per pass, so queued batches reach
        // the tab while sampling runs.
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (emitted / 1000 != shown) {
            shown = emitted / 1000;
            // Prints the thousands count followed by three zeros, e.g. shown 3 gives "3000
            // cycles".
            std::fprintf(stderr, "  %ld000 cycles\n", shown);
        }
    }
    // Deliver what the thread emitted, then stop (the stop waits for nothing more).
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    tab.stop();
    long recorded = 0;
    // Because cycles never exceeds MAX_TABLE_ROWS, each cell should still hold every record it
    // took. The sum can therefore be compared directly with the answered count.
    for (ProbeCell* c : tab.cells) recorded += static_cast<long>(c->records.size());
    const double secs = bench::steady_s() - t0;
    std::printf("soak: %ld cycles (%s, %d probes, faults on the line) in %.1f s\n", cycles,
                group ? "group read" : "polling", probes, secs);
    std::printf("  readings answered %ld, recorded %ld -> %s\n", answered.load(), recorded,
                answered.load() == recorded ? "nothing lost" : "MISMATCH");
    std::printf("  failure log lines %d, peak memory %ld KiB\n", svc.log_lines.load(), peak_kib());
    svc.client().disconnect();
    unregister_virtual_port(name);
    // Exit codes: 0 when answered equals recorded, 2 on a mismatch, and 1 earlier if sampling
    // never started.
    return answered.load() == recorded ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults to the offscreen platform, so the benchmark runs without a display unless a
    // platform is set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The temporary directory and everything written into it are removed when dir goes out of
    // scope at exit.
    QTemporaryDir dir;
    use_bench_dir(dir.path());
    register_poll_types();

    // Defaults: group read, 10 probes, no soak.
    int soak_k = 0, probes = 10;
    bool group = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--soak") && i + 1 < argc) soak_k = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc) group = std::strcmp(argv[++i], "poll") != 0;
        else if (!std::strcmp(argv[i], "--probes") && i + 1 < argc) probes = std::atoi(argv[++i]);
    }
    // Soak probes are clamped to 1..100, e.g. --probes 250 runs 100. A non-numeric --soak parses
    // to 0 and runs the two benchmarks instead.
    if (soak_k > 0) return soak(soak_k, group, std::clamp(probes, 1, 100));
    bench_rate();
    bench_batch();
    return 0;
}
