// Display cost of one batch: 100 cells in the curve view, each fed one
// recorded reading per batch, batches back to back. Prints the median and
// worst time per batch on the window thread, counting the redraws the batch
// causes, with the cells shown and hidden; then the memory per buffered
// curve point after 500000 points in one cell.
//
//   bench_display [batches]      (default 600)
#include "app/profile.h"
#include "modbus/modbus_client.h"
#include "realtime/curve_buffer.h"
#include "realtime/network_tab.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"
#include "shell/window_services.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <vector>

using namespace qwt;

namespace {

class BenchServices : public WindowServices {
public:
    ModbusClient& client() override { return client_; }
    int slave_addr() const override { return 1; }
    void set_slave_addr(int) override {}
    bool broadcast_mode() const override { return false; }
    int slave_for(bool) const override { return 1; }
    void log(const QString&) override {}
    void show_toast(const QString&, int) override {}
    QTabWidget* tabs() override { return nullptr; }
    NetworkTab* tab_network() override { return nullptr; }
    CommandTab* tab_command() override { return nullptr; }
    QWidget* window_widget() override { return nullptr; }

private:
    ModbusClient client_;
};

// A recorded-looking reading: slow drift, ripple and a little noise.
double reading(int cell, int batch) {
    const double t = batch * 0.1;
    return 50 + 20 * std::sin(t * 0.3 + cell) + 2 * std::sin(t * 7.1 + cell * 0.7) +
           ((batch * 7919 + cell * 104729) % 1000) / 1000.0;
}

struct Stats {
    double median_ms, p99_ms, worst_ms, mean_ms;
};

Stats run(NetworkTab& tab, int batches, double t0) {
    std::vector<double> ms;
    ms.reserve(std::size_t(batches));
    QElapsedTimer timer;
    for (int b = 0; b < batches; ++b) {
        timer.start();
        const double ts = t0 + b * 0.1;
        for (int i = 0; i < tab.cells.size(); ++i) tab.cells[i]->set_value(reading(i, b), ts);
        // Queued redraws, then the paints they post.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : ms) sum += v;
    return {sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100], sorted.back(), sum / ms.size()};
}

std::size_t heap_in_use() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
    // Without a display the offscreen platform still measures the drawing.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int batches = argc > 1 ? std::max(10, atoi(argv[1])) : 600;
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
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents();
    int visible = 0;
    for (ProbeCell* c : tab.cells)
        if (!c->plot->visibleRegion().isEmpty()) ++visible;

    std::printf("platform %s, %d cells in the curve view, %d of them on screen, %d batches\n",
                qPrintable(QGuiApplication::platformName()), int(tab.cells.size()), visible, batches);
    run(tab, 20, 1.69e9);  // warm-up: first layouts and label caches
    tab._clear_all();
    const Stats shown = run(tab, batches, 1.7e9);
    std::printf("cells shown : median %.3f ms  p99 %.3f ms  worst %.3f ms  mean %.3f ms per batch of %d readings\n",
                shown.median_ms, shown.p99_ms, shown.worst_ms, shown.mean_ms, int(tab.cells.size()));
    // One redraw of every curve, as seen when batches come slower than the
    // frame rate (timed by the frame itself, not by the batch).
    {
        QElapsedTimer t;
        t.start();
        for (int k = 0; k < 10; ++k) {
            for (ProbeCell* c : tab.cells) c->plot->replot(QCustomPlot::rpRefreshHint);
            QCoreApplication::processEvents();
        }
        std::printf("one full redraw of %d curves: %.3f ms\n", int(tab.cells.size()), t.nsecsElapsed() / 1e6 / 10);
    }
    tab.hide();
    QCoreApplication::processEvents();
    const Stats hidden = run(tab, batches, 1.7e9 + batches * 0.1);
    std::printf("cells hidden: median %.3f ms  p99 %.3f ms  worst %.3f ms  mean %.3f ms per batch\n",
                hidden.median_ms, hidden.p99_ms, hidden.worst_ms, hidden.mean_ms);
    std::printf("ratio shown/hidden (median): %.2f\n", shown.median_ms / std::max(1e-9, hidden.median_ms));

    // Memory: one cell, 500000 recorded points.
    const std::size_t before = heap_in_use();
    auto* cell = new ProbeCell(0, nullptr);
    const std::size_t with_cell = heap_in_use();
    for (int i = 0; i < MAX_CURVE_POINTS; ++i) cell->set_value(reading(0, i), 1.7e9 + i * 0.1);
    const std::size_t after = heap_in_use();
    const double n = cell->times_count();
    const double records_bytes = double(cell->records.size()) * sizeof(ProbeRecord);
    std::printf("curve buffer: %.0f points, %zu bytes reserved, %.2f bytes per point\n", n,
                cell->buffer->bytes_reserved(), cell->buffer->bytes_reserved() / n);
    std::printf("heap growth of the cell: %.2f bytes per point (incl. %zu table records, ~%.2f bytes per point)\n",
                (after - with_cell) / n, cell->records.size(), records_bytes / n);
    std::printf("(heap before the cell: %zu bytes)\n", before);
    // Keep going past the cap: the buffer stays bounded.
    for (int i = 0; i < 100000; ++i) cell->set_value(reading(0, i), 1.7e9 + (MAX_CURVE_POINTS + i) * 0.1);
    std::printf("after 600000 readings: %d points, %.2f bytes reserved per point\n", cell->times_count(),
                cell->buffer->bytes_reserved() / double(cell->times_count()));
    delete cell;
    return 0;
}
