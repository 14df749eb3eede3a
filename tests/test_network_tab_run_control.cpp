// Real-time tab over the simulated bus: the sampling button's role follows
// the running state, whatever started the run or changed the check boxes
// since, and the interval box shows the interval the running cycle keeps.
#include "sim_tab_fixture.h"
#include "acquisition/net_poll_thread.h"
#include "core/lang.h"
#include "core/profile.h"
#include "realtime/network_tab.h"
#include "realtime/probe_cell.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace qwt;
using namespace qwt::sim;

namespace {
const char* const SIM_PORT = "SIM-RUN";
}  // namespace

class TestNetworkTabRunControl : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    FakeWindowServices svc_;
    std::shared_ptr<SimBus> bus_;

    // An irradiance meter (it has a peak register) with cells at 2, 5 and 7,
    // connected at 115200 baud. Probe 1 answers too: the defaults give the
    // first cell address 1.
    std::unique_ptr<NetworkTab> connected_tab() {
        set_active(QStringLiteral("irradiance"));
        bus_ = std::make_shared<SimBus>(115200);
        for (int a : {1, 2, 5, 7})
            bus_->add_probe(ProbeKind::Irradiance, a)->set_value(ValueScript::constant(500.0 + a));
        register_sim_bus(SIM_PORT, bus_);
        auto tab = make_network_tab(&svc_, {2, 5, 7});
        tab->cb_baud->setCurrentIndex(tab->cb_baud->findData(115200));
        if (!connect_tab(*tab, SIM_PORT)) return nullptr;
        return tab;
    }
    int saves() { return svc_.logged_starting(QStringLiteral("[组网] 手动保存完成：")); }

private Q_SLOTS:
    void initTestCase() { use_test_dir(dir_.path(), {SIM_PORT}); }
    void init() {
        fresh_case(svc_);
        set_lang(QStringLiteral("zh"));
    }
    void cleanup() { set_lang(QStringLiteral("zh")); }

    // While a run goes on the red button stops it; only when nothing runs
    // does it offer the manual save (with "自动间隔" unticked).
    void the_button_stops_any_run_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("lang");
        QTest::newRow("peak ticked without auto interval") << "peak" << "zh";
        QTest::newRow("defaults while sampling") << "defaults" << "zh";
        QTest::newRow("auto interval unticked while sampling") << "untick" << "en";
    }
    void the_button_stops_any_run() {
        QFETCH(QString, how);
        QFETCH(QString, lang);
        set_lang(lang);
        auto tab = connected_tab();
        QVERIFY(tab);
        tab->retranslate();
        if (how == QLatin1String("peak")) {
            QVERIFY(!tab->chk_auto->isChecked());
            tab->cb_peak->setChecked(true);  // starts sampling by itself
        } else {
            tab->chk_auto->setChecked(true);
            tab->btn_start->click();
            QVERIFY(tab->_is_acquiring());
            if (how == QLatin1String("defaults"))
                tab->_reset_all_defaults();  // unticks "自动间隔", the run goes on
            else
                tab->chk_auto->setChecked(false);
            QVERIFY(!tab->chk_auto->isChecked());
        }
        QTRY_VERIFY_WITH_TIMEOUT(tab->count >= 2, 20000);
        QVERIFY(tab->_is_acquiring());
        const bool en = lang == QLatin1String("en");
        QCOMPARE(tab->btn_start->text(), en ? QStringLiteral("Stop") : QStringLiteral("停  止"));
        QVERIFY(tab->btn_start->styleSheet().contains(QStringLiteral("#ed4014")));

        const int before = saves();
        tab->btn_start->click();
        QVERIFY(!tab->_is_acquiring());
        QVERIFY(!tab->poll_thread);
        QCOMPARE(saves(), before);
        QVERIFY(svc_.logged(QStringLiteral("[组网] 停止自动保存")));
        QCOMPARE(tab->btn_start->text(), en ? QStringLiteral("Start") : QStringLiteral("采  集"));
        // Only the idle refresh reads on, and it records nothing.
        QVERIFY(tab->_idle_thread);
        QVERIFY(!tab->_idle_thread->record);

        // Now nothing runs and "自动间隔" is unticked: one manual save.
        tab->btn_start->click();
        QCOMPARE(saves(), before + 1);
        QVERIFY(!tab->poll_thread);
    }

    // The interval box shows the interval of the running cycle. Ticking
    // "峰值" raises it to 1000 ms while sampling at 100 ms: the run starts
    // again with 1000 ms and says so; so does a reset of the defaults.
    void shown_interval_is_in_force_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("line");
        QTest::newRow("zh") << "zh" << "[组网] 采集间隔已改为 %1 ms，已按新间隔重新开始采集";
        QTest::newRow("en") << "en"
                            << "[Network] Sampling interval changed to %1 ms: sampling restarted at the new interval";
    }
    void shown_interval_is_in_force() {
        QFETCH(QString, lang);
        QFETCH(QString, line);
        set_lang(lang);
        auto tab = connected_tab();
        QVERIFY(tab);
        tab->chk_auto->setChecked(true);
        tab->_set_interval_ms(100);
        tab->btn_start->click();
        QVERIFY(tab->_is_acquiring());
        QCOMPARE(tab->poll_thread->interval_ms, 100);

        tab->cb_peak->setChecked(true);
        QCOMPARE(tab->_interval_ms_cached(), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(tab->poll_thread && tab->poll_thread->interval_ms == 1000, 10000);
        QVERIFY(tab->_is_acquiring());
        QVERIFY(svc_.logged(line.arg(1000)));
        QCOMPARE(tab->btn_start->text(), qwt::tr(QStringLiteral("停  止")));
        QVERIFY(!tab->sp_interval->isEnabled());
        // The cycle keeps it: readings from now on are about a second
        // apart, not 100 ms.
        const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        const auto since = [&] {
            QVector<double> ts;
            for (const ProbeRecord& r : tab->cells[0]->records)
                if (r.ts > now) ts.append(r.ts);
            return ts;
        };
        QTRY_VERIFY_WITH_TIMEOUT(since().size() >= 3, 20000);
        const QVector<double> ts = since();
        for (int i = 1; i < ts.size(); ++i)
            QVERIFY2(ts[i] - ts[i - 1] >= 0.9, qPrintable(QString::number(ts[i] - ts[i - 1])));

        // The defaults bring 100 ms back while the run goes on.
        tab->_reset_all_defaults();
        QCOMPARE(tab->_interval_ms_cached(), 100);
        QTRY_VERIFY_WITH_TIMEOUT(tab->poll_thread && tab->poll_thread->interval_ms == 100, 10000);
        QVERIFY(svc_.logged(line.arg(100)));
        tab->btn_start->click();
        QVERIFY(!tab->_is_acquiring());

        // Nothing runs: a change of the interval only shows in the box and
        // applies at the next start.
        const int restarts = svc_.lines().filter(line.arg(1000)).size();
        tab->chk_auto->setChecked(true);
        QCOMPARE(tab->_interval_ms_cached(), 1000);  // peak mode is still on
        tab->btn_start->click();
        QCOMPARE(tab->poll_thread->interval_ms, 1000);
        QCOMPARE(svc_.lines().filter(line.arg(1000)).size(), restarts);
        tab->btn_start->click();
    }
};

QTEST_MAIN(TestNetworkTabRunControl)
#include "test_network_tab_run_control.moc"
