// The built program left alone with the standalone simulator on a
// pseudo-terminal: the terminal vanishes and comes back behind the same
// link, and the program is killed while it records continuously.
#include "sim_process.h"

#include "records/csv_import.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

class TestUnattendedE2E : public QObject {
    Q_OBJECT
    QTemporaryDir app_, cfg_;
    QProcess host_;

    void store_settings(const QString& port, int probes, const QString& record_dir) {
        {
            QFile ini(app_.filePath(QStringLiteral("instrument.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("transmittance");
        }
        QSettings net(cfg_.filePath(QStringLiteral("Qingwt/Transmittance_Network.conf")), QSettings::IniFormat);
        for (int i = 0; i < probes; ++i) net.setValue(QStringLiteral("probe_addr_%1").arg(i), i + 1);
        net.setValue(QStringLiteral("last_port"), port);
        net.setValue(QStringLiteral("last_baud"), 115200);
        QSettings main(cfg_.filePath(QStringLiteral("QWT/Transmittance.conf")), QSettings::IniFormat);
        main.setValue(QStringLiteral("network_interval_ms"), 50);
        main.setValue(QStringLiteral("network_interval_unit"), QStringLiteral("ms"));
        if (!record_dir.isEmpty()) {
            main.setValue(QStringLiteral("continuous_recording"), true);
            main.setValue(QStringLiteral("continuous_folder"), record_dir);
        }
    }
    void start_host(const QString& port, const QStringList& extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), cfg_.path());
        host_.setProcessEnvironment(env);
        host_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host_.start(QStringLiteral(QWT_HOST),
                    QStringList{QStringLiteral("--extra-port"), port, QStringLiteral("--app-dir"), app_.path()} + extra);
        QVERIFY(host_.waitForStarted(30000));
    }
    // What the program last wrote to live_data.json; none without the file.
    std::optional<QByteArray> live_bytes() {
        QFile f(app_.filePath(QStringLiteral("live_data.json")));
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        return f.readAll();
    }
    QJsonObject live() { return QJsonDocument::fromJson(live_bytes().value_or(QByteArray())).object(); }
    QString live_text() {
        const QString state = host_.state() == QProcess::Running ? QStringLiteral("running") : QStringLiteral("ended");
        const std::optional<QByteArray> bytes = live_bytes();
        if (!bytes) return QStringLiteral("program %1, no live_data.json").arg(state);
        return QStringLiteral("program %1, live_data.json: %2").arg(state, QString::fromUtf8(bytes->left(600)));
    }
    double live_value(int i) {
        const QJsonArray probes = live().value(QStringLiteral("probes")).toArray();
        if (i >= probes.size()) return -1;
        const QJsonValue v = probes[i].toObject().value(QStringLiteral("value"));
        return v.isDouble() ? v.toDouble() : -1;
    }

private Q_SLOTS:
    void cleanup() {
        if (host_.state() != QProcess::NotRunning) {
            host_.terminate();
            if (!host_.waitForFinished(5000)) host_.kill();
            host_.waitForFinished(2000);
        }
    }

    // The simulator's terminal goes away with it; a new simulator behind
    // the same link is found and read without the operator.
    void vanished_terminal_comes_back() {
        QTemporaryDir links;
        const QString link = links.filePath(QStringLiteral("qwtbus"));
        auto sim = std::make_unique<SimProcess>(QStringList{"--addresses", "1", "--baud", "115200", "--link", link,
                                                            "--value", "1=91.5"});
        QVERIFY(!sim->path().isEmpty());
        store_settings(link, 1, QString());
        start_host(link);
        // On failure, what the program last wrote says how far it got.
        QTRY_VERIFY2_WITH_TIMEOUT(live_value(0) == 91.5, qPrintable(live_text()), 60000);
        sim.reset();  // the terminal and its link are gone
        sim = std::make_unique<SimProcess>(QStringList{"--addresses", "1", "--baud", "115200", "--link", link,
                                                       "--value", "1=81.25"});
        QVERIFY(!sim->path().isEmpty());
        QTRY_VERIFY2_WITH_TIMEOUT(live_value(0) == 81.25, qPrintable(live_text()), 60000);
    }

    // Killed while sampling and recording: the file reads back whole and
    // holds every batch the program had shown up to a second before.
    void killed_mid_run_loses_at_most_a_second() {
        SimProcess sim({"--addresses", "1-3", "--baud", "115200", "--value", "1=91.5", "--value", "2=92.25"});
        QVERIFY(!sim.path().isEmpty());
        QTemporaryDir rec;
        store_settings(sim.path(), 3, rec.path());
        start_host(sim.path(), {QStringLiteral("--sample")});
        auto data_file = [&] {
            const QStringList f = QDir(rec.path()).entryList({"*.csv"}, QDir::Files);
            return f.isEmpty() ? QString() : rec.filePath(f.first());
        };
        QTRY_VERIFY_WITH_TIMEOUT(!data_file().isEmpty() && QFileInfo(data_file()).size() > 4000, 60000);
        // What the program has shown last, then the kill.
        double shown = 0;
        QTRY_VERIFY_WITH_TIMEOUT((shown = live().value(QStringLiteral("timestamp")).toDouble()) > 0, 60000);
        host_.kill();
        QVERIFY(host_.waitForFinished(60000));

        QFile f(data_file());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray raw = f.readAll();
        const qwt::CsvImport im = qwt::parse_csv_import(std::string_view(raw.constData(), raw.size()));
        QCOMPARE(int(im.status), int(qwt::CsvImport::Status::Ok));
        QCOMPARE(int(im.probes.size()), 3);
        // Every line on disk is whole.
        const int lines = raw.count("\r\n");
        QVERIFY2(raw.endsWith("\r\n"), "the last line is cut");
        QCOMPARE(im.records, lines - 2);
        const double last = im.probes[0].readings.back().ts;
        QVERIFY2(last >= shown - 1.0, qPrintable(QStringLiteral("last on disk %1, shown %2").arg(last, 0, 'f', 3).arg(shown, 0, 'f', 3)));
    }
};

QTEST_GUILESS_MAIN(TestUnattendedE2E)
#include "test_unattended_e2e.moc"
