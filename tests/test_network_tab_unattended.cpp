// The real-time tab left alone, against the in-process simulated bus: an
// adapter that drops out and comes back (possibly under another name), and
// continuous recording to disk.
#include "sim_tab_fixture.h"
#include "acquisition/link_health.h"
#include "acquisition/net_poll_thread.h"
#include "acquisition/reconnect_watcher.h"
#include "core/lang.h"
#include "core/profile.h"
#include "modbus/modbus_client.h"
#include "modbus/port_identity.h"
#include "realtime/link_health_dialog.h"
#include "realtime/network_tab.h"
#include "realtime/probe_cell.h"
#include "records/continuous_recorder.h"
#include "records/csv_import.h"
#include "records/live_snapshot.h"
#include "records/snapshot_writer.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"
#include "widgets/tab_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTableWidget>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>

using namespace qwt;
using namespace qwt::sim;

namespace {
const char* const PORT_A = "SIM-USB-A";
const char* const PORT_B = "SIM-USB-B";
const int VID = 0x1a86, PID = 0x7523;
const char* const SERIAL = "RC-0001";
}  // namespace

class TestNetworkTabUnattended : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    FakeWindowServices svc_;
    std::shared_ptr<SimBus> bus_;

    std::unique_ptr<NetworkTab> make_tab(const QVector<int>& addrs) {
        auto tab = make_network_tab(&svc_, addrs);
        tab->_reconnector()->set_interval_ms(20);
        return tab;
    }
    // The adapter is plugged in under `name`.
    void plug(const char* name) {
        register_sim_bus(name, bus_);
        set_virtual_port_identity(name, VID, PID, SERIAL);
    }
    void unplug(const char* name) {
        unregister_virtual_port(name);
        clear_virtual_port_identity(name);
    }
    bool connect_tab(NetworkTab& tab) { return qwt::connect_tab(tab, PORT_A); }
    void start_sampling(NetworkTab& tab) {
        tab.chk_auto->setChecked(true);
        tab._set_interval_ms(30);
        tab.toggle();
    }
    // Pulls the adapter out in the middle of a reply.
    void pull(NetworkTab& tab) {
        bus_->probe(1)->add_fault(Fault::vanish(0));
        QTRY_VERIFY_WITH_TIMEOUT(!svc_.client().is_open(), 20000);
        QVERIFY(!tab._is_acquiring());
        unplug(PORT_A);
        bus_->probe(1)->clear_faults();
    }

private Q_SLOTS:
    void initTestCase() { use_test_dir(dir_.path(), {PORT_A}); }
    void init() {
        fresh_case(svc_);
        bus_ = std::make_shared<SimBus>(115200);
        for (int a : {1, 2}) bus_->add_probe(ProbeKind::Transmittance, a)->set_value(ValueScript::constant(90.0 + a));
        unplug(PORT_B);
        plug(PORT_A);
    }

    // Pulled out while sampling, back under another name: the tab connects
    // there at the same rate and samples on; every batch before and after
    // the gap is recorded once, and the curves break across the gap.
    void replug_under_another_name_resumes_sampling_data() {
        QTest::addColumn<bool>("group");
        QTest::newRow("one at a time") << false;
        QTest::newRow("group read") << true;
    }
    void replug_under_another_name_resumes_sampling() {
        QFETCH(bool, group);
        svc_.broadcast = group;
        auto tab = make_tab({1, 2});
        tab->cb_baud->setCurrentIndex(tab->cb_baud->findData(115200));
        QVERIFY(connect_tab(*tab));
        start_sampling(*tab);
        QVERIFY(tab->_is_acquiring());
        QTRY_VERIFY_WITH_TIMEOUT(tab->count >= 3, 20000);
        // The operator's box no longer shows the rate the adapter ran at.
        pull(*tab);
        const int before = tab->count;
        tab->cb_baud->setCurrentIndex(tab->cb_baud->findData(9600));
        plug(PORT_B);
        QTRY_VERIFY_WITH_TIMEOUT(tab->_is_acquiring(), 20000);
        QCOMPARE(tab->cb_port->currentText(), QString::fromLatin1(PORT_B));
        QCOMPARE(svc_.client().baudrate(), 115200);
        QTRY_VERIFY_WITH_TIMEOUT(tab->count >= before + 3, 20000);
        tab->stop();

        QCOMPARE(svc_.logged_starting(QStringLiteral("[组网] 启动自动保存")), 2);
        QCOMPARE(svc_.logged_starting(QStringLiteral("通讯失败")), 0);
        bool lost = false, back = false;
        for (const QString& l : svc_.lines()) {
            lost = lost || (l.startsWith("[组网] ") && l.contains("通讯线路中断"));
            back = back || (l.contains("适配器已重新接入 SIM-USB-B") && l.contains("通讯恢复"));
        }
        QVERIFY2(lost && back, qPrintable(svc_.lines().join('\n')));
        for (ProbeCell* c : tab->cells) {
            if (c->addr == 0) continue;
            // Every probe answered every batch: one record each, in order.
            QCOMPARE(int(c->records.size()), tab->count);
            for (std::size_t i = 1; i < c->records.size(); ++i) QVERIFY(c->records[i].ts > c->records[i - 1].ts);
            int gaps = 0, gap_at = -1;
            for (int i = 0; i < c->times_count(); ++i)
                if (std::isnan(c->buffer->value_at(i))) {
                    ++gaps;
                    gap_at = i;
                }
            QCOMPARE(gaps, 1);
            QCOMPARE(gap_at, before);  // between the last reading before and the first after
        }
    }

    // Switched off: the loss is shown and nothing waits for the adapter.
    void auto_reconnect_off() {
        auto tab = make_tab({1, 2});
        tab->cb_baud->setCurrentIndex(tab->cb_baud->findData(115200));
        tab->set_auto_reconnect(false);
        QVERIFY(!tab->auto_reconnect());
        // Stored per instrument.
        set_active(QStringLiteral("irradiance"));
        QVERIFY(tab->auto_reconnect());
        set_active(QStringLiteral("transmittance"));
        QVERIFY(connect_tab(*tab));
        start_sampling(*tab);
        QTRY_VERIFY_WITH_TIMEOUT(tab->count >= 2, 20000);
        pull(*tab);
        plug(PORT_B);
        QVERIFY(!tab->_reconnector()->armed());
        tab->_reconnector()->poll();
        QVERIFY(!tab->_connecting);
        QVERIFY(!svc_.client().is_open());
        for (const QString& l : svc_.lines()) QVERIFY(!l.contains("通讯线路中断"));
    }

    // The operator's own disconnect is final, also while the tab waits for
    // a lost adapter.
    void manual_disconnect_does_not_reconnect() {
        auto tab = make_tab({1, 2});
        tab->cb_baud->setCurrentIndex(tab->cb_baud->findData(115200));
        QVERIFY(connect_tab(*tab));
        start_sampling(*tab);
        QTRY_VERIFY_WITH_TIMEOUT(tab->count >= 2, 20000);
        tab->toggle_connection();
        QVERIFY(!svc_.client().is_open());
        QVERIFY(!tab->_reconnector()->armed());

        // Lost, then the operator disconnects (the button reads "Connect"
        // but the tab is waiting): no reconnection follows either.
        plug(PORT_A);
        QVERIFY(connect_tab(*tab));
        pull(*tab);
        QVERIFY(tab->_reconnector()->armed());
        tab->do_disconnect();
        QVERIFY(!tab->_reconnector()->armed());
        plug(PORT_B);
        tab->_reconnector()->poll();
        // An attempt the watcher had started before the disconnect ends
        // without leaving the port open.
        QTRY_VERIFY_WITH_TIMEOUT(!tab->_connecting, 20000);
        QVERIFY(!svc_.client().is_open());
        QVERIFY(!tab->_reconnector()->armed());
    }

    // The operator disconnects while a reconnection attempt is on the wire:
    // its success must not connect the port behind their back.
    void disconnect_during_a_reconnect_attempt() {
        auto tab = make_tab({1, 2});
        tab->cb_baud->setCurrentIndex(tab->cb_baud->findData(115200));
        QVERIFY(connect_tab(*tab));
        pull(*tab);
        QVERIFY(tab->_reconnector()->armed());
        plug(PORT_B);
        tab->_reconnector()->poll();
        QTRY_VERIFY_WITH_TIMEOUT(tab->_connecting, 20000);
        tab->do_disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->_connecting, 20000);
        QVERIFY(!svc_.client().is_open());
        QVERIFY(!tab->_is_connected());
    }

    // ---- continuous recording ----

    // The files on disk read back as the records the cells hold.
    void recording_matches_memory() {
        QTemporaryDir out;
        auto tab = make_tab({1, 2});
        tab->cb_baud->setCurrentIndex(tab->cb_baud->findData(115200));
        tab->set_continuous_recording(true, out.filePath("rec"));
        QVERIFY(connect_tab(*tab));
        start_sampling(*tab);
        QTRY_VERIFY_WITH_TIMEOUT(tab->count >= 20, 20000);
        tab->stop();
        QVERIFY(tab->_recorder);
        tab->_recorder->drain();
        const QStringList files = QDir(out.filePath("rec")).entryList({"*.csv"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const CsvImport im = read_csv_import(out.filePath("rec/" + files.first()));
        QCOMPARE(int(im.probes.size()), 2);
        QCOMPARE(im.records, tab->count);
        for (int k = 0; k < 2; ++k) {
            const ProbeCell* c = tab->cells[k];
            QCOMPARE(im.probes[k].number, k + 1);
            QCOMPARE(im.probes[k].readings.size(), c->records.size());
            for (std::size_t i = 0; i < c->records.size(); ++i) {
                QVERIFY(std::abs(im.probes[k].readings[i].ts - c->records[i].ts) < 0.0011);
                QCOMPARE(im.probes[k].readings[i].value, c->records[i].value);
            }
        }
        // Off: nothing more is written.
        tab->set_continuous_recording(false, out.filePath("rec"));
        QVERIFY(!tab->_recorder);
    }

    // The folder cannot be written: one log line and one toast, and the
    // readings go on being recorded in memory.
    void recording_write_error() {
        QTemporaryDir out;
        {
            QFile f(out.filePath("blocked"));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        auto tab = make_tab({1, 2});
        tab->cb_baud->setCurrentIndex(tab->cb_baud->findData(115200));
        tab->set_continuous_recording(true, out.filePath("blocked/rec"));
        QVERIFY(connect_tab(*tab));
        start_sampling(*tab);
        QTRY_VERIFY_WITH_TIMEOUT(svc_.toasts.contains(QStringLiteral("连续记录写入失败")), 20000);
        const int at_failure = tab->count;
        QTRY_VERIFY_WITH_TIMEOUT(tab->count >= at_failure + 10, 20000);
        tab->stop();
        QCOMPARE(svc_.toasts.count(QStringLiteral("连续记录写入失败")), 1);
        QCOMPARE(svc_.logged_starting(QStringLiteral("[组网] 连续记录写入失败：")), 1);
        QCOMPARE(int(tab->cells[0]->records.size()), tab->count);
    }

    // ---- link health ----

    // A silent probe shows in its tooltip, heads the health table and
    // link_health.json, and the cycles it slows down are flagged.
    void link_health_shown() {
        bus_->probe(2)->add_fault(Fault::silent());
        auto tab = make_tab({1, 2});
        tab->cb_baud->setCurrentIndex(tab->cb_baud->findData(115200));
        QVERIFY(connect_tab(*tab));
        start_sampling(*tab);
        QTRY_VERIFY_WITH_TIMEOUT(tab->_health && tab->_health->probe(2, wall_clock_now()).timeouts >= 3 &&
                                     tab->_health->recent_cycles().size() >= 5,
                                 20000);
        tab->_refresh_link_health();
        QVERIFY2(tab->cells[1]->toolTip().startsWith(QStringLiteral("地址 2：应答 0，超时 ")),
                 qPrintable(tab->cells[1]->toolTip()));
        QVERIFY(tab->cells[0]->toolTip().contains(QStringLiteral("超时 0，")));
        // One silent read costs more than the 30 ms interval.
        QCOMPARE(tab->lbl_status->text(), QStringLiteral("采集中…（周期过长）"));
        QVERIFY2(tab->lbl_status->toolTip().endsWith(QStringLiteral(" ms 超过设定间隔 30 ms")),
                 qPrintable(tab->lbl_status->toolTip()));
        // The narrow port box shows the whole hint, in either language.
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        for (const char* lang : {"zh", "en"}) {
            set_lang(QString::fromLatin1(lang));
            tab->_refresh_link_health();
            QVERIFY(tab->lbl_status->text().contains(QStringLiteral("…")));
            QTRY_VERIFY2(tab->lbl_status->height() >= tab->lbl_status->heightForWidth(tab->lbl_status->width()),
                         qPrintable(QStringLiteral("%1: %2 < %3")
                                        .arg(tab->lbl_status->text())
                                        .arg(tab->lbl_status->height())
                                        .arg(tab->lbl_status->heightForWidth(tab->lbl_status->width()))));
        }
        set_lang(QStringLiteral("zh"));
        QVERIFY(tab->_snapshots().flush(10000));
        QFile f(QFileInfo(LIVE_SNAPSHOT_PATH()).dir().filePath("link_health.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject j = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(j.value("probes").toArray().first().toObject().value("addr").toInt(), 2);
        QCOMPARE(j.value("interval_ms").toInt(), 30);
        QVERIFY(j.value("over_interval").toBool());

        LinkHealthDialog dlg(tab->_health, [&] { return tab->_configured_addrs(); }, [] { return 30; });
        QCOMPARE(dlg.table->rowCount(), 2);
        QCOMPARE(dlg.table->item(0, 0)->text(), QStringLiteral("2"));
        QCOMPARE(dlg.table->item(0, 1)->text(), QStringLiteral("0"));
        tab->stop();
        QVERIFY(tab->lbl_status->toolTip().isEmpty());
        tab->_health->reset();
        dlg.refresh();
        QCOMPARE(dlg.table->item(0, 2)->text(), QStringLiteral("0"));

        // The longer English headers are not clipped.
        set_lang(QStringLiteral("en"));
        LinkHealthDialog en(tab->_health, [&] { return tab->_configured_addrs(); }, [] { return 30; });
        en.show();
        QVERIFY(QTest::qWaitForWindowExposed(&en));
        for (int c = 0; c < en.table->columnCount(); ++c) {
            const QString h = en.table->horizontalHeaderItem(c)->text();
            QVERIFY2(en.table->columnWidth(c) >= en.table->horizontalHeader()->fontMetrics().horizontalAdvance(h),
                     qPrintable(h));
        }
        set_lang(QStringLiteral("zh"));
    }
};

QTEST_MAIN(TestNetworkTabUnattended)
#include "test_network_tab_unattended.moc"
