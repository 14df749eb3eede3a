// Shared set-up of the console tests: window services that also hand out the
// tabs, a simulated instrument bus on an in-process port, and a way to answer
// the modal dialogs that a write opens.
#pragma once
#include "fake_window_services.h"
#include "app/extra_ports.h"
#include "app/password.h"
#include "app/profile.h"
#include "command/command_tab.h"
#include "command/runner.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace qwt {

class ConsoleServices : public FakeWindowServices {
public:
    NetworkTab* tab_network() override { return net; }
    CommandTab* tab_command() override { return cmd; }
    QWidget* window_widget() override { return window; }

    NetworkTab* net = nullptr;
    CommandTab* cmd = nullptr;
    QWidget* window = nullptr;
};

// The test password of the factory rows (set_write_password); the shipped
// one is never used here.
inline const QString TEST_PASSWORD = QStringLiteral("t3st-only");

inline void clear_all_settings() {
    for (const auto& [key, p] : PROFILES()) {
        QSettings(QStringLiteral("Qingwt"), p.app_namespace + "_Network").clear();
        QSettings(QStringLiteral("QWT"), p.app_namespace).clear();
    }
}

inline sim::ProbeKind kind_of_active() {
    const QString k = ACTIVE().key;
    return k == QLatin1String("irradiance") ? sim::ProbeKind::Irradiance
           : k == QLatin1String("luminance") ? sim::ProbeKind::Luminance
                                             : sim::ProbeKind::Transmittance;
}

// Calls `act` once with the first modal widget of type T that shows up
// (polled from the event loop, so it also runs inside a dialog's exec).
template <typename T>
void when_modal(std::function<void(T*)> act) {
    auto* timer = new QTimer();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

}  // namespace qwt
