// The built program against the standalone simulator on a pseudo-terminal:
// with probe addresses stored and the terminal given as an extra port, it
// connects by itself and publishes every probe's value in live_data.json.
#include "sim_process.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Runs the built host as a child process with its settings and app directory in temporary folders,
// so the user's own configuration is never read or written.
class TestAcqE2E : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connects_and_publishes() {
        // The simulator answers at addresses 1 to 3 at 57600 baud with a fixed value each; path()
        // is its pseudo-terminal, empty if it never reported one.
        SimProcess sim({"--addresses", "1-3", "--baud", "57600", "--value", "1=91.5", "--value",
                        "2=92.25", "--value", "3=93.125"});
        QVERIFY2(!sim.path().isEmpty(), "qwt-bus-sim did not report its terminal");

        // app becomes the host's --app-dir, where live_data.json appears; cfg becomes
        // XDG_CONFIG_HOME.
        QTemporaryDir app, cfg;
        QVERIFY(app.isValid() && cfg.isValid());
        {
            QFile ini(app.filePath(QStringLiteral("instrument.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("transmittance");
        }
        // The program's settings store lives under XDG_CONFIG_HOME.
        {
            QSettings net(cfg.filePath(QStringLiteral("Qingwt/Transmittance_Network.conf")),
                          QSettings::IniFormat);
            net.setValue(QStringLiteral("probe_addr_0"), 1);
            net.setValue(QStringLiteral("probe_addr_1"), 2);
            net.setValue(QStringLiteral("probe_addr_2"), 3);
            // Port and baud match the simulator, so the host can connect from stored settings
            // alone.
            net.setValue(QStringLiteral("last_port"), sim.path());
            net.setValue(QStringLiteral("last_baud"), 57600);
        }

        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Offscreen lets the GUI host run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), cfg.path());
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.start(QStringLiteral(QWT_HOST),
                   {QStringLiteral("--extra-port"), sim.path(), QStringLiteral("--app-dir"), app.path()});
        QVERIFY(host.waitForStarted(30000));

        const QString live = app.filePath(QStringLiteral("live_data.json"));
        QJsonArray probes;
        // Rereads the file on each try and keeps the probes for the checks below; it fails while
        // the file is missing or unparsable, has other than three probes, or any value is still
        // null.
        auto all_values = [&] {
            QFile f(live);
            if (!f.open(QIODevice::ReadOnly)) return false;
            const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
            probes = doc.object().value(QStringLiteral("probes")).toArray();
            if (probes.size() != 3) return false;
            for (const auto& p : probes)
                if (p.toObject().value(QStringLiteral("value")).isNull()) return false;
            return true;
        };
        // Polls for up to 60 s, enough for the host to start, connect and publish.
        QTRY_VERIFY_WITH_TIMEOUT(all_values(), 60000);
        const double want[] = {91.5, 92.25, 93.125};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject p = probes[i].toObject();
            // Probes come in address order, each with the exact value given to the simulator and
            // no alert.
            QCOMPARE(p.value(QStringLiteral("addr")).toInt(), i + 1);
            QCOMPARE(p.value(QStringLiteral("value")).toDouble(), want[i]);
            QCOMPARE(p.value(QStringLiteral("alert")).toInt(), 0);
        }
        // Asks the host to quit, and kills it if it has not ended within 5 s.
        host.terminate();
        if (!host.waitForFinished(5000)) {
            host.kill();
            host.waitForFinished(2000);
        }
    }
};

QTEST_GUILESS_MAIN(TestAcqE2E)
#include "test_acq_e2e.moc"
