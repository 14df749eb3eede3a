// The plant link's pieces without a broker: settings in the main scope (no
// secret among them), topic levels, payloads and the register encoding.
#include "plant/outbox.h"
#include "plant/plant_messages.h"
#include "plant/plant_settings.h"
#include "plant/register_map.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

#include <cmath>

using namespace qwt;

class TestPlantCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Defaults come from an empty INI file, then a full set is saved and must load back equal.
    void settings_round_trip() {
        QTemporaryDir dir;
        QSettings st(dir.filePath("s.ini"), QSettings::IniFormat);
        const PlantSettings d = PlantSettings::load(st);
        QVERIFY(!d.mqtt_on);
        QVERIFY(!d.modbus_on);
        QCOMPARE(d.prefix, QStringLiteral("qwt"));
        QCOMPARE(d.queue_mb, 1024);
        QCOMPARE(d.modbus_addr, QStringLiteral("127.0.0.1"));
        QCOMPARE(d.modbus_port, 1502);
        QCOMPARE(d.station_or_host(), QSysInfo::machineHostName());
        PlantSettings s;
        s.mqtt_on = true;
        s.host = "broker.plant";
        s.port = 8883;
        s.tls = true;
        s.ca_file = "/ca.crt";
        s.user = "line1";
        s.password_file = "/secret/pw";
        s.station = "bench 3";
        s.queue_mb = 5;
        s.modbus_on = true;
        s.modbus_addr = "0.0.0.0";
        s.modbus_port = 15020;
        s.save(st);
        QCOMPARE(PlantSettings::load(st), s);
        // Only the file's path is stored, never a password.
        for (const QString& k : st.allKeys()) QVERIFY2(!k.contains("password") || k.endsWith("password_file"), qPrintable(k));
        // Out-of-range numbers read as the defaults.
        st.setValue("plant_mqtt_port", 70000);
        // A 0 MB queue is out of range like port 70000, so they load as the defaults 1024 and
        // 1883.
        st.setValue("plant_queue_mb", 0);
        QCOMPARE(PlantSettings::load(st).port, 1883);
        QCOMPARE(PlantSettings::load(st).queue_mb, 1024);
    }

    // Separator, wildcards and control characters each become one "_" ("a+#b" gives "a__b"), an
    // empty level becomes a single "_", and Chinese text is kept.
    void topic_levels_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "line1" << "line1";
        QTest::newRow("separator") << "a/b" << "a_b";
        QTest::newRow("wildcards") << "a+#b" << "a__b";
        QTest::newRow("control") << "a\nb" << "a_b";
        QTest::newRow("empty") << "" << "_";
        QTest::newRow("chinese") << "三号线" << "三号线";
    }
    void topic_levels() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(topic_level(in), out);
    }

    // Each Chinese alarm kind must be carried through as it is and also named by an English event
    // word.
    void alarm_payload_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("event");
        QTest::newRow("above") << "超上限" << "above";
        QTest::newRow("below") << "超下限" << "below";
        QTest::newRow("recovered") << "恢复" << "recovered";
    }
    void alarm_payload() {
        QFETCH(QString, kind);
        QFETCH(QString, event);
        // The quote inside the probe name tests JSON escaping; with 0 as the last argument the
        // payload carries a null addr.
        const QByteArray j = alarm_json({1765800000.25, QStringLiteral("平均值\"x"), 12.5, 10.0, kind}, 0);
        QJsonParseError err{};
        const QJsonObject o = QJsonDocument::fromJson(j, &err).object();
        QCOMPARE(err.error, QJsonParseError::NoError);
        QCOMPARE(o.value("event").toString(), event);
        QCOMPARE(o.value("kind").toString(), kind);
        QCOMPARE(o.value("probe").toString(), QStringLiteral("平均值\"x"));
        QVERIFY(o.value("addr").isNull());
        QCOMPARE(o.value("timestamp").toDouble(), 1765800000.25);
    }

    // A power cut keeps what was last synced: the files are copied right
    // after a sync, and more batches are numbered (and may leave) after it.
    // A restart from that copy, in another boot, must never hand out a
    // number again; a clean close, or a crash of the program alone (covered
    // with a real kill in test_plant_mqtt), must leave no gap.
    void sequence_numbers_survive_a_power_cut() {
        QTemporaryDir dir;
        const QString live = dir.filePath(QStringLiteral("queue.db"));
        const QString cut = dir.filePath(QStringLiteral("cut.db"));
        std::uint64_t last = 0;
        {
            Outbox box;
            QVERIFY(box.open(live, nullptr));
            for (int i = 0; i < 5; ++i) {
                // The number is taken before its batch is added, so after the loop last is the
                // fifth batch's number.
                last = box.next_seq();
                box.begin();
                box.add_batch(last, "t", "{}");
                // Only the first commit passes true, and the copy is made right after it, so the
                // copy holds only the first batch.
                box.commit(i == 0);
                // The main file and its -wal copy go together; a -wal that does not exist is not a
                // failure.
                if (i == 0)
                    for (const char* suffix : {"", "-wal"})
                        QVERIFY(QFile::copy(live + suffix, cut + suffix) || !QFile::exists(live + suffix));
            }
        }
        {
            // The machine came back from the cut: another boot.
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(cut).constData(), &db), SQLITE_OK);
            // Raising the stored boot counter makes the copy look like it was opened after another
            // boot.
            QCOMPARE(sqlite3_exec(db, "UPDATE meta SET v = v + 1 WHERE k = 'boot'", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        {
            Outbox after_cut;
            QVERIFY(after_cut.open(cut, nullptr));
            // Batches 2 to 5 were numbered after the copy and may have left, so any number up to
            // last would repeat one.
            QVERIFY2(after_cut.next_seq() > last, qPrintable(QString::number(after_cut.next_seq())));
        }
        Outbox after_close;
        QVERIFY(after_close.open(live, nullptr));
        // The untouched live file, closed cleanly, goes on with no gap: last + 1.
        QCOMPARE(after_close.next_seq(), last + 1);
    }

    void registers_encode() {
        LiveSnapshot s;
        s.timestamp = 1765800123.9;
        s.avg = 1.0;
        s.probes.append({7, std::nullopt, 0});
        s.probes.append({9, 55.5, 1});
        // Sequence 0x100000002 keeps only its low 32 bits in the block, so it reads back as 2.
        const plant_regs::Block b = plant_regs::encode(0x100000002ULL, s);
        QCOMPARE(plant_regs::get_u32(&b[plant_regs::SEQ]), 2u);  // low 32 bits
        QCOMPARE(plant_regs::get_u32(&b[plant_regs::TIME]), 1765800123u);
        // 1.0f is 0x3F800000, so the first register holds the high half 0x3F80; the time above
        // drops its fraction (…123.9 to …123).
        QCOMPARE(b[plant_regs::AVG], std::uint16_t(0x3F80));
        QVERIFY(std::isnan(plant_regs::get_float(&b[plant_regs::MAX])));
        QCOMPARE(int(b[plant_regs::PROBE_COUNT]), 2);
        // The probe without a value is NaN with status NO_VALUE, and alert 1 becomes BELOW.
        QVERIFY(std::isnan(plant_regs::get_float(&b[plant_regs::VALUE])));
        QCOMPARE(plant_regs::get_float(&b[plant_regs::VALUE + 2]), 55.5f);
        QCOMPARE(int(b[plant_regs::STATUS]), int(plant_regs::NO_VALUE));
        QCOMPARE(int(b[plant_regs::STATUS + 1]), int(plant_regs::BELOW));
        QCOMPARE(int(b[plant_regs::ADDR + 1]), 9);
        // Slot 99, past the two probes, reads back as NaN too.
        QVERIFY(std::isnan(plant_regs::get_float(&b[plant_regs::VALUE + 2 * 99])));
    }
};

// Runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPlantCore)
#include "test_plant_core.moc"
