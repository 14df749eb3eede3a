// Widget-free units of unattended operation: finding a returned adapter and
// the watcher that waits for it.
#include "acquisition/reconnect_watcher.h"
#include "modbus/port_identity.h"
#include "records/continuous_recorder.h"
#include "records/csv_import.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <mutex>

#include <QSignalSpy>
#include <QtTest>

using namespace qwt;
using Ports = std::vector<PortIdentity>;
// Registering PortIdentity and the vector alias with the meta-type system lets QTest data columns
// and QFETCH carry them.
Q_DECLARE_METATYPE(PortIdentity)
Q_DECLARE_METATYPE(Ports)

namespace {
// Builds a port with a USB vendor and product id and an optional serial, which may be left empty.
PortIdentity usb(const std::string& name, int vid, int pid, const std::string& serial = {}) {
    return PortIdentity{name, vid, pid, serial};
}
// -1 for vendor and product marks a port without USB identity, which the by-name rows rely on.
PortIdentity plain(const std::string& name) { return PortIdentity{name, -1, -1, {}}; }
}  // namespace

class TestUnattendedCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the lost adapter, the ports now listed and the name find_returned_port must
    // return. A matching serial wins under any name, while a different serial, or a different
    // vendor and product under the old name, is not taken. Without a serial, a single candidate of
    // the same kind is taken, the old name breaks a tie among several, and two unknown candidates
    // give nothing. Ports without USB identity match only by name.
    void returned_port_data() {
        QTest::addColumn<PortIdentity>("lost");
        QTest::addColumn<Ports>("listed");
        QTest::addColumn<QString>("found");  // empty: not back
        const PortIdentity a = usb("/dev/ttyUSB0", 0x1a86, 0x7523, "A1");
        QTest::newRow("same adapter under another name")
            << a << Ports{plain("/dev/ttyS0"), usb("/dev/ttyUSB1", 0x1a86, 0x7523, "A1")} << "/dev/ttyUSB1";
        QTest::newRow("same name, same adapter") << a << Ports{usb("/dev/ttyUSB0", 0x1a86, 0x7523, "A1")}
                                                 << "/dev/ttyUSB0";
        QTest::newRow("another adapter of the same kind")
            << a << Ports{usb("/dev/ttyUSB1", 0x1a86, 0x7523, "B7")} << "";
        QTest::newRow("another adapter under the old name")
            << a << Ports{usb("/dev/ttyUSB0", 0x0403, 0x6001, "A1")} << "";
        QTest::newRow("not back yet") << a << Ports{plain("/dev/ttyS0")} << "";
        const PortIdentity n = usb("COM5", 0x1a86, 0x7523);
        QTest::newRow("no serial number, one candidate") << n << Ports{usb("COM7", 0x1a86, 0x7523)} << "COM7";
        QTest::newRow("no serial number, the old name among several")
            << n << Ports{usb("COM7", 0x1a86, 0x7523), usb("COM5", 0x1a86, 0x7523)} << "COM5";
        QTest::newRow("no serial number, two strangers")
            << n << Ports{usb("COM7", 0x1a86, 0x7523), usb("COM8", 0x1a86, 0x7523)} << "";
        QTest::newRow("no USB identity: by name") << plain("/dev/pts/4") << Ports{plain("/dev/pts/4")}
                                                  << "/dev/pts/4";
        QTest::newRow("no USB identity, other name") << plain("/dev/pts/4") << Ports{plain("/dev/pts/5")} << "";
    }
    void returned_port() {
        QFETCH(PortIdentity, lost);
        QFETCH(Ports, listed);
        QFETCH(QString, found);
        const std::optional<std::string> r = find_returned_port(lost, listed);
        // A missing result is compared as an empty QString, matching the empty found column.
        QCOMPARE(r ? QString::fromStdString(*r) : QString(), found);
    }

    // identity_of returns the listed identity for a known name, and for an unknown name an
    // identity with that name and no USB data.
    void identity_of_listed_port() {
        const Ports listed{plain("A"), usb("B", 1, 2, "s")};
        QCOMPARE(identity_of("B", listed).serial, std::string("s"));
        QVERIFY(!identity_of("C", listed).has_usb());
        QCOMPARE(identity_of("C", listed).name, std::string("C"));
    }

    // The watcher reports the adapter once it is listed, stays quiet while
    // the owner tries it, and goes back to watching after a failed try.
    void watcher_reports_and_retries() {
        Ports listed;
        // The port list is captured by reference, so assigning to listed below changes what the
        // next poll sees.
        ReconnectWatcher w([&] { return listed; });
        // A 10 ms interval lets the watcher's own polling find the port well inside the QTRY
        // timeouts.
        w.set_interval_ms(10);
        QSignalSpy back(&w, &ReconnectWatcher::port_returned);
        w.arm(usb("COM5", 0x1a86, 0x7523, "A1"));
        QVERIFY(w.armed());
        // A direct poll while the adapter is absent must not signal.
        w.poll();
        QCOMPARE(back.size(), 0);
        listed = {usb("COM7", 0x1a86, 0x7523, "A1")};
        // QTRY spins the event loop, so the watcher can poll on its own and find the adapter, now
        // listed as COM7 with the same serial.
        QTRY_COMPARE_WITH_TIMEOUT(back.size(), 1, 10000);
        QCOMPARE(back.first().first().toString(), QStringLiteral("COM7"));
        QVERIFY(w.trying());
        w.poll();  // nothing while the try runs
        QCOMPARE(back.size(), 1);
        // A failed try sends the watcher back to watching, and the next poll signals again. A
        // successful try disarms it, so even a poll with the port listed stays silent.
        w.attempt_done(false);
        QTRY_COMPARE_WITH_TIMEOUT(back.size(), 2, 10000);
        w.attempt_done(true);
        QVERIFY(!w.armed());
        w.poll();
        QCOMPARE(back.size(), 2);
    }

    // ---- continuous recording ----

    // What the writer puts on disk reads back through the import as the
    // readings that were recorded (times to the millisecond).
    void recording_reads_back_as_recorded() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("rec");  // made by the writer
        RecorderFormat fmt;
        fmt.unit_label = QStringLiteral("透光率(%)");
        fmt.limits.high = 95.0;
        fmt.limits.normal_max = 1000.0;
        fmt.unif_key = QStringLiteral("cv");
        // Times are seconds since the epoch as doubles. The expected file name 20260304_100000.csv
        // is this start time.
        const double t0 = QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0)).toMSecsSinceEpoch() / 1000.0;
        // One list of (time, value) per probe, in probe order 1, 2, 5, holding only the batches
        // where that probe has a value.
        std::vector<std::vector<std::pair<double, double>>> expected(3);
        {
            ContinuousRecorder rec(folder);
            for (int i = 0; i < 500; ++i) {
                // Steps of 0.0314159 s give times that are not whole milliseconds; 500 batches
                // span about 15.7 s, all within one file.
                const double ts = t0 + i * 0.0314159;
                // Probe 1 rises by 0.001 per batch and probe 2 has a value only every 7th batch.
                // Probe 5 sits at 96.125, above the 95.0 high limit, but is missing every 11th
                // batch.
                std::vector<RecordedProbe> probes{{1, 90.0 + i * 0.001}, {2, std::nullopt}, {5, 96.125}};
                if (i % 7 == 0) probes[1].value = 91.5;
                if (i % 11 == 0) probes[2].value.reset();
                for (int k = 0; k < 3; ++k)
                    if (probes[k].value) expected[k].emplace_back(ts, *probes[k].value);
                rec.append(ts, probes, fmt);
            }
            // drain is called before bytes_written is checked, and the recorder is destroyed at
            // the end of this block before the folder is read.
            rec.drain();
            QVERIFY(rec.bytes_written() > 0);
        }
        const QStringList files = QDir(folder).entryList({"*.csv"}, QDir::Files);
        QCOMPARE(files, QStringList{"20260304_100000.csv"});
        const CsvImport im = read_csv_import(QDir(folder).filePath(files.first()));
        QCOMPARE(int(im.status), int(CsvImport::Status::Ok));
        QCOMPARE(im.records, 500);
        QCOMPARE(int(im.probes.size()), 3);
        const int numbers[] = {1, 2, 5};
        for (int k = 0; k < 3; ++k) {
            const ImportedProbe& p = im.probes[k];
            QCOMPARE(p.number, numbers[k]);
            QCOMPARE(p.readings.size(), expected[k].size());
            for (std::size_t i = 0; i < expected[k].size(); ++i) {
                // Times come back truncated to the millisecond, and the 1e-6 keeps a product such
                // as 1234.9999999 from flooring a millisecond low. Values come back rounded to
                // three decimals, and the alert is 2 above the 95.0 high limit, else 0.
                QCOMPARE(p.readings[i].ts, std::floor(expected[k][i].first * 1000.0 + 1e-6) / 1000.0);
                QCOMPARE(p.readings[i].value, std::round(expected[k][i].second * 1000.0) / 1000.0);
                QCOMPARE(p.readings[i].alert, expected[k][i].second > 95.0 ? 2 : 0);
            }
        }
    }

    // A new file at midnight and whenever the probes change, each named by
    // its first batch.
    void recording_rolls_over() {
        QTemporaryDir dir;
        // One second before midnight, so the third batch, at exactly 00:00:00, falls on the next
        // day.
        const double night = QDateTime(QDate(2026, 3, 4), QTime(23, 59, 59)).toMSecsSinceEpoch() / 1000.0;
        {
            ContinuousRecorder rec(dir.path());
            RecorderFormat fmt;
            rec.append(night, {{1, 1.0}, {2, 2.0}}, fmt);
            rec.append(night + 0.5, {{1, 1.0}, {2, 2.0}}, fmt);
            rec.append(night + 1.0, {{1, 1.0}, {2, 2.0}}, fmt);        // next day
            // A third probe appears in the same second as the previous file's first batch, so the
            // new file's name would clash and gets the _2 suffix.
            rec.append(night + 1.2, {{1, 1.0}, {2, 2.0}, {3, 3.0}}, fmt);  // probe added, same second
            rec.append(night + 1.4, {{1, 1.0}, {2, 2.0}, {3, 3.0}}, fmt);
        }
        const QStringList files = QDir(dir.path()).entryList({"*.csv"}, QDir::Files, QDir::Name);
        QCOMPARE(files, (QStringList{"20260304_235959.csv", "20260305_000000.csv", "20260305_000000_2.csv"}));
        // Two batches before midnight, one after, and two with three probes.
        const int lines[] = {2, 1, 2};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(read_csv_import(QDir(dir.path()).filePath(files[i])).records, lines[i]);
    }

    // The folder cannot be written: one report, the batches kept, and once
    // the folder can be written the writer reports it and catches up.
    void recording_write_error() {
        QTemporaryDir dir;
        // A plain file at this path makes the folder blocked/rec impossible to create until the
        // file is removed.
        const QString blocker = dir.filePath("blocked");
        {
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));  // a file where the folder should be
        }
        std::mutex m;
        QStringList states;
        // The error callback may run on another thread, so states is only read and written under
        // the mutex.
        auto seen = [&] {
            std::lock_guard<std::mutex> g(m);
            return states;
        };
        ContinuousRecorder rec(blocker + "/rec", [&](const QString& e) {
            std::lock_guard<std::mutex> g(m);
            states.append(e);
        });
        // Retrying every 50 ms lets recovery after the file is removed show within the timeout.
        rec.set_retry_after(std::chrono::milliseconds(50));
        RecorderFormat fmt;
        // 1.8e9 s plus one second per batch, with 20 batches before failing() is seen and 20
        // after, all of which must reach the file.
        const double t0 = 1.8e9;
        for (int i = 0; i < 20; ++i) rec.append(t0 + i, {{1, double(i)}}, fmt);
        rec.drain();
        QTRY_VERIFY_WITH_TIMEOUT(rec.failing(), 10000);
        for (int i = 20; i < 40; ++i) rec.append(t0 + i, {{1, double(i)}}, fmt);
        rec.drain();
        // The failure is reported once, not on every 50 ms retry, and with a non-empty message.
        QCOMPARE(seen().size(), 1);  // reported once, not on every retry
        QVERIFY(!seen().first().isEmpty());
        QVERIFY(QFile::remove(blocker));
        // Recovery is reported by a second call that carries an empty string.
        QTRY_VERIFY_WITH_TIMEOUT(!rec.failing() && seen().size() == 2, 10000);
        QCOMPARE(seen().last(), QString());
        rec.drain();
        const QStringList files = QDir(blocker + "/rec").entryList({"*.csv"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const CsvImport im = read_csv_import(blocker + "/rec/" + files.first());
        // All 40 batches, including those held during the failure, end up in one file.
        QCOMPARE(im.records, 40);
    }

    void alarm_events_data() {
        // Probe 1号 has a low limit of 5 and a high limit of 95, with one batch per value, and each
        // event is written as kind@value. A value staying beyond a limit, like 97 after 96, makes
        // no new event. A jump from above to below gives the recovery before the new low crossing,
        // both at the same value.
        QTest::addColumn<QVector<double>>("values");  // one probe, batch after batch
        QTest::addColumn<QStringList>("events");      // kind@value
        QTest::newRow("crossing and back") << QVector<double>{50, 96, 97, 50} << QStringList{"超上限@96", "恢复@50"};
        QTest::newRow("low side") << QVector<double>{50, 4, 50} << QStringList{"超下限@4", "恢复@50"};
        QTest::newRow("straight across") << QVector<double>{96, 4} << QStringList{"超上限@96", "恢复@4", "超下限@4"};
        QTest::newRow("never") << QVector<double>{50, 60} << QStringList{};
    }
    void alarm_events() {
        QFETCH(QVector<double>, values);
        QFETCH(QStringList, events);
        AlertLimits lim;
        lim.low = 5;
        lim.high = 95;
        lim.normal_max = 1000;
        AlarmEventTracker t;
        QStringList got;
        double ts = 0;
        for (double v : values)
            for (const AlarmEvent& e : t.update(++ts, {{QStringLiteral("1号"), v, alert_status(v, lim)}}, std::nullopt, lim))
                got.append(QStringLiteral("%1@%2").arg(e.kind).arg(e.value));
        QCOMPARE(got, events);
    }

    // Two recorders on the same folder, one after the other, each append one event to alarms.csv.
    void alarms_file() {
        QTemporaryDir dir;
        {
            ContinuousRecorder rec(dir.path());
            rec.append_alarm(AlarmEvent{1.8e9, QStringLiteral("平均值"), 96.5, 95.0, QStringLiteral("超上限")});
        }
        {
            ContinuousRecorder rec(dir.path());
            rec.append_alarm(AlarmEvent{1.8e9 + 1, QStringLiteral("平均值"), 94.0, 95.0, QStringLiteral("恢复")});
        }
        QFile f(dir.filePath("alarms.csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Lines end in CRLF. The header is written once and the second recorder appends below the
        // first event, giving three lines.
        const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);  // one header, appended across runs
        QVERIFY(lines[0].endsWith("日期,时间,探头,数值,限值,类型"));
        // Value and limit are written with six decimals.
        QVERIFY2(lines[1].endsWith(",平均值,96.500000,95.000000,超上限"), qPrintable(lines[1]));
        QVERIFY(lines[2].endsWith(",恢复"));
    }

    // cancel after arm keeps the watcher silent even though P is listed.
    void cancelled_watcher_is_silent() {
        Ports listed{plain("P")};
        ReconnectWatcher w([&] { return listed; });
        QSignalSpy back(&w, &ReconnectWatcher::port_returned);
        w.arm(plain("P"));
        w.cancel();
        w.poll();
        QCOMPARE(back.size(), 0);
        // A throwing port list is no port.
        ReconnectWatcher t([]() -> Ports { throw std::runtime_error("no list"); });
        QSignalSpy none(&t, &ReconnectWatcher::port_returned);
        t.arm(plain("P"));
        t.poll();
        QCOMPARE(none.size(), 0);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, which gives the watcher's polling and the QTRY
// macros an event loop.
QTEST_GUILESS_MAIN(TestUnattendedCore)
#include "test_unattended_core.moc"
