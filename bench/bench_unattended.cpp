// Continuous recording: 100 probes at the 30 ms minimum interval for ten
// minutes of simulated time (20,000 batches) through the real-time tab.
// Batches alternate between recording on and off (on, off, off, on, ... so
// that neither side always follows the other), so both are measured side by
// side under the same load; prints the window thread's processor time per
// batch both ways, their ratio, and the bytes written per second of
// recording.
#include "bench_services.h"
#include "bench_setup.h"
#include "core/profile.h"
#include "modbus/modbus_client.h"
#include "records/continuous_recorder.h"
#include "acquisition/net_poll_thread.h"
#include "realtime/network_tab.h"
#include "core/window_services.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <time.h>
#include <vector>

using namespace qwt;

namespace {


double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
// Processor time of the calling thread, in ms: the writer thread's work and
// other processes on a loaded machine do not count.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double mean(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()); }

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    bench::use_bench_dir(home.path());
    const int probes = 100, interval_ms = 30, batches = 10 * 60 * 1000 / interval_ms;
    bench::configure_probes(NetworkTab::MAX_PROBES);
    BenchServices svc;
    NetworkTab tab(&svc);
    bench::show_tab(tab);
    const QString folder = home.filePath(QStringLiteral("rec"));
    tab.set_continuous_recording(true, folder);

    QVector<int> addrs(probes);
    std::iota(addrs.begin(), addrs.end(), 1);
    std::vector<double> on_ms, off_ms;
    on_ms.reserve(batches / 2);
    off_ms.reserve(batches / 2);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> val(85.0, 95.0);
    double ts = 1.7e9;
    for (int i = 0; i < batches; ++i) {
        ProbeValues values(probes);
        for (auto& v : values) v = val(rng);
        ts += interval_ms / 1000.0;
        const bool on = (i % 4 == 0) || (i % 4 == 3);
        tab._cont_setting->first = on;  // the cached switch: no settings read per batch
        const double t0 = thread_cpu_ms();
        tab._on_batch(addrs, values, ts, true);
        (on ? on_ms : off_ms).push_back(thread_cpu_ms() - t0);
        if (i % 10 == 0) QApplication::processEvents();
    }
    QElapsedTimer tail;
    tail.start();
    tab._recorder->drain();
    const double drain_ms = tail.nsecsElapsed() / 1e6;
    const double bytes = double(tab._recorder->bytes_written());
    const double recorded_s = (batches / 2) * interval_ms / 1000.0;

    std::printf("continuous recording: %d probes, %d ms interval, %d batches (%.0f s simulated), "
                "every other batch recorded\n",
                probes, interval_ms, batches, batches * interval_ms / 1000.0);
    std::printf("window thread CPU per batch, recording off: median %.3f ms, mean %.3f ms\n", median(off_ms),
                mean(off_ms));
    std::printf("window thread CPU per batch, recording on:  median %.3f ms, mean %.3f ms\n", median(on_ms),
                mean(on_ms));
    std::printf("ratio on/off: median %.3f, mean %.3f\n", median(on_ms) / median(off_ms), mean(on_ms) / mean(off_ms));
    std::printf("written: %.0f bytes for %d recorded batches = %.0f bytes per batch, %.0f bytes/s at one batch "
                "per %d ms; writer done %.1f ms after the last batch\n",
                bytes, batches / 2, bytes / (batches / 2), bytes / recorded_s, interval_ms, drain_ms);
    return 0;
}
