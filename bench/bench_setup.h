// What the benchmarks that drive the real-time tab set up alike: settings and
// files in a folder of their own, the probe addresses of the cells, a shown
// tab with its cells, and the poll thread's group read.
#pragma once
#include "acquisition/net_poll_thread.h"
#include "core/profile.h"
#include "modbus/modbus_client.h"
#include "realtime/network_tab.h"

#include <QApplication>
#include <QSettings>

#include <map>
#include <vector>

namespace qwt::bench {

// Settings and program files go below `dir`; the transmittance instrument.
inline void use_bench_dir(const QString& dir) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
    set_app_dir(dir);
    set_active(QStringLiteral("transmittance"));
}

// The first `n` cells hold the probe addresses 1..n, the others none.
inline void configure_probes(int n) {
    QSettings net(QStringLiteral("Qingwt"), ACTIVE().app_namespace + QStringLiteral("_Network"));
    for (int i = 0; i < NetworkTab::MAX_PROBES; ++i)
        net.setValue(QStringLiteral("probe_addr_%1").arg(i), i < n ? i + 1 : 0);
    net.sync();
}

// The tab on screen at the size the benchmarks measure, its cells built.
inline void show_tab(NetworkTab& tab) {
    tab.resize(1400, 900);
    tab.show();
    tab._ensure_configured_cells();
    QApplication::processEvents();
}

// The poll thread's group read: one broadcast request answered by every probe.
inline NetPollThread::BroadcastReader group_reader(ModbusClient& client) {
    return [&client](const QVector<int>& a) {
        std::map<int, double> m;
        for (const auto& [k, v] : read_measure_broadcast(client, 255, std::vector<int>(a.begin(), a.end())))
            m[k] = v;
        return m;
    };
}

}  // namespace qwt::bench
