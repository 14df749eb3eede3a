// Real-time tab, acquisition side, against the in-process simulated bus:
// connection and its failures, idle refresh, sampling in both modes, batch
// statistics, alarms with the tone, uniformity, the live snapshot, settings,
// and the console's address and baud changes.
#include "sim_tab_fixture.h"
#include "acquisition/net_poll_thread.h"
#include "core/lang.h"
#include "core/network_settings.h"
#include "core/profile.h"
#include "core/window_services.h"
#include "modbus/modbus_client.h"
#include "realtime/network_tab.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"
#include "records/live_snapshot.h"
#include "records/snapshot_writer.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"
#include "widgets/tab_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>

using namespace qwt;
using namespace qwt::sim;
using O = std::optional<double>;

namespace {
// The name under which make_bus registers the simulated bus. It also appears in the expected log
// lines and in the stored last_port.
const char* const SIM_PORT = "SIM-ACQ";

using Services = FakeWindowServices;

// A device that exists but that this user may not open.
struct DeniedPort : SerialPort {
    // Opening always fails with EACCES and a system-style message, so connecting reaches the tab's
    // permission-denied path.
    void open(const std::string& name, int, int, char, int, double) override {
        throw_open_error(name, EACCES, "could not open " + name + ": Permission denied");
    }
    void close() override {}
    // The port never reports itself open, and every remaining override does nothing or returns
    // zero or empty.
    bool is_open() const override { return false; }
    int baudrate() const override { return 0; }
    double timeout() const override { return 0; }
    void set_timeout(double) override {}
    void write(const Bytes&) override {}
    void flush() override {}
    Bytes read(std::size_t) override { return {}; }
    std::size_t in_waiting() override { return 0; }
    std::size_t out_waiting() override { return 0; }
    void reset_input_buffer() override {}
    void reset_output_buffer() override {}
};
}  // namespace

// init gives each slot a fresh services fake, a zero tone count and no snapshot file left over
// from the slot before.
class TestNetworkTabAcq : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // The fake supplies the client, the slave address, the log lines and the toasts that the
    // checks read back.
    Services svc_;
    // The bus is replaced by each make_bus. Tests reach individual probes through it to add or
    // clear faults, or to change the baud rate.
    std::shared_ptr<SimBus> bus_;
    // Counts calls to the tab's tone player, so alarms are checked without any sound.
    int tones_ = 0;

    std::unique_ptr<NetworkTab> make_tab(const QVector<int>& addrs = {1}) {
        auto tab = make_network_tab(&svc_, addrs);
        // The tab's tone player is swapped for the counter before any alarm can fire.
        tab->_tone_player = [this] { ++tones_; };
        return tab;
    }
    // The default of 57600 is the rate named in the first log line that connection() expects.
    void make_bus(const std::vector<std::pair<int, double>>& probes, int baud = 57600) {
        bus_ = std::make_shared<SimBus>(baud);
        for (const auto& [a, v] : probes)
            bus_->add_probe(ProbeKind::Transmittance, a)->set_value(ValueScript::constant(v));
        // Registering under SIM_PORT is what lets connect_tab open this bus by name.
        register_sim_bus(SIM_PORT, bus_);
    }
    bool connect_tab(NetworkTab& tab) { return qwt::connect_tab(tab, SIM_PORT); }
    static QByteArray snapshot() {
        QFile f(LIVE_SNAPSHOT_PATH());
        // A missing or unreadable snapshot comes back as an empty array, not an error.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    // SIM_PORT is listed for the test directory so the tab offers it among its ports.
    void initTestCase() { use_test_dir(dir_.path(), {SIM_PORT}); }
    void init() {
        fresh_case(svc_);
        tones_ = 0;
        // Snapshot contents are compared byte for byte later, so a file from an earlier slot must
        // not remain.
        QFile::remove(LIVE_SNAPSHOT_PATH());
    }

    // ---- connection ----

    void connection_data() {
        QTest::addColumn<QVector<int>>("cells");     // stored probe addresses
        QTest::addColumn<QVector<int>>("on_bus");    // probes that answer
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("slave");              // communication address after
        QTest::addColumn<QString>("line");           // a log line that must appear
        QTest::newRow("first probe answers") << QVector<int>{1} << QVector<int>{1} << true << 1
                                             << "✔ 已连接 (地址 1)";
        // Address 0 is skipped and 7 does not answer, so the probe at 3 answers and becomes the
        // communication address.
        QTest::newRow("second configured probe answers")
            << QVector<int>{0, 7, 3} << QVector<int>{3} << true << 3 << "✔ 获取到下位机实际地址：3";
        // No configured address answers, so the communication address stays at 1 and the
        // connection fails.
        QTest::newRow("no probe answers") << QVector<int>{1, 2} << QVector<int>{9} << false << 1
                                          << "通讯失败：所有探头地址均无响应";
        // A lone 0 means nothing is configured: the attempt fails with the same "no response"
        // line.
        QTest::newRow("no probe configured") << QVector<int>{0} << QVector<int>{1} << false << 1
                                             << "通讯失败：所有探头地址均无响应";
        // 255 reaches the probe at 9, and the tab adopts 9 as the device's actual address.
        QTest::newRow("group address learns the device address")
            << QVector<int>{255} << QVector<int>{9} << true << 9 << "✔ 获取到下位机实际地址：9";
    }
    void connection() {
        QFETCH(QVector<int>, cells);
        QFETCH(QVector<int>, on_bus);
        QFETCH(bool, ok);
        QFETCH(int, slave);
        QFETCH(QString, line);
        std::vector<std::pair<int, double>> probes;
        for (int a : on_bus) probes.emplace_back(a, 50.0);
        make_bus(probes);
        auto tab = make_tab(cells);
        // 255 cannot be typed into a cell; it only arrives as a stored address.
        if (cells.first() == 255) tab->cells[0]->addr = 255;
        // Counts emissions of connected, which must happen only on success.
        QSignalSpy up(tab.get(), &NetworkTab::connected);
        QCOMPARE(connect_tab(*tab), ok);
        QVERIFY2(svc_.logged(line), qPrintable(svc_.lines().join('\n')));
        QCOMPARE(svc_.slave_addr(), slave);
        QCOMPARE(svc_.client().is_open(), ok);
        QCOMPARE(up.size(), ok ? 1 : 0);
        // The button is usable again after the attempt, whichever way it went.
        QVERIFY(tab->btn_conn->isEnabled());
        QCOMPARE(tab->btn_conn->text(), ok ? QStringLiteral("断开设备") : QStringLiteral("连接设备"));
        // The port box is locked only while a connection is open.
        QCOMPARE(tab->cb_port->isEnabled(), !ok);
        QCOMPARE(svc_.toasts.contains(QStringLiteral("设备未连接")), !ok);
        // last_port is stored only after a successful connection and stays empty after a failure.
        QSettings net(QStringLiteral("Qingwt"), QStringLiteral("Transmittance_Network"));
        QCOMPARE(net.value(QStringLiteral("last_port")).toString(),
                 ok ? QString::fromLatin1(SIM_PORT) : QString());
        // The first log line always names the port and the baud rate being tried.
        QVERIFY(svc_.lines().first().contains(QStringLiteral("正在连接 SIM-ACQ @ 57600")));
    }

    void connection_failures_without_a_line() {
        make_bus({{1, 50.0}});
        auto tab = make_tab();
        // The adapter is unplugged: opening fails with the port's own text.
        bus_->set_present(false);
        QVERIFY(!connect_tab(*tab));
        QCOMPARE(svc_.logged_starting(QStringLiteral("通讯失败：")), 1);
        QVERIFY(!svc_.client().is_open());
        // No port at all: nothing is opened, the status says why.
        tab->cb_port->clear();
        // The only entry left is the placeholder shown when no serial port exists.
        tab->cb_port->addItem(QStringLiteral("（未检测到串口）"));
        // Attempts are counted before do_connect, so the check below can show that no new attempt
        // was started.
        const int attempts = svc_.lines().filter(QStringLiteral("正在连接")).size();
        tab->do_connect();
        QVERIFY(svc_.logged(QStringLiteral("未检测到可用串口")));
        QCOMPARE(tab->lbl_port_status->text(), QStringLiteral("● 未检测到串口"));
        QVERIFY(tab->lbl_port_status->styleSheet().contains(QStringLiteral("#ed4014")));
        // The second "设备未连接" toast comes from the missing port; the first came from the failed
        // open above.
        QCOMPARE(svc_.toasts.count(QStringLiteral("设备未连接")), 2);
        // No attempt was started: the button stays usable and nothing was tried.
        QVERIFY(!tab->_connecting);
        QVERIFY(tab->btn_conn->isEnabled());
        QCOMPARE(svc_.lines().filter(QStringLiteral("正在连接")).size(), attempts);
    }

    // A port the user may not open: the log keeps the system's words, and
    // the operator is told, in the program's language, how to get the right.
    void connection_refused_for_permission_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("says");
        QTest::newRow("Chinese") << "zh" << "无权打开串口" << "没有打开串口 DENIED 的权限。";
        QTest::newRow("English") << "en" << "No permission for the serial port"
                                 << "No permission to open the serial port DENIED.";
    }
    void connection_refused_for_permission() {
        QFETCH(QString, lang);
        QFETCH(QString, title);
        QFETCH(QString, says);
        // Opening "DENIED" now yields a DeniedPort, and the extra entry makes it selectable.
        register_virtual_port("DENIED", [](const std::string&) { return std::make_unique<DeniedPort>(); });
        add_extra_port(QStringLiteral("DENIED"));
        // The guard undoes the registration and the language, so later slots see only SIM_PORT and
        // Chinese texts.
        const auto restore = qScopeGuard([] {
            unregister_virtual_port("DENIED");
            clear_extra_ports();
            add_extra_port(QString::fromLatin1(SIM_PORT));
            set_lang(QStringLiteral("zh"));
        });
        set_lang(lang);
        auto tab = make_tab();
        QStringList boxes;
        // The error box is replaced by a recorder of "title|text", so no modal dialog blocks the
        // test.
        tab->_error_box = [&](const QString& t, const QString& text) { boxes << t + "|" + text; };
        QVERIFY(!qwt::connect_tab(*tab, "DENIED"));
        QCOMPARE(boxes.size(), 1);
        // The box opens with the title and the sentence in the chosen language.
        QVERIFY2(boxes[0].startsWith(title + "|" + says), qPrintable(boxes[0]));
        // The group command sits on a line of its own in either language.
        QVERIFY2(boxes[0].contains(QStringLiteral("\nsudo usermod -aG dialout $USER\n")), qPrintable(boxes[0]));
        // The log keeps the system's own message untouched, and then adds the Chinese advice line.
        QVERIFY(svc_.logged(QStringLiteral("通讯失败：could not open DENIED: Permission denied")));
        QVERIFY(svc_.logged(QStringLiteral("无权打开串口 DENIED：请把当前用户加入 dialout 组"
                                           "（sudo usermod -aG dialout $USER），然后注销并重新登录")));
        // The box says it all; no toast on top of it.
        QVERIFY(svc_.toasts.isEmpty());
        QVERIFY(!svc_.client().is_open());
    }

    // A port given for this run only (the demo bus) is preselected but never
    // replaces the operator's stored port.
    void run_port_is_preselected_but_not_stored() {
        make_bus({{1, 50.0}});
        add_extra_port(QStringLiteral("/dev/ttyUSB7"));
        const auto restore = qScopeGuard([] {
            set_run_port(QString());
            clear_extra_ports();
            add_extra_port(QString::fromLatin1(SIM_PORT));
        });
        network_scope(ACTIVE()).setValue(QStringLiteral("last_port"), QStringLiteral("/dev/ttyUSB7"));
        // The run port is set after the stored one, so both are present when the tab picks its
        // port.
        set_run_port(QString::fromLatin1(SIM_PORT));
        auto tab = make_tab();
        tab->refresh_ports();
        // The run port wins over the stored /dev/ttyUSB7.
        QCOMPARE(tab->cb_port->currentText(), QString::fromLatin1(SIM_PORT));
        QVERIFY(connect_tab(*tab));
        // A successful connection through the run port leaves the stored port as it was.
        QCOMPARE(network_scope(ACTIVE()).value(QStringLiteral("last_port")).toString(),
                 QStringLiteral("/dev/ttyUSB7"));
        // Without a run port the stored one is chosen again.
        set_run_port(QString());
        tab->do_disconnect();
        tab->refresh_ports();
        QCOMPARE(tab->cb_port->currentText(), QStringLiteral("/dev/ttyUSB7"));
    }

    void second_press_ignored_while_connecting() {
        make_bus({{1, 50.0}});
        auto tab = make_tab();
        tab->refresh_ports();
        tab->cb_port->setCurrentText(QString::fromLatin1(SIM_PORT));
        ConnectResults results(tab.get());
        // The attempt runs in the background, so the second toggle arrives while it is still
        // going.
        tab->toggle_connection();
        tab->toggle_connection();  // ignored: no second attempt is started
        // Exactly one "正在连接" line proves the second press started nothing.
        QCOMPARE(svc_.lines().filter(QStringLiteral("正在连接")).size(), 1);
        QVERIFY(results.wait_for(1));
        QVERIFY(results.oks.first());
        QCOMPARE(svc_.logged_starting(QStringLiteral("✔ 已连接")), 1);
    }

    // ---- idle refresh and sampling ----

    void idle_refresh_shows_without_recording() {
        make_bus({{1, 42.5}});
        auto tab = make_tab();
        QVERIFY(connect_tab(*tab));
        // Only the idle refresh is running here, and it fills last_value.
        QTRY_VERIFY_WITH_TIMEOUT(tab->cells[0]->last_value.has_value(), 5000);
        QCOMPARE(*tab->cells[0]->last_value, 42.5);
        // Idle readings add no record, no count and no statistics.
        QVERIFY(tab->cells[0]->records.empty());
        QCOMPARE(tab->count, 0);
        QCOMPARE(tab->lbl_count->text(), QStringLiteral("--"));
        QVERIFY(tab->lbl_value->text().contains(QStringLiteral("42.5")));
        // The snapshot writer must finish within 10 s before the file is read.
        QVERIFY(tab->_snapshots().flush(10000));
        const QByteArray snap = snapshot();
        // Idle batches leave every statistic null in the snapshot.
        QVERIFY2(snap.contains("\"max\": null, \"min\": null, \"avg\": null, \"uniformity\": null"), snap);
        QVERIFY(snap.contains("{\"addr\": 1, \"value\": 42.5, \"alert\": 0}"));
        tab->do_disconnect();
        QVERIFY(!svc_.client().is_open());
        QVERIFY(svc_.logged(QStringLiteral("已断开连接")));
    }

    // The adapter is pulled out: whatever runs stops, the port is closed,
    // the tab shows the disconnected state, and one line names the cause.
    void vanishing_port_shows_disconnected_data() {
        QTest::addColumn<bool>("sampling");
        QTest::addColumn<bool>("group");
        QTest::newRow("idle refresh") << false << false;
        QTest::newRow("sampling one at a time") << true << false;
        QTest::newRow("sampling by group read") << true << true;
    }
    void vanishing_port_shows_disconnected() {
        QFETCH(bool, sampling);
        QFETCH(bool, group);
        make_bus({{1, 91.0}, {2, 93.0}}, 115200);
        // broadcast selects the group-read mode for sampling.
        svc_.broadcast = group;
        auto tab = make_tab({1, 2});
        // 115200 is chosen on the tab to match the bus created at that rate.
        tab->cb_baud->setCurrentIndex(tab->cb_baud->findData(115200));
        QVERIFY(connect_tab(*tab));
        QSignalSpy down(tab.get(), &NetworkTab::disconnected);
        if (sampling) {
            tab->chk_auto->setChecked(true);
            // A 30 ms interval lets several batches arrive within the waits below.
            tab->_set_interval_ms(30);
            tab->toggle();
            QVERIFY(tab->_is_acquiring());
            QTRY_VERIFY_WITH_TIMEOUT(tab->count >= 2, 20000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(tab->cells[0]->last_value.has_value(), 10000);
        }
        // Probe 1 makes the port vanish, standing for an unplugged adapter.
        bus_->probe(1)->add_fault(Fault::vanish(0));
        QTRY_VERIFY_WITH_TIMEOUT(!svc_.client().is_open(), 20000);
        // disconnected is emitted exactly once, even when the sampling thread and the tab both
        // notice the loss.
        QCOMPARE(down.size(), 1);
        QVERIFY(!tab->_is_acquiring());
        // After the loss no idle refresh is restarted.
        QVERIFY(!tab->_idle_thread);
        QCOMPARE(tab->btn_conn->text(), QStringLiteral("连接设备"));
        QVERIFY(tab->cb_port->isEnabled());
        QVERIFY(tab->lbl_status->text() != QStringLiteral("采集中…"));
        QCOMPARE(tab->btn_start->text(), QStringLiteral("采  集"));
        // The threads are gone: nothing more can be logged about it.
        const QString cause = QStringLiteral("[组网] 串口连接丢失，已断开：device disconnected: SIM-ACQ");
        // Exactly one line names the loss, and it ends with the port's own message.
        QVERIFY2(svc_.logged_starting(cause) == 1, qPrintable(svc_.lines().join('\n')));
        QCOMPARE(svc_.logged_starting(QStringLiteral("[组网] 广播读取失败")), 0);
        QCOMPARE(svc_.logged_starting(QStringLiteral("[组网] 读探头地址")), 0);
        // A new connection works as ever.
        bus_->probe(1)->clear_faults();
        QVERIFY(connect_tab(*tab));
        // After reconnecting, the idle refresh starts again.
        QTRY_VERIFY_WITH_TIMEOUT(tab->_idle_thread, 5000);
    }

    void sampling_data() {
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("silent_line");
        // One at a time, the silent probe 5 gives one failure line per run of failures. In group
        // read it is left out after three silent cycles.
        QTest::newRow("one at a time") << false << "[组网] 读探头地址 5 失败：";
        QTest::newRow("group read") << true << "[组网] 探头地址 5 连续 3 次无应答，已忽略";
    }
    void sampling() {
        QFETCH(bool, group);
        QFETCH(QString, silent_line);
        make_bus({{1, 91.0}, {2, 93.0}, {5, 95.0}}, 115200);
        bus_->probe(5)->add_fault(Fault::silent());
        svc_.broadcast = group;
        auto tab = make_tab({1, 2, 5});
        tab->cb_baud->setCurrentIndex(tab->cb_baud->findData(115200));
        QVERIFY(connect_tab(*tab));
        tab->chk_auto->setChecked(true);
        tab->_set_interval_ms(30);
        tab->toggle();
        QVERIFY(tab->_is_acquiring());
        // The start line lists the number of probes and their addresses.
        QVERIFY(svc_.logged(QStringLiteral("[组网] 启动自动保存（共 3 个探头，地址: [1, 2, 5]）")));
        QCOMPARE(tab->btn_start->text(), QStringLiteral("停  止"));
        QVERIFY(!tab->sp_interval->isEnabled());
        // With three probes at 115200 the client's silence is 15 ms. A single probe at 57600 gives
        // 3 ms in another slot.
        QCOMPARE(svc_.client().silence_ms.load(), 15.0);
        QTRY_VERIFY_WITH_TIMEOUT(tab->count >= 8, 20000);
        tab->toggle();
        QVERIFY(!tab->_is_acquiring());
        QCOMPARE(tab->btn_start->text(), QStringLiteral("采  集"));
        QVERIFY(svc_.logged(QStringLiteral("[组网] 停止自动保存")));
        QCOMPARE(svc_.logged_starting(silent_line), 1);
        QVERIFY(tab->cells[0]->records.size() >= 8);
        // Probe 1 reads a constant 91.0, so its last record holds exactly that.
        QCOMPARE(tab->cells[0]->records.back().value, 91.0);
        // The silent probe never answers, so its cell records nothing.
        QVERIFY(tab->cells[2]->records.empty());
        // Only probes 1 and 2 answer, and their mean is (91 + 93) / 2 = 92.000.
        QCOMPARE(tab->lbl_avg->text(), QStringLiteral("92.000"));
        // The idle refresh takes over again while connected.
        QVERIFY(tab->_idle_thread);
    }

    // A cell added to the grid while a poll thread runs, and given an address
    // there, is read from then on (the idle refresh and the sampling alike).
    void cell_added_while_polling_is_read_data() {
        QTest::addColumn<bool>("sampling");
        QTest::newRow("idle refresh") << false;
        QTest::newRow("sampling") << true;
    }
    void cell_added_while_polling_is_read() {
        QFETCH(bool, sampling);
        make_bus({{1, 50.0}, {6, 66.0}}, 115200);
        auto tab = make_tab({1});
        tab->cb_baud->setCurrentIndex(tab->cb_baud->findData(115200));
        QVERIFY(connect_tab(*tab));
        if (sampling) {
            tab->chk_auto->setChecked(true);
            tab->_set_interval_ms(30);
            tab->start();
        }
        QTRY_VERIFY_WITH_TIMEOUT(tab->cells[0]->last_value.has_value(), 5000);
        const int n = tab->cells.size();
        // One more cell is added to the grid while the thread runs.
        QVERIFY(tab->_ensure_cells(n + 1));
        // The address is entered through the spin box, as an operator would type it.
        tab->cells[n]->sp_addr->setValue(6);
        QTRY_VERIFY_WITH_TIMEOUT(tab->cells[n]->last_value.has_value(), 5000);
        QCOMPARE(*tab->cells[n]->last_value, 66.0);
        // The idle row started no sampling, so only the sampling row needs stopping.
        if (sampling) tab->stop();
    }

    void single_probe_uses_short_silence_and_manual_save() {
        make_bus({{4, 77.0}}, 57600);
        auto tab = make_tab({4});
        QVERIFY(connect_tab(*tab));
        tab->chk_auto->setChecked(false);
        // With auto unticked, the toggle makes one manual save and starts no thread.
        tab->toggle();  // one manual save, no thread
        QVERIFY(!tab->_is_acquiring());
        QCOMPARE(tab->count, 1);
        QCOMPARE(tab->cells[0]->records.size(), std::size_t(1));
        QVERIFY(svc_.logged(QStringLiteral("[组网] 手动保存完成：1/1 个探头成功")));
        QCOMPARE(tab->lbl_status->text(), QStringLiteral("已保存"));
        tab->chk_auto->setChecked(true);
        tab->start();
        // A single probe at 57600 sets the client's silence to 3 ms.
        QCOMPARE(svc_.client().silence_ms.load(), 3.0);
        tab->stop();
    }

    void refusals() {
        auto tab = make_tab({0});
        // Not connected: start refuses with only the toast.
        tab->start();  // not connected
        QCOMPARE(svc_.toasts, QStringList{QStringLiteral("设备未连接")});
        make_bus({{1, 50.0}});
        // Address 0 is the only one configured, so connecting fails.
        QVERIFY(!connect_tab(*tab));  // nothing configured
        tab->cells[0]->addr = 0;
        // The client is opened directly, bypassing the tab's connect, so that start reaches its
        // own check for a missing address.
        svc_.client().connect(SIM_PORT, 57600);
        tab->start();
        QVERIFY(svc_.logged(QStringLiteral("[组网] 未填写任何探头地址，请先在子窗口左上角填入地址")));
        QVERIFY(!tab->_is_acquiring());
    }

    // ---- batches ----

    void batch_statistics() {
        auto tab = make_tab({1, 2, 3});
        // Probe 3's empty value counts one failure. all_values keeps only the 10 and the 20.
        tab->_on_batch({1, 2, 3}, {O(10), O(20), O()}, 1000.0, true);
        QCOMPARE(tab->count, 1);
        QCOMPARE(tab->all_values, (QVector<double>{10, 20}));
        QCOMPARE(tab->cells[2]->_fail_count, 1);
        // Once labels are shown, they range over batch means: the first batch's mean is 15 and the
        // second's is 30. That gives max 30, min 15 and average 22.5.
        tab->_on_batch({1, 2, 3}, {O(30), O(30), O(30)}, 1001.0, true);
        QCOMPARE(tab->lbl_max->text(), QStringLiteral("30.000"));
        QCOMPARE(tab->lbl_min->text(), QStringLiteral("15.000"));
        QCOMPARE(tab->lbl_avg->text(), QStringLiteral("22.500"));
        QCOMPARE(tab->lbl_count->text(), QStringLiteral("2"));
        // The all-probes panel shows the batch's own figures.
        tab->_toggle_horiz();
        tab->_on_batch({1, 2, 3}, {O(10), O(40), O()}, 1002.0, true);
        QCOMPARE(tab->lbl_max->text(), QStringLiteral("40.000"));
        QCOMPARE(tab->lbl_min->text(), QStringLiteral("10.000"));
        QCOMPARE(tab->lbl_avg->text(), QStringLiteral("25.000"));
        QCOMPARE(tab->count, 3);
        // Idle batches touch neither count, labels nor uniformity.
        const QString unif = tab->lbl_uniform->text();
        // A batch with record false is only displayed.
        tab->_on_batch({1, 2, 3}, {O(50), O(60), O(70)}, 1003.0, false);
        QCOMPARE(tab->count, 3);
        QCOMPARE(tab->lbl_count->text(), QStringLiteral("3"));
        QCOMPARE(tab->lbl_uniform->text(), unif);
        // The big value shows the idle batch's mean, (50 + 60 + 70) / 3 = 60.
        QVERIFY(tab->lbl_value->text().contains(QStringLiteral("60")));
        // Clearing resets the count and blanks the statistic and uniformity labels.
        tab->_clear_all_stats();
        QCOMPARE(tab->count, 0);
        for (QLabel* l : {static_cast<QLabel*>(tab->lbl_max), static_cast<QLabel*>(tab->lbl_uniform),
                          static_cast<QLabel*>(tab->lbl_count)})
            QCOMPARE(l->text(), QStringLiteral("--"));
    }

    void five_empty_batches_blank_the_average() {
        auto tab = make_tab({1, 2});
        tab->_on_batch({1, 2}, {O(50), O(60)}, 1.0, true);
        const QString shown = tab->lbl_value->text();
        // Four empty batches in a row still show the last mean.
        for (int i = 0; i < 4; ++i) tab->_on_batch({1, 2}, {O(), O()}, 2.0 + i, true);
        QCOMPARE(tab->lbl_value->text(), shown);
        // The fifth empty batch blanks the value and greys it.
        tab->_on_batch({1, 2}, {O(), O()}, 7.0, true);
        QCOMPARE(tab->lbl_value->text(), QStringLiteral("   --  "));
        QVERIFY(tab->lbl_value->styleSheet().contains(QStringLiteral("#bbb")));
        // Empty batches add nothing to the count.
        QCOMPARE(tab->count, 1);
    }

    void snapshot_bytes() {
        auto tab = make_tab({1, 2, 3});
        // The snapshot written for this batch carries the statistics of the batches before it, and
        // there are none yet.
        tab->_on_batch({1, 2, 3}, {O(90), O(95), O(100)}, 1700000000.25, true);
        // Before the first batch is counted: no statistics yet.
        QVERIFY(tab->_snapshots().flush(10000));
        QCOMPARE(snapshot(), "{\"timestamp\": 1700000000.25, \"datetime\": \"" +
                                 fmt_datetime_ms(1700000000.25).toUtf8() +
                                 "\", \"max\": null, \"min\": null, \"avg\": null, \"uniformity\": null, "
                                 "\"alarm_count\": 0, \"probes\": [{\"addr\": 1, \"value\": 90.0, \"alert\": 0}, "
                                 "{\"addr\": 2, \"value\": 95.0, \"alert\": 0}, "
                                 "{\"addr\": 3, \"value\": 100.0, \"alert\": 0}]}");
        // The high limit of 92.5 leaves 91.5 at alert 0. It puts 93.25 at alert 2, giving an alarm
        // count of 1.
        tab->sp_alert_high->setValue(92.5);
        tab->_on_batch({1, 2}, {O(91.5), O(93.25)}, 1700000001.5, true);
        // The statistics and uniformity of the batches before; probe 3 keeps
        // its last value while it has failed fewer than five times.
        QVERIFY(tab->_snapshots().flush(10000));
        // The statistics are those of the first batch: mean 95. Its population standard deviation
        // of about 4.082 over 95 gives a uniformity of 4.297.
        QCOMPARE(snapshot(), "{\"timestamp\": 1700000001.5, \"datetime\": \"" +
                                 fmt_datetime_ms(1700000001.5).toUtf8() +
                                 "\", \"max\": 95.0, \"min\": 95.0, \"avg\": 95.0, \"uniformity\": 4.297, "
                                 "\"alarm_count\": 1, \"probes\": [{\"addr\": 1, \"value\": 91.5, \"alert\": 0}, "
                                 "{\"addr\": 2, \"value\": 93.25, \"alert\": 2}, "
                                 "{\"addr\": 3, \"value\": 100.0, \"alert\": 0}]}");
        // No temporary file is left beside the snapshot once the writer has flushed.
        QVERIFY(!QFile::exists(LIVE_SNAPSHOT_PATH() + ".tmp"));
        tab->_on_batch({1, 2}, {O(91.5), O(93.25)}, 1700000002.5, false);
        QVERIFY(tab->_snapshots().flush(10000));
        // An idle batch writes its snapshot with null statistics again.
        QVERIFY(snapshot().contains("\"max\": null, \"min\": null, \"avg\": null, \"uniformity\": null"));
    }

    // A snapshot that cannot be replaced (here a folder stands in its way)
    // is logged once, not at every batch, and once more when it works again.
    void snapshot_failure_logged_once() {
        auto tab = make_tab({1});
        // A directory at the snapshot's path makes every write fail.
        QVERIFY(QDir().mkpath(LIVE_SNAPSHOT_PATH()));
        for (int i = 0; i < 4; ++i) {
            tab->_on_batch({1}, {O(90 + i)}, 1700000000.0 + i, true);
            QVERIFY(tab->_snapshots().flush(10000));
        }
        const QString failed = QStringLiteral("[组网] 写入 ") + QDir::toNativeSeparators(LIVE_SNAPSHOT_PATH());
        // The log line may arrive after the flush, hence the retrying compare. Four failing
        // batches still log it only once.
        QTRY_COMPARE_WITH_TIMEOUT(svc_.logged_starting(failed), 1, 10000);
        // Removing the directory lets the next write succeed and log the recovery.
        QVERIFY(QDir().rmdir(LIVE_SNAPSHOT_PATH()));
        tab->_on_batch({1}, {O(95)}, 1700000010.0, true);
        QVERIFY(tab->_snapshots().flush(10000));
        QTRY_COMPARE_WITH_TIMEOUT(svc_.logged_starting(QStringLiteral("[组网] 已恢复写入 ")), 1, 10000);
        QCOMPARE(svc_.logged_starting(failed), 1);
        QVERIFY(snapshot().contains("\"value\": 95.0"));
    }

    // A NaN or infinite value handed over in a batch is a failed reading of
    // that probe: no value shown or recorded, statistics untouched, null in
    // the snapshot, which stays valid JSON.
    void non_finite_values_are_failed_readings() {
        auto tab = make_tab({1, 2});
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        tab->_on_batch({1, 2}, {O(40), O(60)}, 1700000000.0, true);
        for (int i = 0; i < 5; ++i)
            tab->_on_batch({1, 2}, {O(nan), O(i % 2 ? inf : -inf)}, 1700000001.0 + i, true);
        QCOMPARE(tab->count, 1);
        // The maximum still reflects only the first batch, whose mean is (40 + 60) / 2 = 50.
        QCOMPARE(tab->lbl_max->text(), QStringLiteral("50.000"));
        QVERIFY(!tab->cells[0]->last_value && !tab->cells[1]->last_value);
        for (ProbeCell* c : {tab->cells[0], tab->cells[1]}) {
            QCOMPARE(c->_fail_count, 5);
            QCOMPARE(c->lbl_value->text(), QStringLiteral("--"));
        }
        // Five failed batches blank the big value, just as five empty ones do.
        QCOMPARE(tab->lbl_value->text(), QStringLiteral("   --  "));
        QVERIFY(tab->_snapshots().flush(10000));
        const QByteArray json = snapshot();
        QJsonParseError err;
        QJsonDocument::fromJson(json, &err);
        QCOMPARE(err.error, QJsonParseError::NoError);
        QVERIFY(json.contains("{\"addr\": 1, \"value\": null, \"alert\": 0}"));
        // Good values afterwards count as usual; the mean never became NaN.
        tab->_on_batch({1, 2}, {O(nan), O(70)}, 1700000010.0, true);
        QCOMPARE(tab->count, 2);
        QCOMPARE(tab->lbl_max->text(), QStringLiteral("70.000"));
        QCOMPARE(tab->lbl_avg->text(), QStringLiteral("60.000"));
        // Nothing NaN reached a cell's records either.
        for (ProbeCell* c : {tab->cells[0], tab->cells[1]})
            for (const ProbeRecord& r : c->records) QVERIFY(std::isfinite(r.value));
        // A direct hand-over to a cell is refused the same way.
        tab->cells[1]->set_value(nan, 1700000011.0, 0, true);
        QCOMPARE(tab->cells[1]->_fail_count, 1);
        QCOMPARE(*tab->cells[1]->last_value, 70.0);
    }

    // ---- alarms ----

    void alarms_and_tone() {
        make_bus({{1, 50.0}});
        auto tab = make_tab({1, 2});
        tab->sp_alert_high->setValue(90.0);
        tab->sp_alert_low->setValue(20.0);
        // Disconnected: the alarm counts and marks, but no tone.
        tab->_on_batch({1, 2}, {O(95), O(50)}, 1.0, true);
        QCOMPARE(tab->cells[0]->last_alert, 2);
        QCOMPARE(tab->alert_count, 1);
        QCOMPARE(tab->lbl_alert_count->text(), QStringLiteral("1"));
        QVERIFY(tab->sp_alert_high->styleSheet().contains(QStringLiteral("#ed4014")));
        QVERIFY(!tab->sp_alert_low->styleSheet().contains(QStringLiteral("#ed4014")));
        QVERIFY(tab->_beep_timer->isActive());
        // While disconnected, the beep timer runs but its tick plays no tone.
        tab->_on_beep_tick();
        QCOMPARE(tones_, 0);
        // Clearing both alert channels stops the timer.
        tab->_update_alert(0, 0);
        QVERIFY(!tab->_beep_timer->isActive());

        QVERIFY(connect_tab(*tab));
        // With the idle thread stopped, only the batches given here reach the tab.
        tab->_stop_idle_thread();
        tab->_on_batch({1, 2}, {O(10), O(50)}, 2.0, true);  // below: code 1, average 30 normal
        QCOMPARE(tab->cells[0]->last_alert, 1);
        // The first alarming batch while connected sounds a tone at once.
        QCOMPARE(tones_, 1);
        tab->_on_batch({1, 2}, {O(10), O(50)}, 3.0, true);
        // A repeated alarm sounds no new tone of its own, but every alarming batch raises the
        // alarm count.
        QCOMPARE(tones_, 1);  // further batches count; the timer sounds
        QCOMPARE(tab->alert_count, 3);
        // The timer's tick is what repeats the tone while the alarm lasts.
        tab->_on_beep_tick();
        QCOMPARE(tones_, 2);
        // Independent sound off: no tone for an independent alarm.
        tab->_toggle_sound(QStringLiteral("indep"));
        QCOMPARE(tab->lbl_sound_indep->text(), QStringLiteral("🔇"));
        tab->_on_beep_tick();
        QCOMPARE(tones_, 2);
        // Unticking the check box clears the cell at once and ends the alarm.
        tab->cb_indep->setChecked(false);
        QCOMPARE(tab->cells[0]->last_alert, 0);
        QVERIFY(!tab->_in_alert);
        QVERIFY(!tab->_beep_timer->isActive());
        // The speaker of an unticked channel does not flip.
        tab->_toggle_sound(QStringLiteral("indep"));
        QCOMPARE(tab->lbl_sound_indep->text(), QStringLiteral("🔇"));
        // The channel stays muted because its box is unticked.
        QVERIFY(!tab->_sound_indep);
        // The average channel: mean 95 is above 90.
        tab->_on_batch({1, 2}, {O(95), O(95)}, 4.0, true);
        // 95 and 95 average 95, which is above the high limit of 90, so the average channel alarms
        // with red text and a tone.
        QVERIFY(tab->_avg_active);
        QVERIFY(tab->lbl_value->styleSheet().contains(QStringLiteral("#ed4014")));
        QCOMPARE(tones_, 3);
        tab->stop();
        // Stopping ends the alarm state.
        QVERIFY(!tab->_in_alert);
    }

    // ---- uniformity ----

    void uniformity_label_and_dialog() {
        auto tab = make_tab({1, 2, 3});
        tab->_on_batch({1, 2, 3}, {O(90), O(95), O(100)}, 1.0, true);
        // The default algorithm is the coefficient of variation: population SD 4.082 / mean 95 ×
        // 100 = 4.297.
        QCOMPARE(tab->lbl_uniform->text(), QStringLiteral("4.297"));
        auto answer = [](const QString& key, bool ok) {
            // The dialog is handled from a zero-delay timer, because _edit_unif_algos blocks in
            // its modal loop until a button is clicked.
            QTimer::singleShot(0, [key, ok] {
                auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                QVERIFY(dlg);
                QCOMPARE(dlg->windowTitle(), QStringLiteral("均匀性算法"));
                dlg->findChild<QRadioButton*>(key)->setChecked(true);
                auto* box = dlg->findChild<QDialogButtonBox*>();
                box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
            });
        };
        answer(QStringLiteral("range"), false);
        // Cancel keeps the previous choice of cv.
        tab->_edit_unif_algos();
        QCOMPARE(tab->_unif_algos, QStringList{QStringLiteral("cv")});
        answer(QStringLiteral("range_pct"), true);
        tab->_edit_unif_algos();
        // range_pct gives (100 − 90) / 95 × 100 = 10.526.
        QCOMPARE(tab->lbl_uniform->text(), QStringLiteral("10.526"));
        QCOMPARE(QSettings(QStringLiteral("QWT"), QStringLiteral("Transmittance"))
                     .value(QStringLiteral("network_unif_algos"))
                     .toString(),
                 QStringLiteral("range_pct"));
        // The stored choice comes back with a new tab.
        auto again = make_tab({1, 2, 3});
        QCOMPARE(again->_unif_algos, QStringList{QStringLiteral("range_pct")});
        tab->_on_batch({1, 2, 3}, {O(95), O(), O()}, 2.0, true);
        // A batch with a single value gives no uniformity, so the label shows "--".
        QCOMPARE(tab->lbl_uniform->text(), QStringLiteral("--"));
    }

    // ---- interval and peak mode ----

    void interval_units_and_peak_minimum() {
        auto tab = make_tab();
        QCOMPARE(tab->_interval_ms_cached(), 100);
        // Switching the unit converts the shown value: 100 ms becomes 0.1 s and back.
        tab->cb_interval_unit->click();
        QCOMPARE(tab->cb_interval_unit->text(), QStringLiteral("s"));
        QCOMPARE(tab->sp_interval->value(), 0.1);
        tab->cb_interval_unit->click();
        QCOMPARE(tab->sp_interval->value(), 100.0);
        // The seconds box can show 0.0; the thread still gets its 30 ms.
        tab->cb_interval_unit->click();
        tab->sp_interval->setValue(0.0);
        // 0 s is raised to the 30 ms minimum.
        QCOMPARE(tab->_interval_ms_cached(), 30);
        tab->cb_interval_unit->click();
        QCOMPARE(tab->sp_interval->value(), 30.0);
        tab->chk_auto->setChecked(true);
        tab->_set_interval_ms(200);
        // Peak mode with auto sampling raises the interval to 1000 ms. Disconnected, the only
        // other effect is the toast.
        tab->cb_peak->setChecked(true);  // disconnected: only the toast
        QCOMPARE(tab->_interval_ms_cached(), 1000);
        QCOMPARE(svc_.toasts, QStringList{QStringLiteral("设备未连接")});
        tab->_set_interval_ms(300);
        // While peak mode is on, 300 ms is still raised to 1000.
        QCOMPARE(tab->_interval_ms_cached(), 1000);
        tab->cb_interval_unit->click();
        QCOMPARE(tab->sp_interval->value(), 1.0);
        tab->chk_auto->setChecked(false);
        tab->_set_interval_ms(300);
        // With auto sampling off the peak minimum no longer applies.
        QCOMPARE(tab->_interval_ms_cached(), 300);
    }

    // ---- settings ----

    void settings_defaults_and_round_trip() {
        {
            auto tab = make_tab();
            QCOMPARE(tab->sp_interval->value(), 100.0);
            QCOMPARE(tab->sp_rows->value(), 1);
            QVERIFY(tab->cb_indep->isChecked() && tab->cb_avg->isChecked());
            QCOMPARE(tab->sp_alert_high->value(), 100.0);
            QCOMPARE(tab->cells[0]->addr, 1);
            tab->sp_rows->setValue(3);
            tab->sp_cols->setValue(2);
            tab->cb_interval_unit->click();
            tab->sp_interval->setValue(2.5);
            tab->sp_alert_low->setValue(12.3);
            tab->cb_avg->setChecked(false);
            tab->_toggle_sound(QStringLiteral("indep"));
            tab->sp_time_axis->setValue(30);
            // The first tab saves explicitly and is destroyed at the end of the block; the next
            // tab loads what it stored.
            tab->_save_settings();
        }
        auto tab = make_tab();
        QCOMPARE(tab->cb_interval_unit->text(), QStringLiteral("s"));
        QCOMPARE(tab->sp_interval->value(), 2.5);
        // 2.5 s is cached as 2500 ms.
        QCOMPARE(tab->_interval_ms_cached(), 2500);
        QCOMPARE(tab->sp_rows->value(), 3);
        QCOMPARE(tab->cols_n, 2);
        QCOMPARE(tab->sp_alert_low->value(), 12.3);
        QVERIFY(!tab->cb_avg->isChecked());
        QVERIFY(!tab->_sound_indep);
        QCOMPARE(tab->lbl_sound_indep->text(), QStringLiteral("🔇"));
        QCOMPARE(tab->lbl_sound_avg->text(), QStringLiteral("🔇"));  // its box is unticked
        QCOMPARE(tab->sp_time_axis->value(), 30);
        // Another instrument keeps its own defaults.
        set_active(QStringLiteral("irradiance"));
        auto irr = make_tab();
        // The irradiance instrument's own default high limit of 10000 is used, not the
        // transmittance values saved above.
        QCOMPARE(irr->sp_alert_high->value(), 10000.0);
        QCOMPARE(irr->sp_interval->value(), 100.0);
        QCOMPARE(irr->sp_rows->value(), 1);
    }

    // ---- console changes ----

    void sync_addr_moves_cells() {
        auto tab = make_tab({1, 2, 1});
        // The cells holding address 1 move to 9 and the cell at 2 stays. The third cell's setting
        // is stored as 9.
        tab->sync_addr(9);
        QCOMPARE(svc_.slave_addr(), 9);
        QCOMPARE(tab->cells[0]->addr, 9);
        QCOMPARE(tab->cells[1]->addr, 2);
        QCOMPARE(tab->cells[2]->addr, 9);
        QCOMPARE(QSettings(QStringLiteral("Qingwt"), QStringLiteral("Transmittance_Network"))
                     .value(QStringLiteral("probe_addr_2"))
                     .toInt(),
                 9);
    }

    void sync_baud_reconnects() {
        make_bus({{1, 50.0}}, 57600);
        auto tab = make_tab();
        QVERIFY(connect_tab(*tab));
        // The device now talks at 115200, so only a reconnect at the new rate can succeed.
        bus_->set_baud(115200);  // the device switched after the console's write
        ConnectResults results(tab.get());
        // Code 5 selects the 115200 option and stores it as last_baud.
        tab->sync_baud(5);
        QCOMPARE(tab->cb_baud->currentData().toInt(), 115200);
        QCOMPARE(QSettings(QStringLiteral("Qingwt"), QStringLiteral("Transmittance_Network"))
                     .value(QStringLiteral("last_baud"))
                     .toInt(),
                 115200);
        // The port is closed at once; the log announces the reconnect after 100 ms.
        QVERIFY(!svc_.client().is_open());
        QCOMPARE(svc_.lines().filter(QStringLiteral("] 波特率已切换，100ms 后重连…")).size(), 1);
        QVERIFY(results.wait_for(1));
        QVERIFY(results.oks.first());
        QCOMPARE(svc_.client().baudrate(), 115200);
        // A code without an option changes nothing but still reconnects.
        tab->sync_baud(42);
        QCOMPARE(tab->cb_baud->currentData().toInt(), 115200);
        QVERIFY(results.wait_for(2));
    }

    // ---- shut-down ----

    void discarding_the_tab_stops_its_threads() {
        make_bus({{1, 50.0}, {2, 51.0}}, 115200);
        auto tab = make_tab({1, 2});
        tab->cb_baud->setCurrentIndex(tab->cb_baud->findData(115200));
        QVERIFY(connect_tab(*tab));
        tab->chk_auto->setChecked(true);
        tab->_set_interval_ms(30);
        tab->start();
        QTRY_VERIFY_WITH_TIMEOUT(tab->count >= 2, 10000);
        // The guarded pointer turns null once the thread object is deleted.
        QPointer<NetPollThread> t = tab->poll_thread;
        tab.reset();
        QVERIFY(!t);  // stopped, waited for and deleted with the tab
        // Once the tab is gone, the port time-out is back to the active profile's response
        // time-out.
        QCOMPARE(*svc_.client().port_timeout(), ACTIVE().resp_timeout);
    }
};

// Unlike the other two test files, this one needs a full application for its widgets and the modal
// dialog.
QTEST_MAIN(TestNetworkTabAcq)
#include "test_network_tab_acq.moc"
