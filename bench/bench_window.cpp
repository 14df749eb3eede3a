// The program as an operator runs it: the real main window with its four
// tabs, the real-time tab sampling 100 probes (addresses 1..100) by group
// read, and the log tab with raw-frame tracing on (as at start).
//
//   bench_window [--batches N] [--no-soak] [--soak-no-log] [--no-caps] [--no-fast] [--views 012] [--log both|hidden|shown] [--paints]
//
// 1. Window-thread CPU per batch, median and p99, in the value, curve and
//    table views, with the log tab hidden and with it shown (following the
//    newest line); at the wire-limited rate of the demo bus (57600 baud,
//    as the program connects to it) and at 10 batches a second (a simulated
//    bus of the same probes at 115200 baud that answers without delay). The
//    thread's CPU between two batches is the cost of one batch with all it
//    causes: processing, log lines, layouts, paints, flushes.
// 2. The process's CPU share while sampling in the value view at the
//    wire-limited rate.
// 3. Soak: the same figures after an hour of data (curve points, records,
//    all-probes panel, log lines) and with every store at its cap, beside
//    those of the first minute, and resident memory at each step.
// Reference, measured in the same run: the same window idle (connected, not
// sampling) and a bare QMainWindow of the same size, per batch period.
//
// Run it on an X server to include the flushes, e.g.
//   xvfb-run -a -s "-screen 0 1600x1000x24" bench_window
#include "bench_setup.h"
#include "app/demo_bus.h"
#include "core/extra_ports.h"
#include "core/profile.h"
#include "curves/curve_buffer.h"
#include "modbus/modbus_client.h"
#include "realtime/network_tab.h"
#include "realtime/probe_cell.h"
#include "shell/log_tab.h"
#include "shell/main_window.h"
#include "sim/sim_bus.h"
#include "sim/value_script.h"
#include "sim/virtual_port.h"
#include "widgets/style.h"
#include "widgets/tab_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPaintEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace qwt;

namespace {

constexpr const char* FAST_PORT = "BENCH-FAST";
constexpr int PROBES = 100;

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double process_cpu_s() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

long rss_mib() {
    std::ifstream f("/proc/self/statm");
    long size = 0, resident = 0;
    f >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

double load_avg() {
    double l[3] = {0, 0, 0};
    return getloadavg(l, 3) > 0 ? l[0] : -1;
}

struct Stats {
    double median = 0, p99 = 0, rate = 0;
    int n = 0;
};

Stats stats_of(std::vector<double> v, double secs) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    s.n = int(v.size());
    s.rate = secs > 0 ? v.size() / secs : 0;
    return s;
}

void install_fast_port() {
    auto bus = std::make_shared<sim::SimBus>(115200);
    bus->set_turnaround(0.0);
    for (int a = 1; a <= PROBES; ++a)
        bus->add_probe(sim::ProbeKind::Transmittance, a)->set_value(sim::ValueScript::noise(88.0, 3.0, a));
    register_virtual_port(FAST_PORT, [bus](const std::string&) -> std::unique_ptr<SerialPort> {
        return std::make_unique<sim::VirtualPort>(bus, sim::VirtualPort::FollowBaud::Yes);
    });
    add_extra_port(QString::fromLatin1(FAST_PORT));
}

// Runs the event loop, sleeping between events, until `done` or `limit_ms`.
// `done` is asked after each event; the loop wakes by itself only at the
// limit, so that the benchmark adds no timer of its own to what it measures.
bool wait_until(const std::function<bool()>& done, int limit_ms = 60000) {
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(limit_ms + 1);
    while (!done()) {
        if (t.elapsed() > limit_ms) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Window-thread CPU between consecutive batches, taken right after the tab
// has processed each one.
class BatchClock : public QObject {
public:
    std::vector<double> costs;
    int seen = 0;
    void hook(NetPollThread* t) {
        QObject::disconnect(conn_);
        conn_ = QObject::connect(t, &NetPollThread::batch_values, this, [this] { tick(); },
                                 Qt::QueuedConnection);
    }
    void tick() {
        const double now = thread_cpu_ms();
        if (prev_ >= 0 && recording) costs.push_back(now - prev_);
        prev_ = now;
        ++seen;
    }
    void restart() {
        costs.clear();
        prev_ = -1;
    }
    bool recording = false;

private:
    QMetaObject::Connection conn_;
    double prev_ = -1;
};

// Paint events per widget class (and object name) while it is installed,
// with the pixels each repaints on average.
class PaintCensus : public QObject {
public:
    std::map<QString, std::pair<int, double>> n;  // events, pixels
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint || e->type() == QEvent::LayoutRequest) {
            QString k = QString::fromLatin1(e->type() == QEvent::LayoutRequest ? "(layout) " : "") + QString::fromLatin1(o->metaObject()->className());
            if (!o->objectName().isEmpty()) k += QLatin1Char('#') + o->objectName();
            if (o->parent()) k += QStringLiteral(" in ") + QString::fromLatin1(o->parent()->metaObject()->className());
            auto& [count, pixels] = n[k];
            ++count;
            if (e->type() == QEvent::Paint)
                for (const QRect& r : static_cast<QPaintEvent*>(e)->region()) pixels += double(r.width()) * r.height();
        }
        return false;
    }
    void print(int batches) const {
        std::vector<std::pair<int, QString>> v;
        for (const auto& [k, c] : n) v.push_back({c.first, k});
        std::sort(v.rbegin(), v.rend());
        for (std::size_t i = 0; i < v.size() && i < 60; ++i)
            std::printf("      %7.1f paints a batch, %7.0f px each  %s\n", double(v[i].first) / batches,
                        n.at(v[i].second).second / v[i].first, qPrintable(v[i].second));
    }
};
bool census = false;

const char* const VIEW_NAMES[] = {"value", "curve", "table"};

struct Bench {
    MainWindow& w;
    NetworkTab& tab;
    BatchClock clock;
    int batches = 60;

    // One figure: `batches` batches in `view`, log hidden or shown.
    Stats measure(int view, bool log_shown, double* proc_share = nullptr) {
        tab._set_all_view(view);
        w.tabs()->setCurrentWidget(log_shown ? static_cast<QWidget*>(w.tab_log) : &tab);
        clock.hook(tab.poll_thread);
        // Settle: the switch itself (layouts, first paints of the new view)
        // is not a batch's cost.
        int start = clock.seen;
        wait_until([&] { return clock.seen >= start + 4; });
        clock.restart();
        clock.recording = true;
        start = clock.seen;
        QElapsedTimer wall;
        wall.start();
        const double p0 = process_cpu_s();
        PaintCensus paints;
        int appends = 0, messages = 0;
        QMetaObject::Connection on_append;
        if (census) {
            qApp->installEventFilter(&paints);
            on_append = QObject::connect(w.tab_log, &LogTab::appended, [&](int n) {
                ++appends;
                messages += n;
            });
        }
        wait_until([&] { return clock.seen >= start + batches + 1; }, batches * 2000);
        if (census) {
            qApp->removeEventFilter(&paints);
            QObject::disconnect(on_append);
            paints.print(batches);
            std::printf("      %7.1f log appends a batch, %.1f lines each\n", double(appends) / batches,
                        appends ? double(messages) / appends : 0.0);
        }
        const double secs = wall.elapsed() / 1000.0;
        if (proc_share) *proc_share = (process_cpu_s() - p0) / secs;
        clock.recording = false;
        return stats_of(clock.costs, secs);
    }

    bool connect_to(const QString& port, int baud) {
        if (tab.poll_thread) tab.stop();
        if (w.client().is_open()) tab.do_disconnect();
        wait_until([&] { return !w.client().is_open() && !tab._connecting; });
        tab.refresh_ports();
        tab.cb_port->setCurrentText(port);
        tab.cb_baud->setCurrentIndex(tab.cb_baud->findData(baud));
        tab.do_connect();
        return wait_until([&] { return w.client().is_open() && !tab._connecting; });
    }

    bool sample() {
        tab._set_interval_ms(100);
        tab.start();
        return tab.poll_thread != nullptr;
    }
};

void print_row(const char* what, const Stats& s, double goal_med, double goal_p99) {
    std::printf("  %-34s median %6.2f ms  p99 %6.2f ms  (%d batches, %.1f/s)   goal <= %.0f / %.0f ms%s\n", what,
                s.median, s.p99, s.n, s.rate, goal_med, goal_p99,
                (s.median <= goal_med && s.p99 <= goal_p99) ? "" : "   OVER");
}

// Window-thread CPU per `period_ms` of an idle window.
double idle_cost_ms(int period_ms, int periods) {
    const double c0 = thread_cpu_ms();
    bool over = false;
    QTimer::singleShot(period_ms * periods, [&] { over = true; });
    wait_until([&] { return over; });
    return (thread_cpu_ms() - c0) / periods;
}

// An hour (or more) of recorded batches, fed through the tab as the poll
// thread would but with time stamps in the past, ending now. The log gets
// its traced lines in the same measure (a request and 100 replies a batch).
void prefill(NetworkTab& tab, LogTab& log, long n, double period_s, long log_lines) {
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    QVector<int> addrs(PROBES);
    for (int i = 0; i < PROBES; ++i) addrs[i] = i + 1;
    QVector<std::optional<double>> vals(PROBES);
    for (long b = 0; b < n; ++b) {
        for (int i = 0; i < PROBES; ++i) vals[i] = 88.0 + 3.0 * std::sin(b * 0.12 + i * 0.7);
        tab._on_batch(addrs, vals, now - (n - b) * period_s, true);
        if (b % 500 == 0) QApplication::processEvents();
    }
    const QString req = QStringLiteral("[12:00:00.000]发→ FF 03 00 00 00 02 D1 D5");
    const QString resp = QStringLiteral("[12:00:00.000]收← 01 03 04 42 B0 00 00 EE 12");
    QStringList lot;
    for (long l = 0; l < log_lines; l += lot.size()) {
        lot.clear();
        lot << req;
        for (int i = 0; i < PROBES && l + lot.size() < log_lines; ++i) lot << resp;
        log.append_lines(lot);
        if ((l / 101) % 50 == 0) QApplication::processEvents();
    }
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    int batches = 60;
    bool soak = true, caps = true, fast = true;
    long soak_log = LogTab::MAX_LINES;  // none with --soak-no-log: the growth from the other stores alone
    QString views = QStringLiteral("012"), logs = QStringLiteral("both");
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--batches") && i + 1 < argc) batches = std::max(10, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--no-soak")) soak = false;
        else if (!std::strcmp(argv[i], "--soak-no-log")) soak_log = 0;
        else if (!std::strcmp(argv[i], "--no-caps")) caps = false;
        else if (!std::strcmp(argv[i], "--no-fast")) fast = false;
        else if (!std::strcmp(argv[i], "--paints")) census = true;
        else if (!std::strcmp(argv[i], "--views") && i + 1 < argc) views = QString::fromLatin1(argv[++i]);
        else if (!std::strcmp(argv[i], "--log") && i + 1 < argc) logs = QString::fromLatin1(argv[++i]);
    }
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir dir;
    bench::use_bench_dir(dir.path());
    apply_program_style();
    QCoreApplication::setOrganizationName(QStringLiteral("QWT"));
    QCoreApplication::setApplicationName(ACTIVE().app_namespace);
    set_program_font();
    register_poll_types();
    bench::configure_probes(PROBES);
    {
        QSettings s(QStringLiteral("QWT"), ACTIVE().app_namespace);
        s.setValue(QStringLiteral("acq_broadcast"), true);
    }
    install_demo_port();
    prefer_demo_port();
    install_fast_port();

    // Reference: a bare main window of the same size, idle.
    double bare_ms = 0;
    {
        QMainWindow bare;
        bare.setCentralWidget(new QTabWidget);
        bare.resize(1280, 800);
        bare.show();
        wait_until([&] { return bare.isVisible(); });
        idle_cost_ms(300, 2);
        bare_ms = idle_cost_ms(300, 10);
    }

    const double rss_before = double(rss_mib());
    MainWindow w;
    w.resize(1280, 800);
    w.show();
    NetworkTab& tab = *w.tab_network();
    w.tab_command();  // all four tabs built
    if (!w.tab_log->cb_debug_frames->isChecked()) {
        std::printf("frame tracing is off\n");
        return 1;
    }
    tab.sp_rows->setValue(9);
    tab.sp_cols->setValue(12);
    tab._ensure_configured_cells();
    if (!wait_until([&] { return tab.cells.size() >= PROBES && w.client().is_open() && !tab._connecting; })) {
        std::printf("no connection to the demo bus or cells not built\n");
        return 1;
    }
    Bench b{w, tab, {}, batches};
    // The console reads all parameters after connecting, for some seconds:
    // idle is when two windows in a row cost about the same.
    double idle_ms = idle_cost_ms(300, 5);
    for (int k = 0; k < 30; ++k) {
        const double next = idle_cost_ms(300, 5);
        const bool settled = next <= idle_ms * 1.25 && idle_ms <= next * 1.25 + 0.5;
        idle_ms = next;
        if (settled) break;
    }

    std::printf("window benchmark: MainWindow 1280x800, grid 9x12, %d probes by group read, frame tracing on\n",
                PROBES);
    std::printf("  load average at start %.2f; resident before the window %.0f MiB\n", load_avg(), rss_before);
    std::printf("reference, window-thread CPU per 300 ms idle: bare QMainWindow %.2f ms, this window connected "
                "and idle %.2f ms\n",
                bare_ms, idle_ms);

    struct Row {
        int view;
        bool log;
        Stats s;
    };
    auto run_all = [&](const char* title, std::vector<Row>& rows, double* value_share) {
        std::printf("%s (load %.2f)\n", title, load_avg());
        for (int view = 0; view < 3; ++view)
            for (bool log : {false, true}) {
                if (!views.contains(QChar('0' + view))) continue;
                if (logs != QLatin1String("both") && log != (logs == QLatin1String("shown"))) continue;
                const Stats s = b.measure(view, log, (view == 0 && !log) ? value_share : nullptr);
                rows.push_back({view, log, s});
                char what[64];
                std::snprintf(what, sizeof what, "%s view, log %s", VIEW_NAMES[view],
                              log ? "shown, following" : "hidden");
                print_row(what, s, log ? 5 : 4, log ? 1e9 : 8);
                std::fflush(stdout);
            }
    };

    // 1. Wire-limited, on the demo bus as the program connected to it.
    if (!b.sample()) {
        std::printf("sampling did not start\n");
        return 1;
    }
    std::vector<Row> minute;
    double share = 0;
    run_all("per batch, demo bus 57600 baud, wire-limited", minute, &share);
    std::printf("  process CPU while sampling in the value view: %.1f %% of a core (goal <= 3 %%)%s\n",
                share * 100, share <= 0.03 ? "" : "   OVER");
    const long rss_minute = rss_mib();
    std::printf("  resident after the first minute: %ld MiB\n", rss_minute);

    // 2. 10 batches a second.
    if (!fast) {
    } else if (b.connect_to(QString::fromLatin1(FAST_PORT), 115200) && b.sample()) {
        std::vector<Row> fast;
        run_all("per batch, 10 batches/s (simulated bus, 115200 baud, 100 ms interval)", fast, nullptr);
    } else {
        std::printf("no connection to the fast bus\n");
    }

    if (soak) {
        // 3. An hour at the wire-limited rate: 3.3 batches a second, and the
        //    log at its cap (over 100 traced lines a batch).
        b.connect_to(QString::fromLatin1(DEMO_PORT), 57600);
        tab._clear_all();
        w.tab_log->clear();
        const long hour = 12000;
        std::printf("soak: %ld batches of the past hour (0.3 s apart) and %ld log lines put in ...\n", hour,
                    soak_log);
        std::fflush(stdout);
        w.tabs()->setCurrentWidget(w.tab_log);
        prefill(tab, *w.tab_log, hour, 0.3, soak_log);
        const long rss_hour = rss_mib();
        b.sample();
        std::vector<Row> hour_rows;
        run_all("per batch after an hour, demo bus, wire-limited", hour_rows, nullptr);
        // Each view's median set beside the first minute's.
        const auto against_minute = [&minute](const std::vector<Row>& rows) {
            for (std::size_t i = 0; i < rows.size() && i < minute.size(); ++i) {
                const double r = rows[i].s.median / std::max(1e-6, minute[i].s.median);
                std::printf("    %s view, log %-6s  %6.2f ms against %6.2f ms: %+5.1f %%%s\n",
                            VIEW_NAMES[rows[i].view], rows[i].log ? "shown" : "hidden", rows[i].s.median,
                            minute[i].s.median, (r - 1) * 100, std::abs(r - 1) <= 0.10 ? "" : "   OVER");
            }
        };
        std::printf("  after an hour against the first minute (goal within 10 %%):\n");
        against_minute(hour_rows);
        std::printf("  resident: first minute %ld MiB, after an hour %ld MiB (log holding %ld lines)\n",
                    rss_minute, rss_hour, soak_log);

        if (caps) {
            // 4. Every store at its cap: 50000 records a cell and 50000
            //    batches in the all-probes panel; then 500000 curve points
            //    a cell.
            tab.stop();
            tab._clear_all();
            std::printf("caps: %d batches put in ...\n", MAX_TABLE_ROWS);
            std::fflush(stdout);
            w.tabs()->setCurrentWidget(w.tab_log);
            prefill(tab, *w.tab_log, MAX_TABLE_ROWS, 0.3, soak_log);
            const long rss_records = rss_mib();
            std::printf("  resident with records (%d a cell), all-probes panel and log at their caps: %ld MiB\n",
                        MAX_TABLE_ROWS, rss_records);
            // The curve points up to their cap, older than the records.
            for (ProbeCell* c : tab.cells) {
                CurveBuffer old(MAX_CURVE_POINTS);
                const int more = MAX_CURVE_POINTS - c->buffer->size();
                for (int i = 0; i < more; ++i) old.push((i - more) * 0.3, 88.0 + 3.0 * std::sin(i * 0.12));
                for (int i = 0; i < c->buffer->size(); ++i) old.push(c->buffer->key_at(i), c->buffer->value_at(i));
                c->buffer->swap_points(old);
            }
            const long rss_curves = rss_mib();
            std::printf("  resident with the curves at their cap too (%d points a cell): %ld MiB\n",
                        MAX_CURVE_POINTS, rss_curves);
            b.sample();
            std::vector<Row> cap_rows;
            run_all("per batch with every store at its cap, demo bus, wire-limited", cap_rows, nullptr);
            std::printf("  at the caps against the first minute:\n");
            against_minute(cap_rows);
            std::printf("  resident at the end: %ld MiB\n", rss_mib());
        }
    }
    tab.stop();
    return 0;
}
