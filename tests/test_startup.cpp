// Start-up decisions: which instrument.ini contents count as a choice, what
// the first-run selection writes, the real executable ending with 0 and
// writing nothing when the choice is cancelled, and the demo bus addresses.
#include "app/demo_bus.h"
#include "modbus/modbus_client.h"
#include "core/profile.h"
#include "app/select_instrument_dialog.h"
#include "app/startup.h"

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace qwt;

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QTemporaryDir settings_dir_;

    QByteArray ini() {
        QFile f(SELECT_FILE());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QProcessEnvironment child_env(const QString& reply) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QWT_FIRST_RUN_REPLY", reply);
        env.insert("QWT_NO_ERROR_BOX", "1");
        // The program must set its own fallback whatever it inherits.
        env.insert("QW_INSTRUMENT", "luminance");
        env.insert("HOME", settings_dir_.path());
        env.insert("XDG_CONFIG_HOME", settings_dir_.path());
        return env;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid() && settings_dir_.isValid());
        set_app_dir(dir_.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir_.path());
        qputenv("QW_INSTRUMENT", "transmittance");
    }

    void first_run_decision_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("answer");  // empty: cancelled
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("go_on");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("stored with line end") << true << QByteArray("luminance\n") << "" << false
                                              << true << "luminance" << QByteArray("luminance\n");
        QTest::newRow("wrong case") << true << QByteArray("Luminance") << "" << true << false
                                    << "transmittance" << QByteArray("Luminance");
        QTest::newRow("empty") << true << QByteArray() << "" << true << false << "transmittance"
                               << QByteArray();
        QTest::newRow("byte-order mark") << true << QByteArray("\xEF\xBB\xBFluminance") << ""
                                         << true << false << "transmittance"
                                         << QByteArray("\xEF\xBB\xBFluminance");
        QTest::newRow("missing, cancelled") << false << QByteArray() << "" << true << false
                                            << "transmittance" << QByteArray("<missing>");
        QTest::newRow("missing, luminance chosen") << false << QByteArray() << "luminance" << true
                                                   << true << "luminance" << QByteArray("luminance");
        QTest::newRow("invalid, irradiance chosen") << true << QByteArray("x") << "irradiance"
                                                    << true << true << "irradiance"
                                                    << QByteArray("irradiance");
    }
    void first_run_decision() {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(QString, answer);
        QFETCH(bool, asked);
        QFETCH(bool, go_on);
        QFETCH(QString, active);
        QFETCH(QByteArray, after);
        QFile::remove(SELECT_FILE());
        if (exists) {
            QFile f(SELECT_FILE());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        init_active_profile();
        bool was_asked = false;
        QString active_when_asked;
        const bool result = ensure_instrument_selected([&]() -> std::optional<QString> {
            was_asked = true;
            active_when_asked = ACTIVE().key;
            if (answer.isEmpty()) return std::nullopt;
            return answer;
        });
        QCOMPARE(was_asked, asked);
        // Until a choice is made the preset fallback is active.
        if (asked) QCOMPARE(active_when_asked, QStringLiteral("transmittance"));
        QCOMPARE(result, go_on);
        QCOMPARE(ACTIVE().key, active);
        QCOMPARE(ini(), after);
    }

    void cancelled_first_run_ends_with_zero_and_writes_nothing() {
        QTemporaryDir app;
        QProcess p;
        p.setProcessEnvironment(child_env("cancel"));
        p.start(QStringLiteral(QWT_HOST_EXE), {"--app-dir", app.path()});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(!QFile::exists(app.filePath("instrument.ini")));
    }

    void first_run_choice_is_stored_by_the_executable() {
        QTemporaryDir app;
        QProcess p;
        p.setProcessEnvironment(child_env("luminance"));
        p.start(QStringLiteral(QWT_HOST_EXE), {"--app-dir", app.path()});
        QVERIFY(p.waitForStarted());
        // The window then runs until closed: wait for the file, then end it.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(app.filePath("instrument.ini")), 30000);
        p.kill();
        p.waitForFinished();
        QFile f(app.filePath("instrument.ini"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("luminance"));
        // The fault report belongs to this run's folder, not the build's.
        QVERIFY(QFile::exists(app.filePath("crash.log")));
    }

    void dialog_buttons_choose_their_key() {
        SelectInstrumentDialog dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("设备类型"));
        QStringList texts;
        QPushButton* luminance = nullptr;
        for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
            texts << b->text();
            QCOMPARE(b->size(), QSize(130, 48));
            if (b->text() == QStringLiteral("亮度计")) luminance = b;
        }
        QCOMPARE(texts, (QStringList{"辐照计", "亮度计", "透光率计"}));
        QVERIFY(!dlg._key);
        luminance->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg._key.value_or(QString()), QStringLiteral("luminance"));
    }

    void known_titles_cover_both_languages() {
        const QStringList t = known_titles();
        QCOMPARE(t.size(), 6);
        QVERIFY(t.contains(QStringLiteral("QWT    Luminance Meter  (ModBus RTU)")));
        QVERIFY(t.contains(QStringLiteral("青维泰    透光率测试仪  (ModBus RTU)")));
    }

    // The demo bus answers wherever an operator may put a probe, also at
    // addresses typed during the run and after another cell's address was
    // stored, by polling and by group read.
    void demo_bus_answers_every_address_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("transmittance") << "transmittance";
        QTest::newRow("irradiance") << "irradiance";
    }
    void demo_bus_answers_every_address() {
        QFETCH(QString, key);
        set_active(key);
        QSettings s(QStringLiteral("Qingwt"), ACTIVE().app_namespace + QStringLiteral("_Network"));
        s.setValue(QStringLiteral("probe_addr_0"), 0);
        s.setValue(QStringLiteral("probe_addr_3"), 42);
        s.sync();
        install_demo_port();
        ModbusClient client;
        client.connect(DEMO_PORT, 57600, 8, 'N', 1, ACTIVE().resp_timeout);
        for (int a : {1, 2, 42, 57, 100}) {
            try {
                const double v = read_measure(client, a, 3);
                QVERIFY2(v > 0, qPrintable(QString::number(a)));
            } catch (const std::exception& e) {
                QFAIL(qPrintable(QStringLiteral("address %1: %2").arg(a).arg(e.what())));
            }
        }
        std::vector<int> wanted;
        for (int a = 1; a <= 100; ++a) wanted.push_back(a);
        const auto got = read_measure_broadcast(client, 255, wanted);
        QCOMPARE(int(got.size()), 100);
        client.disconnect();
        set_active(QStringLiteral("transmittance"));
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
