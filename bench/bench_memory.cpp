// Memory over a long run: resident memory after the first tenth of a run
// against the end, with raw-frame tracing on.
//
//   bench_memory [--batches N] [--probes P] [--mode group|poll]
//
// Drives the real objects of a window: a poll thread on the window's client
// (frame tracing on, as at start) reads P probes of a simulated bus as fast
// as it goes; every batch goes through the real-time tab's _on_batch to the
// cells, every frame through the window's log to the log tab. The thread
// hands over each batch and waits until the window thread has processed it,
// (at most two batches ahead), so that nothing piles up in the event queue
// and only what the objects keep is measured. Defaults: 240000 batches (two hours at the 30 ms
// interval) of 100 probes, group read.
//
// The cells keep their curve points and records up to fixed caps (500000
// points and 50000 records per cell), and the all-probes panel its last
// 50000 batches; a run of this length does not reach the curves' cap: the
// report therefore also gives the resident memory without what those stores
// hold, measured from their sizes.
#include "bench_setup.h"
#include "protocol_floor.h"
#include "core/profile.h"
#include "modbus/modbus_client.h"
#include "curves/curve_buffer.h"
#include "core/horiz_history.h"
#include "acquisition/net_poll_thread.h"
#include "realtime/network_tab.h"
#include "realtime/probe_cell.h"
#include "shell/log_tab.h"
#include "shell/main_window.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"

#include <QApplication>
#include <QCheckBox>
#include <QSettings>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <unistd.h>

using namespace qwt;
using namespace qwt::sim;

namespace {

// Resident memory now, in KiB.
long rss_kib() {
    std::ifstream f("/proc/self/statm");
    long size = 0, resident = 0;
    f >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes held by the capped stores: the cells' curve points and records and
// the all-probes panel's batches (a time and a value per shown probe each).
// Only what is in use counts: room reserved and not yet written is not
// resident.
long cell_store_kib(const NetworkTab& tab) {
    std::size_t bytes = 0;
    for (const ProbeCell* c : tab.cells) {
        bytes += std::size_t(c->buffer->size()) * sizeof(QCPGraphData);
        bytes += c->records.size() * sizeof(ProbeRecord);
    }
    bytes += std::size_t(tab._horiz->rows()) * std::size_t(tab._horiz->col_ids().size() + 1) * sizeof(double);
    return static_cast<long>(bytes / 1024);
}

struct Checkpoint {
    long batches;
    long rss;
    long stores;
    int log_blocks;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    long total = 240000;
    int probes = 100;
    bool group = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--batches") && i + 1 < argc) total = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--probes") && i + 1 < argc) probes = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc) group = std::strcmp(argv[++i], "poll") != 0;
    }
    total = std::max(10L, total);
    probes = std::clamp(probes, 1, 100);

    QApplication app(argc, argv);
    QTemporaryDir dir;
    bench::use_bench_dir(dir.path());
    register_poll_types();
    bench::configure_probes(probes);

    // A fast line: the bench measures what the program keeps, not the bus.
    const int baud = 2000000;
    auto bus = std::make_shared<SimBus>(baud);
    bus->set_turnaround(0.0);
    for (int a = 1; a <= probes; ++a)
        bus->add_probe(ProbeKind::Transmittance, a)->set_value(ValueScript::noise(90.0, 5.0, a));
    register_sim_bus("bench-memory", bus);

    MainWindow::auto_connect_delay_ms = -1;
    // Not shown: painting costs time, not memory that grows.
    MainWindow w;
    w.resize(1400, 900);
    QApplication::processEvents();
    NetworkTab* tab = w.tab_network();
    tab->_ensure_configured_cells();
    ModbusClient& client = w.client();
    client.connect("bench-memory", baud, 8, 'N', 1, 0.05);
    client.silence_ms = 0.2;
    // The simulated line answers at once and has no timing of its own, so
    // the mandated pauses only stretch the run; what the program keeps per
    // batch is the same without them.
    client.set_sleep_function([](double) {});
    if (!w.tab_log->cb_debug_frames->isChecked() || !client.is_open()) {
        std::printf("frame tracing off or port not open\n");
        return 1;
    }

    QVector<int> addrs(probes);
    std::iota(addrs.begin(), addrs.end(), 1);
    NetPollThread::BroadcastReader reader;
    if (group) reader = bench::group_reader(client);
    WindowServices* services = &w;
    NetPollThread t(
        client, [addrs] { return addrs; }, 0, true, NetPollThread::Reader(),
        [services](const QString& s) { services->log(s); }, reader);
    std::atomic<long> done{0};
    std::atomic<long> missing{0};
    // The poll thread may run at most two batches ahead of the window
    // thread: the two overlap, as in the program, and nothing piles up in
    // the event queue, so only what the objects keep is measured.
    QSemaphore ahead(2);
    QObject::connect(
        &t, &NetPollThread::batch_values, tab,
        [&](const QVector<int>& a, const ProbeValues& v, double ts, bool record) {
            ahead.acquire();
            QMetaObject::invokeMethod(
                tab,
                [&, a, v, ts, record] {
                    if (done < total) {
                        tab->_on_batch(a, v, ts, record);
                        for (const auto& x : v)
                            if (!x) ++missing;
                        if (++done >= total) t.stop();
                    }
                    ahead.release();
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);

    std::vector<Checkpoint> points;
    const long tenth = total / 10;
    const double t0 = bench::steady_s();
    t.start();
    long next = tenth;
    // Sleep in the event loop until something comes (a batch, or the wake-up
    // below): spinning here would take the processor from the poll thread.
    QTimer wake;
    wake.start(20);
    while (t.isRunning() || done < total) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (done >= next) {
            QApplication::processEvents();
            points.push_back({done.load(), rss_kib(), cell_store_kib(*tab),
                              w.tab_log->lines().rows()});
            std::printf("  %ld batches: resident %ld KiB, capped stores %ld KiB, log view %d lines\n",
                        points.back().batches, points.back().rss, points.back().stores,
                        points.back().log_blocks);
            std::fflush(stdout);
            next += tenth;
        }
        if (!t.isRunning() && done < total) break;
    }
    t.wait();
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    const double secs = bench::steady_s() - t0;
    if (points.size() < 2) {
        std::printf("run ended after %ld batches\n", done.load());
        return 1;
    }
    const Checkpoint& first = points.front();
    const Checkpoint& last = points.back();
    const double ratio = double(last.rss) / double(first.rss);
    const double ratio_wo = double(last.rss - last.stores) / double(first.rss - first.stores);
    std::printf("memory soak: %ld batches of %d probes (%s), frame tracing on, %.0f s, %.0f batches/s\n",
                last.batches, probes, group ? "group read" : "polling", secs, last.batches / secs);
    std::printf("  log view: %d lines held, %lld dropped, %d lines appended in all\n", last.log_blocks,
                static_cast<long long>(w.tab_log->dropped()), w.tab_log->count());
    std::printf("  resident after %ld batches %ld KiB, after %ld batches %ld KiB: ratio %.3f (target 1.10)%s\n",
                first.batches, first.rss, last.batches, last.rss, ratio, ratio <= 1.10 ? "" : "  OVER");
    std::printf("  capped stores (curve points, records, all-probes panel) %ld KiB -> %ld KiB; resident without them "
                "%ld KiB -> %ld KiB: ratio %.3f (target 1.10)%s\n",
                first.stores, last.stores, first.rss - first.stores, last.rss - last.stores, ratio_wo,
                ratio_wo <= 1.10 ? "" : "  OVER");
    std::printf("  readings missing %ld\n", missing.load());
    client.disconnect();
    unregister_virtual_port("bench-memory");
    return 0;
}
