// The console inside the main window over the simulated bus: the read of all
// parameters after a connection with the address the connection settled
// on, and console runners still at work when an instrument switch discards
// their tab or the window closes.
#include "connect_results.h"
#include "command/coil_section.h"
#include "command/command_tab.h"
#include "command/input_section.h"
#include "command/runner.h"
#include "core/extra_ports.h"
#include "core/lang.h"
#include "core/profile.h"
#include "modbus/modbus_client.h"
#include "realtime/network_tab.h"
#include "shell/app_error_hook.h"
#include "shell/log_tab.h"
#include "shell/main_window.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"
#include "widgets/tab_widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace qwt;

namespace {
const char* const SIM_PORT = "SIM-WIN";
constexpr int T = 15000;

bool logged(MainWindow& w, const QString& s) { return w.tab_log->log_view->toPlainText().contains(s); }
}  // namespace

class TestConsoleWindow : public QObject {
    Q_OBJECT
    QTemporaryDir app_dir_;
    QTemporaryDir settings_dir_;
    std::shared_ptr<sim::SimBus> bus_;

    bool connect_window(MainWindow& w) {
        NetworkTab* net = w.tab_network();
        net->refresh_ports();
        net->cb_port->setCurrentText(QString::fromLatin1(SIM_PORT));
        net->cb_baud->setCurrentIndex(net->cb_baud->findData(57600));
        ConnectResults results(net);
        net->do_connect();
        return results.succeeded(1, T);
    }

private Q_SLOTS:
    void initTestCase() {
        set_app_dir(app_dir_.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
        set_error_box_enabled(false);
        MainWindow::auto_connect_delay_ms = -1;
        add_extra_port(QString::fromLatin1(SIM_PORT));
    }
    void init() {
        set_lang(QStringLiteral("zh"));
        set_active(QStringLiteral("transmittance"));
        for (const auto& [key, p] : PROFILES()) {
            QSettings(QStringLiteral("Qingwt"), p.app_namespace + "_Network").clear();
            QSettings(QStringLiteral("QWT"), p.app_namespace).clear();
        }
        bus_ = std::make_shared<sim::SimBus>(57600);
        bus_->add_probe(sim::ProbeKind::Transmittance, 5);
        bus_->add_probe(sim::ProbeKind::Irradiance, 9);
        sim::register_sim_bus(SIM_PORT, bus_);
    }
    void cleanup() { QVERIFY(Runner::wait_all(T)); }

    void connection_reads_all_at_the_settled_address() {
        // The probe answers at 5 while the console remembers 1.
        QSettings(QStringLiteral("Qingwt"), QStringLiteral("Transmittance_Network"))
            .setValue(QStringLiteral("probe_addr_0"), 5);
        MainWindow w;
        CommandTab* cmd = w.tab_command();
        QCOMPARE(cmd->sp_comm_addr->value(), 1);
        QVERIFY(connect_window(w));
        QCOMPARE(w.slave_addr(), 5);
        QCOMPARE(cmd->sp_comm_addr->value(), 5);
        QCOMPARE(QSettings(QStringLiteral("Qingwt"), QStringLiteral("Transmittance_Network"))
                     .value(QStringLiteral("last_slave_addr"))
                     .toInt(),
                 5);
        QTRY_VERIFY_WITH_TIMEOUT(cmd->inputs->input_labels[29]->text() == QStringLiteral("-1234"), T);
        QTRY_VERIFY_WITH_TIMEOUT(cmd->coils->coil_current_labels[23]->text() == QStringLiteral("开"), T);
        QTRY_VERIFY_WITH_TIMEOUT(logged(w, QStringLiteral("读取 版本号 = 10203 (原始 10203)")), T);
        w.tab_network()->do_disconnect();
    }

    void console_is_built_after_the_first_paint() {
        QSettings(QStringLiteral("Qingwt"), QStringLiteral("Transmittance_Network"))
            .setValue(QStringLiteral("last_slave_addr"), 7);
        set_lang(QStringLiteral("en"));
        {
            MainWindow w;
            // Not built yet, but its stored address is the window's already.
            QVERIFY(!w._tab_command);
            QCOMPARE(w.slave_addr(), 7);
            w.show();
            QTRY_VERIFY_WITH_TIMEOUT(w._tab_command, T);
            QVERIFY(w._tabs->widget(1)->isAncestorOf(w._tab_command));
            QCOMPARE(w._tab_command->sp_comm_addr->value(), 7);
            QCOMPARE(w._tab_command->lbl_addr->text(), QStringLiteral("Addr:"));
        }
        {
            // Chosen before it was built: there at once, on its tab.
            MainWindow w;
            w._tabs->setCurrentIndex(1);
            QVERIFY(w._tab_command);
            QVERIFY(w._tab_command->isVisibleTo(&w));
        }
        set_lang(QStringLiteral("zh"));
    }

    void runners_outlive_switch_and_close() {
        QSettings(QStringLiteral("Qingwt"), QStringLiteral("Transmittance_Network"))
            .setValue(QStringLiteral("probe_addr_0"), 5);
        {
            MainWindow w;
            QVERIFY(connect_window(w));
            CommandTab* old = w.tab_command();
            QTRY_VERIFY_WITH_TIMEOUT(old->_runners.isEmpty() && !old->inputs->input_labels[4]->text().startsWith("—"), T);
            // A write in its pause before the read-back, and a read-all.
            old->coils->coil_buttons[23][1]->click();
            old->read_all_parameters();
            QVERIFY(!old->_runners.isEmpty());
            {
                QSettings irr(QStringLiteral("Qingwt"), QStringLiteral("Irradiance_Network"));
                irr.setValue(QStringLiteral("probe_addr_0"), 9);
                irr.setValue(QStringLiteral("last_port"), QString::fromLatin1(SIM_PORT));
                irr.setValue(QStringLiteral("last_baud"), 57600);
            }
            QPointer<CommandTab> gone(old);
            relaunch(QStringLiteral("irradiance"));
            QVERIFY(w.tab_command() != old);
            QVERIFY(w.tab_command()->inputs->input_labels.contains(80));
            // A result may still reach the old tab while it exists (the
            // switch waits for the real-time tab's threads); none after.
            QTRY_VERIFY_WITH_TIMEOUT(!gone, T);
            const auto results = [&w] {
                const QString text = w.tab_log->log_view->toPlainText();
                return text.count(QStringLiteral("告警功能 -> 关 写入成功并校验")) +
                       text.count(QStringLiteral("告警功能 写入=关"));
            };
            const int seen = results();
            QTRY_COMPARE_WITH_TIMEOUT(Runner::live(), 0, T);
            QCoreApplication::processEvents();
            QCOMPARE(results(), seen);
            // Runners in flight when the window goes; the switch reconnects.
            QTRY_VERIFY_WITH_TIMEOUT(w.client().is_open(), T);
            w.tab_command()->read_all_parameters();
            QVERIFY(Runner::live() > 0);
            w.close();
        }
        QCOMPARE(Runner::live(), 0);
        set_active(QStringLiteral("transmittance"));
    }
};

QTEST_MAIN(TestConsoleWindow)
#include "test_console_window.moc"
