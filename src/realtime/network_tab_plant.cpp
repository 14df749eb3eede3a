// The real-time tab's side of the plant link (plant/): made from the
// stored settings when the tab is built, fed with every recorded batch and
// alarm event, its status shown in the port box's tooltip, and its dialog.
#include "realtime/network_tab.h"

#include "core/lang.h"
#include "core/profile.h"
#include "plant/plant_link.h"
#include "core/network_settings.h"
#include "realtime/probe_cell.h"
#include "widgets/tab_widgets.h"
#include "realtime/plant_link_dialog.h"
#include "core/window_services.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace qwt {

void NetworkTab::_start_plant_link() {
    QSettings st = main_scope(ACTIVE());
    const PlantSettings s = PlantSettings::load(st);
    _plant.reset();  // closes the old link first: one client id, one port
    if (s.any_on()) {
        WindowServices* win = mainwin;
        QPointer<NetworkTab> self(this);
        _plant = std::make_unique<PlantLink>(
            s, ACTIVE().key, PlantLink::queue_path_for(ACTIVE().key),
            [win](const QString& line) {
                if (win) win->log(line);
            },
            [self] {
                QMetaObject::invokeMethod(
                    qApp, [self] { if (self) self->_refresh_port_tooltip(); }, Qt::QueuedConnection);
            });
        if (!_plant_timer) {
            // The Modbus client count is not reported; a slow look keeps it current.
            _plant_timer = new QTimer(this);
            _plant_timer->setInterval(1000);
            connect(_plant_timer, &QTimer::timeout, this, &NetworkTab::_refresh_port_tooltip);
            connect(cb_port, &QComboBox::currentTextChanged, this, &NetworkTab::_refresh_port_tooltip);
        }
        _plant_timer->start();
    } else if (_plant_timer) {
        _plant_timer->stop();
    }
    _refresh_port_tooltip();
}

QString NetworkTab::plant_status() const { return _plant ? _plant->status_text() : QString(); }

void NetworkTab::_refresh_port_tooltip() {
    if (!cb_port) return;
    const QString st = plant_status();
    cb_port->setToolTip(st.isEmpty() ? cb_port->currentText()
                                     : cb_port->currentText() + QLatin1Char('\n') + qwt::tr(QStringLiteral("数据转发")) +
                                           QStringLiteral("\n") + st);
}

void NetworkTab::_plant_batch(const LiveSnapshot& s) {
    if (_plant) _plant->post_batch(s);
}

void NetworkTab::_plant_alarm(const AlarmEvent& e) {
    if (!_plant) return;
    // The event names the cell's place ("3号"); the broker also gets its address.
    int addr = 0;
    const int number = e.probe.endsWith(QStringLiteral("号")) ? e.probe.chopped(1).toInt() : 0;
    for (const ProbeCell* c : cells)
        if (c && c->idx + 1 == number) addr = c->addr;
    _plant->post_alarm(e, addr);
}

bool NetworkTab::_plant_wants_alarms() const { return _plant && _plant->settings().mqtt_on; }

void NetworkTab::_edit_plant_link() {
    QSettings st = main_scope(ACTIVE());
    const PlantSettings old = PlantSettings::load(st);
    PlantLinkDialog dlg(old, [this] { return plant_status(); }, this);
    if (dlg.exec() != QDialog::Accepted) return;
    const PlantSettings now = dlg.settings();
    if (now == old) return;
    now.save(st);
    st.sync();
    if (mainwin)
        mainwin->log(QStringLiteral("[转发] 设置已更改：MQTT %1，Modbus TCP %2")
                         .arg(now.mqtt_on ? QStringLiteral("%1:%2").arg(now.host).arg(now.port) : QStringLiteral("关闭"),
                              now.modbus_on ? QStringLiteral("%1:%2").arg(now.modbus_addr).arg(now.modbus_port)
                                            : QStringLiteral("关闭")));
    _start_plant_link();
}

}  // namespace qwt
