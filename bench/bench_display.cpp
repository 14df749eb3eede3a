// Display cost of the real-time tab, measured in its real objects.
//
// 1. Window-thread CPU per batch: 100 cells in the curve view, 9 rows of 12,
//    all on screen, fed through NetworkTab::_on_batch by a 100 ms timer
//    as the poll thread would. The thread's CPU time between two batches is
//    the cost of one batch with everything it causes (processing, redraws,
//    paints, flushes).
//    Beside it, in alternating blocks, the same with each plot drawing its
//    own scenery (axes, grid), and with overlays that never rest
//    (repainted by Qt with every frame of their plot).
// 2. One full redraw of the 100 visible curves, beside a plain QCustomPlot
//    reference: 100 default plots of the same size drawing the same points
//    in the same ranges, in a window of their own; and in alternate frames
//    with the window not moved, with each plot drawing its own scenery and
//    with overlays that never rest.
// 3. Memory per buffered curve point after 500000 points in one cell, and
//    the worst round of 100 full curves that drop and compact in step.
//
// Run it on a real X server to include the flushes, e.g.
//   xvfb-run -a -s "-screen 0 1920x1200x24" bench_display [batches]
// (default 200 batches; without a display the offscreen platform is used).
#include "bench_services.h"
#include "core/profile.h"
#include "core/window_services.h"
#include "curves/curve_buffer.h"
#include "curves/overlay_paint_cache.h"
#include "modbus/modbus_client.h"
#include "realtime/network_tab.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"
#include "widgets/style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <vector>

using namespace qwt;

namespace {


// A recorded-looking reading: slow drift, ripple and a little noise. Wide
// arithmetic: the product outgrows int after some 270000 batches.
double reading(int cell, std::int64_t batch) {
    const double t = double(batch) * 0.1;
    const std::int64_t noise = (batch * 7919 + std::int64_t(cell) * 104729) % 1000;
    return 50 + 20 * std::sin(t * 0.3 + cell) + 2 * std::sin(t * 7.1 + cell * 0.7) + noise / 1000.0;
}

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Stats {
    double median, p99, worst, mean;
};

Stats stats_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back(), sum / v.size()};
}

// Counts paint events of a set of widgets.
class PaintCounter : public QObject {
public:
    void watch(QWidget* w) {
        w->installEventFilter(this);
        watched_.push_back(w);
    }
    void reset() { painted_.clear(); }
    bool all_painted() const { return int(painted_.size()) >= int(watched_.size()); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && std::find(painted_.begin(), painted_.end(), o) == painted_.end())
            painted_.push_back(o);
        return false;
    }

private:
    std::vector<QObject*> watched_;
    std::vector<QObject*> painted_;
};

// CPU of the window thread from `start()` until every watched widget has
// painted; -1 when that did not happen within 10 s.
template <typename Start>
double frame_cpu_ms(PaintCounter& counter, Start start) {
    QCoreApplication::processEvents();
    counter.reset();
    const double c0 = thread_cpu_ms();
    start();
    QElapsedTimer wall;
    wall.start();
    // Sleep between events: processEvents with a time limit never waits, and
    // its spinning until the next frame would be counted as the frame's cost.
    QTimer wake;
    wake.start(5);
    while (!counter.all_painted() && wall.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double c1 = thread_cpu_ms();
    return counter.all_painted() ? c1 - c0 : -1;
}

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Measured with the program's own style sheet and fonts: they decide
    // much of what a repaint costs.
    apply_program_look();
    const int batches = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    set_app_dir(dir.path());
    set_active(QStringLiteral("transmittance"));

    BenchServices svc;
    NetworkTab tab(&svc);
    tab.resize(1600, 1000);
    tab.sp_rows->setValue(9);
    tab.sp_cols->setValue(12);
    tab._on_apply_grid();
    tab._ensure_cells(NetworkTab::MAX_PROBES, false);
    tab._do_rebuild_cells();
    for (ProbeCell* c : tab.cells) c->sp_addr->setValue(c->idx + 1);
    tab._set_all_view(1);
    tab.show();
    settle(500);
    int visible = 0;
    for (ProbeCell* c : tab.cells)
        if (!c->plot->visibleRegion().isEmpty()) ++visible;
    const QSize plot_size = tab.cells[0]->plot->size();
    std::printf("platform %s, %d cells in the curve view, %d of them on screen, plots %dx%d px\n",
                qPrintable(QGuiApplication::platformName()), int(tab.cells.size()), visible,
                plot_size.width(), plot_size.height());

    QVector<int> addrs;
    for (ProbeCell* c : tab.cells) addrs << c->addr;
    // Batches the way the poll thread delivers them: one every 100 ms.
    auto feed = [&](int count, std::int64_t first) {
        std::vector<double> cpu;
        cpu.reserve(std::size_t(count));
        std::int64_t b = first;
        double last = -1;
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double now = thread_cpu_ms();
            if (last >= 0) cpu.push_back(now - last);
            if (int(cpu.size()) >= count) {
                loop.quit();
                return;
            }
            last = now;
            QVector<std::optional<double>> values;
            values.reserve(addrs.size());
            for (int i = 0; i < addrs.size(); ++i) values << reading(i, b);
            tab._on_batch(addrs, values, 1.7e9 + double(b) * 0.1, true);
            ++b;
        });
        tick.start(100);
        loop.exec();
        return cpu;
    };
    // Readings follow on in time from one measurement to the next: an
    // earlier time would take the curves' out-of-order path.
    std::int64_t next = 0;
    auto feed_on = [&](int count) {
        const std::vector<double> cpu = feed(count, next);
        next += count + 1;
        return cpu;
    };
    feed_on(20);  // warm-up: first layouts and label caches
    const Stats shown = stats_of(feed_on(batches));
    int sharing = 0;
    for (ProbeCell* c : tab.cells) sharing += c->plot->shares_scenery() ? 1 : 0;
    std::printf("window-thread CPU per batch (100 cells sampling, curve view, 100 ms): median %.2f ms  p99 %.2f ms  "
                "worst %.2f ms  mean %.2f ms  (%d batches; %d plots drew their data over a shared scenery)\n",
                shown.median, shown.p99, shown.worst, shown.mean, batches, sharing);

    // Side by side, in alternating blocks whatever the machine's pace does
    // meanwhile: without shared sceneries (each plot draws its own axes and
    // grid), and with overlays that never rest (each gets its paint events
    // with every frame of its plot).
    enum Mode { NORMAL, OWN_SCENERY, AWAKE_OVERLAYS, MODES };
    auto set_mode = [](int m) {
        CurveViewBox::set_scenery_sharing(m != OWN_SCENERY);
        OverlayPaintCache::set_resting_allowed(m != AWAKE_OVERLAYS);
    };
    {
        std::vector<double> per_mode[MODES];
        for (int block = 0; block < 2 * MODES; ++block) {
            const int m = block % MODES;
            set_mode(m);
            feed_on(3);  // the change settles
            const std::vector<double> cpu = feed_on(25);
            per_mode[m].insert(per_mode[m].end(), cpu.begin(), cpu.end());
        }
        set_mode(NORMAL);
        const Stats n = stats_of(per_mode[NORMAL]), own = stats_of(per_mode[OWN_SCENERY]),
                    awake = stats_of(per_mode[AWAKE_OVERLAYS]);
        std::printf("  in alternating blocks of 25 batches (50 each): as built median %.2f ms p99 %.2f ms; "
                    "each plot drawing its own scenery median %.2f ms p99 %.2f ms, ratio %.2f; "
                    "overlays never resting median %.2f ms, ratio %.2f\n",
                    n.median, n.p99, own.median, own.p99, n.median / std::max(1e-9, own.median), awake.median,
                    n.median / std::max(1e-9, awake.median));
    }

    // Full redraw of every visible curve, ours against plain QCustomPlot.
    // Frames alternate between: the same window again (the sceneries of the
    // last frame serve); the window moved on by a reading, as in sampling;
    // moved, each plot drawing its own scenery; moved, overlays never
    // resting. One window at a time: a window on top of the other would
    // make the window system expose, and Qt repaint, parts of the one
    // beneath.
    PaintCounter ours;
    for (ProbeCell* c : tab.cells)
        if (!c->plot->visibleRegion().isEmpty()) ours.watch(c->plot);
    enum Frame { SAME, MOVED, MOVED_OWN, MOVED_AWAKE, FRAMES };
    std::vector<double> frame_ms[FRAMES];
    for (int k = 0; k < 10 * FRAMES; ++k) {
        const int f = k % FRAMES;
        set_mode(f == MOVED_OWN ? OWN_SCENERY : f == MOVED_AWAKE ? AWAKE_OVERLAYS : NORMAL);
        frame_ms[f].push_back(frame_cpu_ms(ours, [&] {
            for (ProbeCell* c : tab.cells) {
                if (f != SAME) {
                    const Range x = c->plot->x_range();
                    c->plot->set_x_range({x.first + 0.1, x.second + 0.1});
                }
                c->plot->request_replot();
            }
        }));
    }
    set_mode(NORMAL);
    QWidget ref_window;
    auto* grid = new QGridLayout(&ref_window);
    grid->setSpacing(4);
    PaintCounter theirs;
    std::vector<QCustomPlot*> ref_plots;
    for (ProbeCell* c : tab.cells) {
        auto* p = new QCustomPlot(&ref_window);
        p->setFixedSize(c->plot->size());
        QCPGraph* g = p->addGraph();
        g->setPen(QPen(QColor(QStringLiteral("#2d8cf0")), 1.5));
        g->data()->set(*c->buffer);
        p->xAxis->setRange(c->plot->xAxis->range());
        p->yAxis->setRange(c->plot->yAxis->range());
        grid->addWidget(p, c->idx / 12, c->idx % 12);
        ref_plots.push_back(p);
        theirs.watch(p);
    }
    tab.hide();
    ref_window.show();
    settle(500);
    std::vector<double> ref_ms;
    for (int k = 0; k < 15; ++k)
        ref_ms.push_back(frame_cpu_ms(theirs, [&] {
            for (QCustomPlot* p : ref_plots) p->replot();
        }));
    const Stats same = stats_of(frame_ms[SAME]), moved = stats_of(frame_ms[MOVED]),
                own = stats_of(frame_ms[MOVED_OWN]), awake = stats_of(frame_ms[MOVED_AWAKE]), r = stats_of(ref_ms);
    std::printf("full redraw of 100 visible curves, window moved: ours median %.2f ms (worst %.2f)  plain QCustomPlot "
                "median %.2f ms (worst %.2f)  ratio ours/plain %.2f\n",
                moved.median, moved.worst, r.median, r.worst, moved.median / std::max(1e-9, r.median));
    std::printf("  in alternate frames: same window again %.2f ms; moved, each plot drawing its own scenery %.2f ms, "
                "ratio %.2f; moved, overlays never resting %.2f ms, ratio %.2f\n",
                same.median, own.median, moved.median / std::max(1e-9, own.median), awake.median,
                moved.median / std::max(1e-9, awake.median));
    ref_window.hide();

    // Same batches with the tab hidden: what the curves cost when nobody looks.
    settle(200);
    const Stats hidden = stats_of(feed_on(std::max(10, batches / 4)));
    std::printf("window-thread CPU per batch, tab hidden: median %.2f ms  p99 %.2f ms\n", hidden.median, hidden.p99);

    // Memory: one cell, 500000 recorded points.
    auto* cell = new ProbeCell(0, nullptr);
    const struct mallinfo2 m0 = mallinfo2();
    for (int i = 0; i < MAX_CURVE_POINTS; ++i) cell->set_value(reading(0, i), 1.7e9 + i * 0.1);
    const struct mallinfo2 m1 = mallinfo2();
    const double n = cell->times_count();
    std::printf("curve buffer: %.0f points, %.2f bytes reserved per point; heap growth of the cell %.2f bytes "
                "per point (with %zu table records)\n",
                n, cell->buffer->bytes_reserved() / n,
                (double(m1.uordblks + m1.hblkhd) - double(m0.uordblks + m0.hblkhd)) / n, cell->records.size());
    for (int i = 0; i < 100000; ++i) cell->set_value(reading(0, i), 1.7e9 + (MAX_CURVE_POINTS + i) * 0.1);
    std::printf("after 600000 readings: %d points, %.2f bytes reserved per point\n", cell->times_count(),
                cell->buffer->bytes_reserved() / double(cell->times_count()));
    delete cell;

    // 100 full curves that fill in step, as a grid's cells do: the window
    // thread's worst round of one point each, while they drop their oldest
    // points and compact, against the median round.
    {
        std::vector<std::unique_ptr<CurveBuffer>> curves;
        for (int c = 0; c < 100; ++c) {
            curves.push_back(std::make_unique<CurveBuffer>(MAX_CURVE_POINTS));
            for (int i = 0; i < MAX_CURVE_POINTS; ++i) curves.back()->push(i, reading(c, i));
        }
        std::vector<double> rounds;
        const int period = MAX_CURVE_POINTS / 64;
        for (int i = 0; i < 2 * period; ++i) {
            const double t0 = thread_cpu_ms();
            for (int c = 0; c < 100; ++c) curves[c]->push(MAX_CURVE_POINTS + i, reading(c, MAX_CURVE_POINTS + i));
            rounds.push_back(thread_cpu_ms() - t0);
        }
        const Stats r = stats_of(rounds);
        std::printf("100 full curves, one point each per round over %d rounds: median %.3f ms, worst %.2f ms\n",
                    2 * period, r.median, r.worst);
    }
    return 0;
}
