// Tab-wide operations with a big recording: 100 probes holding 50000
// records each and an all-probes history of 50000 batches. Times each view
// step of all cells, entering and leaving the all-probes panel, a language
// refresh and "clear all", each beside the same operation on empty cells,
// and the cost of one more batch in the panel at 50000 rows beside 10 rows.
//
//   bench_views [records]      (default 50000)
#include "bench_services.h"
#include "core/lang.h"
#include "core/profile.h"
#include "core/window_services.h"
#include "modbus/modbus_client.h"
#include "realtime/network_tab.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace qwt;

namespace {


void drain() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Wall time of the operation and of the events and paints it leaves behind.
double ms_of(const std::function<void()>& op) {
    QElapsedTimer t;
    t.start();
    op();
    drain();
    return t.nsecsElapsed() / 1e6;
}

QHash<int, double> batch_map(int batch) {
    QHash<int, double> m;
    for (int a = 1; a <= NetworkTab::MAX_PROBES; ++a) m.insert(a, 50 + (batch * 7 + a * 13) % 400 / 10.0);
    return m;
}

std::unique_ptr<NetworkTab> make_tab(BenchServices& svc) {
    auto tab = std::make_unique<NetworkTab>(&svc);
    tab->resize(1600, 1000);
    tab->_ensure_cells(NetworkTab::MAX_PROBES, true);
    for (ProbeCell* c : tab->cells) c->sp_addr->setValue(c->idx + 1);
    tab->_set_all_view(0);
    tab->show();
    drain();
    return tab;
}

// Records and curve points straight into every cell, and the panel's history
// through its own append, as a long run leaves them.
void fill(NetworkTab& tab, int records) {
    const double t0 = 1.7e9;
    for (ProbeCell* c : tab.cells) {
        c->t0 = t0;
        for (int i = 0; i < records; ++i) {
            const double v = 50 + (i * 7 + c->idx * 13) % 400 / 10.0;
            c->buffer->push(i * 0.1, v);
            c->records.push_back(ProbeRecord{t0 + i * 0.1, v, 0});
        }
        // The newest reading through the ordinary path, as acquisition leaves it.
        c->set_value(50.0, t0 + records * 0.1, 0);
    }
}

struct Ops {
    double to_curve, to_table, to_value, horiz_in, horiz_out, retranslate, clear;
};

Ops run_ops(NetworkTab& tab) {
    Ops o{};
    o.to_curve = ms_of([&] { tab._toggle_all_view(); });
    o.to_table = ms_of([&] { tab._toggle_all_view(); });
    o.to_value = ms_of([&] { tab._toggle_all_view(); });
    o.horiz_in = ms_of([&] { tab._toggle_horiz(); });
    o.retranslate = ms_of([&] {
        set_lang(QStringLiteral("en"));
        tab.retranslate();
    });
    set_lang(QStringLiteral("zh"));
    tab.retranslate();
    o.horiz_out = ms_of([&] { tab._toggle_horiz(); });
    o.clear = ms_of([&] { tab._clear_all(); });
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::max(100, atoi(argv[1])) : MAX_TABLE_ROWS;
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    set_app_dir(dir.path());
    set_active(QStringLiteral("transmittance"));
    set_lang(QStringLiteral("zh"));
    BenchServices svc;

    auto empty_tab = make_tab(svc);
    const Ops empty = run_ops(*empty_tab);

    auto tab = make_tab(svc);
    fill(*tab, records);
    // Panel appends: the first ten batches, then all the rest.
    double first10 = 0;
    for (int b = 0; b < 10; ++b) first10 += ms_of([&] { tab->_horiz_append(batch_map(b), 1.7e9 + b * 0.1); });
    for (int b = 10; b < records - 10; ++b) tab->_horiz_append(batch_map(b), 1.7e9 + b * 0.1);
    double last10 = 0;
    for (int b = records - 10; b < records; ++b)
        last10 += ms_of([&] { tab->_horiz_append(batch_map(b), 1.7e9 + b * 0.1); });
    std::printf("platform %s, %d cells with %d records each, panel history %d batches\n",
                qPrintable(QGuiApplication::platformName()), int(tab->cells.size()), records, records);
    std::printf("panel append: %.3f ms per batch at 10 rows, %.3f ms at %d rows, ratio %.2f\n", first10 / 10,
                last10 / 10, records, last10 / std::max(1e-9, first10));
    // The panel shown while batches arrive.
    tab->_toggle_horiz();
    drain();
    double shown10 = 0;
    for (int b = records; b < records + 10; ++b)
        shown10 += ms_of([&] { tab->_horiz_append(batch_map(b), 1.7e9 + b * 0.1); });
    std::printf("panel append with the panel shown: %.3f ms per batch at %d rows\n", shown10 / 10, records);
    tab->_toggle_horiz();
    drain();

    const Ops full = run_ops(*tab);
    auto line = [](const char* what, double f, double e) {
        std::printf("%-28s full %9.1f ms   empty %7.1f ms   ratio %7.1f\n", what, f, e, f / std::max(1e-6, e));
    };
    line("view value -> curve", full.to_curve, empty.to_curve);
    line("view curve -> table", full.to_table, empty.to_table);
    line("view table -> value", full.to_value, empty.to_value);
    line("enter all-probes panel", full.horiz_in, empty.horiz_in);
    line("language refresh (panel)", full.retranslate, empty.retranslate);
    line("leave all-probes panel", full.horiz_out, empty.horiz_out);
    line("clear all", full.clear, empty.clear);
    return 0;
}
