// The console inside the main window over the simulated bus: the read of all
// parameters after a connection with the address the connection settled
// on, and console runners still at work when an instrument switch discards
// their tab or the window closes.
#include "connect_results.h"
#include "console_fixture.h"
#include "command/coil_section.h"
#include "command/command_tab.h"
#include "command/holding_section.h"
#include "command/input_section.h"
#include "command/single_section.h"
#include "widgets/spin_box_with_arrows.h"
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
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QDoubleSpinBox>
#include <QTabBar>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace qwt;

namespace {
const char* const SIM_PORT = "SIM-WIN";
constexpr int T = 15000;

bool logged(MainWindow& w, const QString& s) { return w.tab_log->text().contains(s); }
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

    // An operator's walk through the console in both languages: sub-tabs,
    // a read, fields clicked, the Settings menu opened, the other main tabs
    // and back; nothing typed. The stored bus-address field (7) differs
    // from the device's address and the serial number's password was
    // accepted: a single write would move or renumber the device.
    void walking_the_console_writes_nothing() {
        QSettings(QStringLiteral("Qingwt"), QStringLiteral("Transmittance_Network"))
            .setValue(QStringLiteral("probe_addr_0"), 5);
        QSettings(QStringLiteral("QWT"), QStringLiteral("Transmittance"))
            .setValue(QStringLiteral("single_0x0015"), 7);
        MainWindow w;
        QVERIFY(show_active(w));
        QVERIFY(connect_window(w));
        QTabBar* main_tabs = w._tabs->tabBar();
        auto click_main_tab = [&](int i) {
            QTest::mouseClick(main_tabs, Qt::LeftButton, {}, main_tabs->tabRect(i).center());
        };
        click_main_tab(1);
        QTRY_VERIFY_WITH_TIMEOUT(w._tab_command && w._tab_command->isVisible(), T);
        CommandTab* cmd = w._tab_command;
        cmd->_serial_authed = true;
        QTRY_VERIFY_WITH_TIMEOUT(cmd->_runners.isEmpty(), T);
        ModalAnswerer dialogs;
        const auto writes = bus_->write_requests();
        // Closes the Settings menu once it is open.
        auto close_menu_when_open = [] {
            auto* timer = new QTimer();
            timer->setInterval(10);
            QObject::connect(timer, &QTimer::timeout, [timer] {
                if (QWidget* popup = QApplication::activePopupWidget()) {
                    timer->stop();
                    timer->deleteLater();
                    popup->close();
                }
            });
            timer->start();
        };
        for (const char* lang : {"zh", "en"}) {
            if (QLatin1String(lang) == QLatin1String("en")) w.act_en->trigger();
            click_subtab(*cmd, 0);
            QTest::mouseClick(cmd->inputs->input_read_buttons[4], Qt::LeftButton);
            for (int page : {2, 3, 1, 3}) {
                click_subtab(*cmd, page);
                QVERIFY(!focus_on_page_widget(*cmd));
            }
            click_into(cmd->holdings->hold_inputs[35]->double_spin());
            QTRY_VERIFY_WITH_TIMEOUT(focus_on_page_widget(*cmd), T);
            close_menu_when_open();
            QTest::mouseClick(w.btn_settings, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), T);
            // The offscreen platform leaves the closed menu the active window.
            QVERIFY(show_active(w));
            // Away to the real-time tab and back: the field does not get the
            // focus back.
            click_main_tab(0);
            click_main_tab(1);
            QTRY_VERIFY_WITH_TIMEOUT(!focus_on_page_widget(*cmd), T);
            click_subtab(*cmd, 2);
            click_into(cmd->singles->single_widgets[21].spin->int_spin());
            click_main_tab(2);
            click_main_tab(1);
            QTRY_VERIFY_WITH_TIMEOUT(!focus_on_page_widget(*cmd), T);
            click_subtab(*cmd, 1);
            QCOMPARE(bus_->write_requests(), writes);
        }
        // Every page shown read the device twice; all of it has to come back.
        QTRY_VERIFY_WITH_TIMEOUT(cmd->_runners.isEmpty(), 4 * T);
        QCOMPARE(bus_->write_requests(), writes);
        QVERIFY(!logged(w, QStringLiteral("▶ 写入")));
        QVERIFY(bus_->probe(5) && !bus_->probe(7));
        QCOMPARE(cmd->holdings->hold_inputs[35]->double_spin()->value(), 26080001.0);
        QCOMPARE(dialogs.seen, QStringList());
        w.tab_network()->do_disconnect();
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
                const QString text = w.tab_log->text();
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
