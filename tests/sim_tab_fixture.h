// Shared set-up of the tests that run the real-time tab over the simulated
// bus: settings and files in the test's own folder, a clean slate for each
// case, a tab with the probe addresses of its cells, and connecting it.
#pragma once
#include "connect_results.h"
#include "fake_window_services.h"
#include "core/extra_ports.h"
#include "core/profile.h"
#include "core/network_settings.h"
#include "realtime/network_tab.h"
#include "widgets/tab_widgets.h"

#include <QComboBox>
#include <QSettings>
#include <QSize>
#include <QVector>

#include <initializer_list>
#include <memory>

namespace qwt {

// Settings and program files of the whole run go below `dir`; the simulated
// `ports` are listed beside the machine's serial ports.
inline void use_test_dir(const QString& dir, std::initializer_list<const char*> ports) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
    set_app_dir(dir);
    for (const char* p : ports) add_extra_port(QString::fromLatin1(p));
}

inline void clear_all_settings() {
    for (const auto& [key, p] : PROFILES()) {
        network_scope(p).clear();
        main_scope(p).clear();
    }
}

// Each case starts on the transmittance instrument with nothing stored, the
// services fresh and the client closed.
inline void fresh_case(FakeWindowServices& svc) {
    set_active(QStringLiteral("transmittance"));
    clear_all_settings();
    svc.reset();
    svc.client().disconnect();
}

// A real-time tab whose first cells hold these probe addresses (0 = none),
// without the alarm tone.
inline std::unique_ptr<NetworkTab> make_network_tab(WindowServices* svc, const QVector<int>& addrs,
                                                    QSize size = QSize(1200, 800)) {
    QSettings net = network_scope(ACTIVE());
    for (int i = 0; i < addrs.size(); ++i) net.setValue(QStringLiteral("probe_addr_%1").arg(i), addrs[i]);
    net.sync();
    auto tab = std::make_unique<NetworkTab>(svc);
    tab->_tone_player = [] {};
    tab->resize(size);
    return tab;
}

// Connects through the tab to `port`; true when the worker reports success.
inline bool connect_tab(NetworkTab& tab, const char* port) {
    tab.refresh_ports();
    tab.cb_port->setCurrentText(QString::fromLatin1(port));
    ConnectResults results(&tab);
    tab.do_connect();
    return results.succeeded();
}

}  // namespace qwt
