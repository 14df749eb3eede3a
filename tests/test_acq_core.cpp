// Widget-free arithmetic of the acquisition: alarm codes and state,
// uniformity, batch pairing and statistics, interval units, the snapshot's
// bytes and its atomic replace, and the tab's stored settings.
#include "core/profile.h"
#include "core/settings_guard.h"
#include "acquisition/connect_worker.h"
#include "core/alarm.h"
#include "core/batch_stats.h"
#include "records/live_snapshot.h"
#include "core/network_settings.h"
#include "core/uniformity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace qwt;

// The uniformity rows keep std::optional<double> in QTest columns, which QFETCH reads back through
// QVariant and so needs this metatype declaration.
Q_DECLARE_METATYPE(std::optional<double>)

class TestAcqCore : public QObject {
    Q_OBJECT
    QTemporaryDir cfg_;

private Q_SLOTS:
    // Native and INI user-scope stores both point at the temporary folder before any case makes a
    // QSettings, so the cases that clear and write settings never touch the user's own.
    void initTestCase() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, cfg_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, cfg_.path());
    }

    void alert_status_data() {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("v");
        // alert_status returns 0 for no alarm, 1 below the low limit and 2 above the high limit;
        // readings outside the open range set by the last two AlertLimits fields never alarm.
        QTest::addColumn<int>("code");
        // Transmittance: normal range 0..100 exclusive.
        QTest::newRow("defaults never alarm") << 0.0 << 100.0 << 99.9 << 0;
        // 100 lies outside the open range 0..100, so although it exceeds the high limit of 90 the
        // code is 0; the same holds for 130 here and for 0 and -3 under a low limit of 20.
        QTest::newRow("100 is out of range") << 0.0 << 90.0 << 100.0 << 0;
        QTest::newRow("above 100 is out of range") << 0.0 << 90.0 << 130.0 << 0;
        // Limits are inclusive: a reading equal to a limit is normal, and only 90.1 past 90 or
        // 19.9 below 20 raises a code.
        QTest::newRow("equal to upper is normal") << 0.0 << 90.0 << 90.0 << 0;
        QTest::newRow("just above upper") << 0.0 << 90.0 << 90.1 << 2;
        QTest::newRow("just below lower") << 20.0 << 100.0 << 19.9 << 1;
        QTest::newRow("equal to lower is normal") << 20.0 << 100.0 << 20.0 << 0;
        QTest::newRow("zero is unsettled") << 20.0 << 100.0 << 0.0 << 0;
        QTest::newRow("negative is unsettled") << 20.0 << 100.0 << -3.0 << 0;
        // With low 50 above high 40, 45 is both below low and above high; the result is 2, so the
        // high check takes precedence.
        QTest::newRow("crossed limits count as high") << 50.0 << 40.0 << 45.0 << 2;
        // A high limit of 0 switches the upper check off: 99 exceeds it yet gives 0.
        QTest::newRow("upper 0 is off") << 0.0 << 0.0 << 99.0 << 0;
    }
    void alert_status() {
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, v);
        QFETCH(int, code);
        // The range fields are fixed at 0 and 100 for every row, matching transmittance.
        QCOMPARE(qwt::alert_status(v, AlertLimits{low, high, 0.0, 100.0}), code);
    }

    // apply_alert takes the state, the code of the independent probes, the code of the average
    // channel and whether the port is connected; it updates the state's counters and returns what
    // the tab must do.
    void alert_state_machine() {
        AlertState st;
        // Two alarmed batches: counted twice, the tone at once only on the first.
        AlertOutcome o = apply_alert(st, 2, 0, true);
        // The first alarmed batch starts the repeat timer, sounds at once and marks the upper box
        // because the code is 2.
        QVERIFY(o.start_timer && o.tone_now && o.mark_high && !o.mark_low);
        o = apply_alert(st, 2, 0, true);
        // A second alarmed batch finds the alarm running: no new timer and no immediate tone, yet
        // alert_count still rises to 2.
        QVERIFY(!o.start_timer && !o.tone_now);
        QCOMPARE(st.alert_count, 2);
        // tick_sounds decides whether a timer tick plays the tone, using the connected flag passed
        // in rather than a stored one.
        QVERIFY(tick_sounds(st, true));
        QVERIFY(!tick_sounds(st, false));  // no tone while disconnected
        // Probes below and above: only the upper box is marked (highest code).
        o = apply_alert(st, 2, 1, true);
        QVERIFY(o.mark_high && o.mark_low);
        // Both quiet: the alarm ends, the counter stays.
        o = apply_alert(st, 0, 0, true);
        // The first quiet batch after the alarm stops the timer and is not counted; the count is 3
        // because the mixed batch before it was counted too.
        QVERIFY(o.stop_timer && !o.counted && !st.in_alert);
        QCOMPARE(st.alert_count, 3);
        o = apply_alert(st, 0, 0, true);
        // A second quiet batch has no alarm to end, so no stop is requested.
        QVERIFY(!o.stop_timer);

        // Independent sound off and only independent alarms: counts, no tone.
        AlertState quiet;
        quiet.sound_indep = false;
        o = apply_alert(quiet, 1, 0, true);
        // With independent sound off, an independent low alarm (code 1) still starts the timer,
        // marks the low box and counts, but does not sound.
        QVERIFY(o.start_timer && !o.tone_now && o.mark_low);
        QVERIFY(!tick_sounds(quiet, true));
        QCOMPARE(quiet.alert_count, 1);
        // The average channel still sounds.
        o = apply_alert(quiet, 1, 2, true);
        // The average channel at code 2 has its own sound switch, still on by default, so the tick
        // sounds.
        QVERIFY(tick_sounds(quiet, true));

        // An alarm that starts while disconnected sounds nothing at once.
        AlertState off;
        // An alarm that begins while disconnected asks for no immediate tone.
        QVERIFY(!apply_alert(off, 2, 0, false).tone_now);
    }

    void uniformity_data() {
        QTest::addColumn<QVector<double>>("data");
        QTest::addColumn<std::optional<double>>("range");
        QTest::addColumn<std::optional<double>>("min_max");
        QTest::addColumn<std::optional<double>>("range_pct");
        QTest::addColumn<std::optional<double>>("cv");
        using O = std::optional<double>;
        // Worked row: mean 95, range 100 − 90 = 10, min_max 90/100 × 100 = 90, range_pct 10/95 ×
        // 100 ≈ 10.53, and cv the population deviation √(50/3) ≈ 4.08 over the mean × 100 ≈ 4.297.
        QTest::newRow("90 95 100") << QVector<double>{90, 95, 100} << O(10.0) << O(90.0)
                                   << O(10.0 / 95.0 * 100.0)
                                   << O(std::sqrt(50.0 / 3.0) / 95.0 * 100.0);
        // Fewer than two values yield no measure at all.
        QTest::newRow("one value") << QVector<double>{42} << O() << O() << O() << O();
        QTest::newRow("no value") << QVector<double>{} << O() << O() << O() << O();
        // A zero maximum leaves min_max out and a zero mean leaves range_pct and cv out; for -1
        // and 1 the maximum is 1, so min_max is -1/1 × 100 = -100 and only the mean-based measures
        // vanish.
        QTest::newRow("zeros") << QVector<double>{0, 0} << O(0.0) << O() << O() << O();
        QTest::newRow("zero mean") << QVector<double>{-1, 1} << O(2.0) << O(-100.0) << O() << O();
    }
    void uniformity() {
        using O = std::optional<double>;
        QFETCH(QVector<double>, data);
        QFETCH(O, range);
        QFETCH(O, min_max);
        QFETCH(O, range_pct);
        QFETCH(O, cv);
        // calc_uniformity returns only the keys it could compute, so the loop below checks key
        // presence as well as value.
        const QMap<QString, double> u = qwt::calc_uniformity(data);
        const std::pair<const char*, O> want[] = {
            {"range", range}, {"min_max", min_max}, {"range_pct", range_pct}, {"cv", cv}};
        for (const auto& [key, w] : want) {
            QCOMPARE(u.contains(QLatin1String(key)), w.has_value());
            // Values are compared within 1e-9 because the expectations are computed in a different
            // arithmetic order.
            if (w) QVERIFY2(std::abs(u.value(QLatin1String(key)) - *w) < 1e-9, key);
        }
    }

    void chosen_uniformity_cases() {
        const QVector<double> d{90, 95, 100};
        // The cv of 90, 95, 100 traced in the rows above, shown to three decimals.
        QCOMPARE(QString::number(*chosen_uniformity(d, {QStringLiteral("cv")}), 'f', 3),
                 QStringLiteral("4.297"));
        QVERIFY(!qwt::chosen_uniformity(d, {}));
        // One unknown key anywhere empties the choice, even with a valid key after it.
        QVERIFY(!qwt::chosen_uniformity(d, {QStringLiteral("bogus"), QStringLiteral("cv")}));
        // Splitting on commas drops empty items, so leading, doubled and trailing commas leave
        // only the two keys.
        QCOMPARE(parse_unif_algos(QStringLiteral(",range_pct,,cv,")),
                 (QStringList{QStringLiteral("range_pct"), QStringLiteral("cv")}));
        QCOMPARE(UNIF_ALGOS.size(), 4);
        QCOMPARE(QLatin1String(UNIF_ALGOS[0].key), QLatin1String("range_pct"));
    }

    void pair_batch_cases() {
        using O = std::optional<double>;
        // Shorter list wins; a repeated address keeps its last value, even none.
        const QHash<int, double> m =
            pair_batch({1, 2, 3, 2, 4, 5}, {O(10), O(20), O(30), O(), O(40)});
        // Traced: the pairs are (1,10), (2,20), (3,30), (2,none), (4,40), and address 5 has no
        // sixth value; the later none for 2 erases 20, leaving 1, 3 and 4.
        QCOMPARE(m.value(1), 10.0);
        QVERIFY(!m.contains(2));
        QCOMPARE(m.value(3), 30.0);
        QCOMPARE(m.value(4), 40.0);
        QVERIFY(!m.contains(5));
        // A non-finite number is no value, and overrides an earlier one.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const QHash<int, double> f = pair_batch({1, 2, 3, 3}, {O(nan), O(inf), O(5), O(-inf)});
        // NaN and infinity give addresses 1 and 2 no value; address 3 gets 5, then -inf replaces
        // it with none, so the map ends empty.
        QVERIFY(f.isEmpty());
    }

    void running_stats() {
        RunningStats s;
        // With no samples there is no mean.
        QVERIFY(!s.mean());
        s.add(10);
        // After one sample, min and max are both that sample.
        QCOMPARE(*s.min, 10.0);
        QCOMPARE(*s.max, 10.0);
        s.add(30);
        QCOMPARE(s.count, 2);
        QCOMPARE(*s.max, 30.0);
        QCOMPARE(*s.min, 10.0);
        // The mean is sum over count, (10 + 30) / 2 = 20; mean_of applies the same to a list, (10
        // + 20) / 2 = 15.
        QCOMPARE(*s.mean(), 20.0);
        QCOMPARE(mean_of({10, 20}), 15.0);
    }

    // interval_shown turns stored milliseconds into the number the interval box shows in the
    // chosen unit, and interval_ms_of turns that number back; the back column is what survives the
    // trip.
    void interval_units_data() {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("shown");
        QTest::addColumn<int>("back");
        QTest::newRow("100 ms in s") << 100 << "s" << 0.1 << 100;
        QTest::newRow("2500 ms in s") << 2500 << "s" << 2.5 << 2500;
        // Seconds show one decimal, so 1234 ms shows as 1.2 and returns as 1200: the 34 ms are
        // lost.
        QTest::newRow("1234 ms in s rounds") << 1234 << "s" << 1.2 << 1200;
        QTest::newRow("2500 ms in ms") << 2500 << "ms" << 2500.0 << 2500;
        // Each unit has its own ceiling: 10000 in milliseconds, 9999 in seconds, which maps back
        // to 9999000 ms.
        QTest::newRow("ms capped") << 20000 << "ms" << 10000.0 << 10000;
        QTest::newRow("s capped") << 20000000 << "s" << 9999.0 << 9999000;
        // The seconds box rounds its 0.03 floor to 0.0; the thread still waits 30 ms.
        QTest::newRow("0.0 s runs at the 30 ms floor") << 30 << "s" << 0.0 << 30;
    }
    void interval_units() {
        QFETCH(int, ms);
        QFETCH(QString, unit);
        QFETCH(double, shown);
        QFETCH(int, back);
        QCOMPARE(interval_shown(ms, unit), shown);
        // The return conversion starts from the shown value, not from ms, so rounding and capping
        // carry into back.
        QCOMPARE(interval_ms_of(shown, unit), back);
    }

    // json_number prints the shortest text that reads back as the same double, keeps a trailing .0
    // on integral values, switches to exponent form below 1e-4 and from 1e16, and writes null for
    // non-finite values.
    void json_number_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("rounded") << 99.5 << QByteArray("99.5");
        QTest::newRow("integral keeps .0") << 100.0 << QByteArray("100.0");
        QTest::newRow("zero") << 0.0 << QByteArray("0.0");
        QTest::newRow("tenth") << 0.1 << QByteArray("0.1");
        QTest::newRow("negative") << -0.5 << QByteArray("-0.5");
        QTest::newRow("small fixed") << 0.0001 << QByteArray("0.0001");
        QTest::newRow("small exponent") << 1e-05 << QByteArray("1e-05");
        QTest::newRow("small exponent digits") << 1.5e-07 << QByteArray("1.5e-07");
        QTest::newRow("large fixed") << 1234567890123456.0 << QByteArray("1234567890123456.0");
        QTest::newRow("large exponent") << 1e16 << QByteArray("1e+16");
        QTest::newRow("time stamp") << 1700000000.123456 << QByteArray("1700000000.123456");
        // 1/3 needs all sixteen digits to read back exactly, while 4.297309069 needs only the
        // digits given.
        QTest::newRow("third") << 1.0 / 3.0 << QByteArray("0.3333333333333333");
        QTest::newRow("round trip") << 4.297309069 << QByteArray("4.297309069");
        // JSON has no spelling for these: readers reject NaN and Infinity.
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QByteArray("null");
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << QByteArray("null");
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << QByteArray("null");
    }
    void json_number() {
        QFETCH(double, v);
        QFETCH(QByteArray, text);
        QCOMPARE(qwt::json_number(v), text);
        // Each finite row is also read back with strtod and must give the identical double, which
        // is what the shortest-text rule promises.
        if (std::isfinite(v)) QCOMPARE(std::strtod(text.constData(), nullptr), v);
    }

    void rounding() {
        QCOMPARE(round_to(2.675, 2), 2.67);  // the binary value lies below the tie
        QCOMPARE(round_to(0.125, 2), 0.12);  // exact tie: to even
        // 99.4996 rounded to 3 decimals is 99.500, compared as 99.5.
        QCOMPARE(round_to(99.4996, 3), 99.5);
    }

    void snapshot_bytes() {
        // The bytes are compared exactly: keys in a fixed order, ": " and ", " separators, numbers
        // as json_number prints them, and probes in the order given, 1, 7, 3, not sorted.
        LiveSnapshot s;
        s.timestamp = 1700000000.5;
        s.max = 30.0;
        s.min = 10.0;
        s.avg = 20.0;
        s.uniformity = 4.297;
        s.alarm_count = 1;
        // Each probe is address, value and alert code; a missing value, as for address 7, is
        // written as null.
        s.probes = {{1, 99.5, 0}, {7, std::nullopt, 0}, {3, 91.25, 2}};
        const QByteArray want =
            "{\"timestamp\": 1700000000.5, \"datetime\": \"" + fmt_datetime_ms(1700000000.5).toUtf8() +
            "\", \"max\": 30.0, \"min\": 10.0, \"avg\": 20.0, \"uniformity\": 4.297, "
            "\"alarm_count\": 1, \"probes\": [{\"addr\": 1, \"value\": 99.5, \"alert\": 0}, "
            "{\"addr\": 7, \"value\": null, \"alert\": 0}, "
            "{\"addr\": 3, \"value\": 91.25, \"alert\": 2}]}";
        QCOMPARE(snapshot_json(s), want);

        LiveSnapshot idle;
        idle.timestamp = 1.0;
        // With no statistics set, every summary field is null, the alarm count 0 and the probe
        // list empty.
        QVERIFY(snapshot_json(idle).contains(
            "\"max\": null, \"min\": null, \"avg\": null, \"uniformity\": null, "
            "\"alarm_count\": 0, \"probes\": []}"));
    }

    void datetime_text() {
        const QDateTime dt(QDate(2024, 5, 6), QTime(7, 8, 9, 0));
        const double base = dt.toMSecsSinceEpoch() / 1000.0;
        // Milliseconds are truncated, not rounded: .9999 shows as .999 and .0456 as .045.
        QCOMPARE(fmt_datetime_ms(base + 0.9999), QStringLiteral("2024-05-06 07:08:09.999"));
        QCOMPARE(fmt_datetime_ms(base + 0.0456), QStringLiteral("2024-05-06 07:08:09.045"));
        // A fraction that rounds to a whole second at microsecond precision carries.
        QCOMPARE(fmt_datetime_ms(base + 0.9999996), QStringLiteral("2024-05-06 07:08:10.000"));
    }

    void atomic_replace() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("live_data.json"));
        // The checks below show the replace goes through a rename: a reader of the old file keeps
        // the old bytes, no .tmp file remains, and on Windows the failure comes from MoveFileEx.
        QVERIFY(write_atomically(path, "first"));
        QFile reader(path);
        QVERIFY(reader.open(QIODevice::ReadOnly));  // a reader holds the old file
#ifdef Q_OS_WIN
        // Windows does not replace a file that a reader holds without delete
        // sharing: the write is reported as failed and the old file stays
        // whole, until the reader lets go.
        QString error;
        QVERIFY(!write_atomically(path, "second", &error));
        QVERIFY(error.startsWith(QStringLiteral("MoveFileEx error")));
        QCOMPARE(reader.readAll(), QByteArray("first"));
        reader.close();
        QVERIFY(write_atomically(path, "second"));
#else
        QVERIFY(write_atomically(path, "second"));
        // Elsewhere the held file keeps its old bytes while the path already names the new file.
        QCOMPARE(reader.readAll(), QByteArray("first"));
#endif
        QFile now(path);
        QVERIFY(now.open(QIODevice::ReadOnly));
        QCOMPARE(now.readAll(), QByteArray("second"));
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
        // A folder that does not exist: reported, nothing thrown.
        QVERIFY(!write_atomically(dir.filePath(QStringLiteral("missing/live_data.json")), "x"));
    }

    // choose_port returns the index to preselect: a stored name still listed wins, then a listed
    // command-line name, otherwise a port other than COM1 or /dev/ttyS0, with 0 when that port is
    // the only one.
    void port_choice_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<int>("index");
        QTest::newRow("COM1 and COM4, nothing stored") << QStringList{"COM1", "COM4"} << "" << QStringList{} << 1;
        QTest::newRow("only COM1") << QStringList{"COM1"} << "" << QStringList{} << 0;
        QTest::newRow("stored present") << QStringList{"COM3", "COM1", "COM5"} << "COM5" << QStringList{} << 2;
        // The stored COM9 is no longer listed, and lower-case com1 is still passed over, so the
        // match ignores case.
        QTest::newRow("stored gone") << QStringList{"com1", "COM3"} << "COM9" << QStringList{} << 1;
        QTest::newRow("command-line port wins when nothing is stored")
            << QStringList{"/dev/ttyS0", "/dev/ttyUSB0", "/tmp/x"} << "" << QStringList{"/tmp/x"} << 2;
        QTest::newRow("stored port wins over the command line")
            << QStringList{"/dev/ttyUSB0", "/tmp/x"} << "/dev/ttyUSB0" << QStringList{"/tmp/x"} << 0;
        // A command-line name missing from the list is ignored and the usual choice applies.
        QTest::newRow("unlisted command-line port is passed over")
            << QStringList{"/dev/ttyS0", "/dev/ttyUSB0"} << "" << QStringList{"/tmp/gone"} << 1;
        QTest::newRow("ttyS0 skipped like COM1")
            << QStringList{"/dev/ttyS0", "/dev/ttyS1"} << "" << QStringList{} << 1;
        QTest::newRow("only ttyS0") << QStringList{"/dev/ttyS0"} << "" << QStringList{} << 0;
    }
    void port_choice() {
        QFETCH(QStringList, names);
        QFETCH(QString, stored);
        QFETCH(QStringList, preferred);
        QFETCH(int, index);
        QCOMPARE(choose_port(names, stored, preferred), index);
    }

    void settings_defaults_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("high");
        QTest::addColumn<int>("center");
        // Only the high limit and the y centre and offset differ by instrument: 100 and 55 for
        // transmittance, 10000 and 5 for the other two.
        QTest::newRow("transmittance") << "transmittance" << 100.0 << 55;
        QTest::newRow("irradiance") << "irradiance" << 10000.0 << 5;
        QTest::newRow("luminance") << "luminance" << 10000.0 << 5;
    }
    void settings_defaults() {
        QFETCH(QString, key);
        QFETCH(double, high);
        QFETCH(int, center);
        const Profile& p = profile_for(key);
        QSettings s = main_scope(p);
        // The store is cleared first, so every value below comes from load's defaults, not from an
        // earlier case.
        s.clear();
        const TabSettings t = TabSettings::load(s, p);
        QCOMPARE(t.grid_rows, 1);
        QCOMPARE(t.grid_cols, 1);
        QCOMPARE(t.interval_ms, 100);
        QCOMPARE(t.interval_unit, QStringLiteral("ms"));
        QVERIFY(!t.chk_auto && !t.cb_peak);
        QCOMPARE(t.alert_low, 0.0);
        QCOMPARE(t.alert_high, high);
        QCOMPARE(t.unif_algos, QStringList{QStringLiteral("cv")});
        QVERIFY(t.alert_indep && t.alert_avg && t.sound_indep && t.sound_avg && t.sync_zoom);
        QCOMPARE(t.time_axis, 10);
        QCOMPARE(t.y_center, center);
        QCOMPARE(t.y_offset, center);
        QCOMPARE(t.view, 0);
        QSettings n = network_scope(p);
        n.clear();
        // With nothing stored the last baud rate is 57600 and the last port is empty.
        QCOMPARE(load_last_baud(n), 57600);
        QVERIFY(load_last_port(n).isEmpty());
    }

    // Stored numbers that are not finite or that no box can hold are damage:
    // each takes its default (a NaN low limit once became 10000 and made
    // every reading alarm).
    void damaged_numbers_take_defaults_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        // Each row stores one damaged key as text; the test checks every numeric field, so a bad
        // value must neither stick nor disturb another field.
        QTest::newRow("low nan") << "network_alert_low" << "nan";
        QTest::newRow("low inf") << "network_alert_low" << "inf";
        QTest::newRow("low negative") << "network_alert_low" << "-5";
        QTest::newRow("high nan") << "network_alert_high" << "NaN";
        QTest::newRow("high -inf") << "network_alert_high" << "-inf";
        // 1e300 is finite but beyond what the high-limit box can hold.
        QTest::newRow("high above its box") << "network_alert_high" << "1e300";
        QTest::newRow("rows 0") << "grid_rows" << "0";
        QTest::newRow("cols 9999") << "grid_cols" << "9999";
        QTest::newRow("interval 0") << "network_interval_ms" << "0";
        QTest::newRow("interval text") << "network_interval_ms" << "fast";
        // This lies beyond the int range, so a plain conversion would overflow.
        QTest::newRow("interval beyond int") << "network_interval_ms" << "99999999999";
        QTest::newRow("time axis -1") << "network_time_axis" << "-1";
        QTest::newRow("y centre huge") << "network_y_center" << "100000";
        QTest::newRow("y offset 0") << "network_y_offset" << "0";
        QTest::newRow("view 7") << "network_view" << "7";
    }
    void damaged_numbers_take_defaults() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        const Profile& p = profile_for(QStringLiteral("transmittance"));
        QSettings s = main_scope(p);
        s.clear();
        s.setValue(key, stored);
        const TabSettings t = TabSettings::load(s, p);
        // Comparing against defaults(p) rather than fixed numbers keeps the rows valid whatever
        // the profile's defaults are.
        const TabSettings d = TabSettings::defaults(p);
        QCOMPARE(t.alert_low, d.alert_low);
        QCOMPARE(t.alert_high, d.alert_high);
        QCOMPARE(t.grid_rows, d.grid_rows);
        QCOMPARE(t.grid_cols, d.grid_cols);
        QCOMPARE(t.interval_ms, d.interval_ms);
        QCOMPARE(t.time_axis, d.time_axis);
        QCOMPARE(t.y_center, d.y_center);
        QCOMPARE(t.y_offset, d.y_offset);
        QCOMPARE(t.view, d.view);
    }

    void stored_numbers_data() {
        QTest::addColumn<QVariant>("stored");
        // stored_real and stored_int take the store, key, default, minimum and maximum; the
        // sentinel defaults make each refusal visible.
        QTest::addColumn<double>("real");  // 0.5 when refused
        QTest::addColumn<int>("integer");  // -1 when refused
        QTest::newRow("absent") << QVariant() << 0.5 << -1;
        QTest::newRow("in range") << QVariant(7) << 7.0 << 7;
        // Surrounding spaces in stored text are accepted.
        QTest::newRow("text in range") << QVariant(" 8 ") << 8.0 << 8;
        // 2.25 is a valid real but not whole, so stored_int refuses it while stored_real accepts
        // it; 4.0 below passes both.
        QTest::newRow("real text") << QVariant("2.25") << 2.25 << -1;
        QTest::newRow("whole real") << QVariant(4.0) << 4.0 << 4;
        // Both bounds are inclusive: 10 is kept, while 11 is refused outright, not clamped.
        QTest::newRow("bounds") << QVariant(10) << 10.0 << 10;
        QTest::newRow("above") << QVariant(11) << 0.5 << -1;
        QTest::newRow("nan") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 0.5 << -1;
        QTest::newRow("inf text") << QVariant("inf") << 0.5 << -1;
        QTest::newRow("garbage") << QVariant("abc") << 0.5 << -1;
    }
    void stored_numbers() {
        QFETCH(QVariant, stored);
        QFETCH(double, real);
        QFETCH(int, integer);
        // A scope of its own, so these rows cannot disturb the instrument stores.
        QSettings s(QStringLiteral("QWT"), QStringLiteral("GuardTest"));
        s.clear();
        if (stored.isValid()) s.setValue(QStringLiteral("k"), stored);
        QCOMPARE(stored_real(s, QStringLiteral("k"), 0.5, 0.0, 10.0), real);
        QCOMPARE(stored_int(s, QStringLiteral("k"), -1, 0, 10), integer);
    }

    void stored_baud_rates_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("baud");
        QTest::newRow("9600") << "9600" << 9600;
        // 12345 is a number but not one of the accepted rates, so the default 57600 applies, as it
        // does for 0 and nan.
        QTest::newRow("not a rate") << "12345" << 57600;
        QTest::newRow("zero") << "0" << 57600;
        QTest::newRow("nan") << "nan" << 57600;
    }
    void stored_baud_rates() {
        QFETCH(QString, stored);
        QFETCH(int, baud);
        QSettings n = network_scope(profile_for(QStringLiteral("transmittance")));
        n.clear();
        n.setValue(QStringLiteral("last_baud"), stored);
        QCOMPARE(load_last_baud(n), baud);
    }

    // A settings file Qt reads with a format error is copied aside under a
    // dated name before anything writes it; sound files are left alone.
    void damaged_settings_file_is_copied_aside() {
#ifdef Q_OS_WIN
        QSKIP("settings are registry values on Windows: there is no file to damage");
#endif
        const QVector<SettingsScope> scopes{{QStringLiteral("QWT"), QStringLiteral("Damaged")},
                                            {QStringLiteral("QWT"), QStringLiteral("Sound")}};
        QString damaged_path, sound_path;
        {
            QSettings d(scopes[0].first, scopes[0].second);
            damaged_path = d.fileName();
            QSettings ok(scopes[1].first, scopes[1].second);
            ok.setValue(QStringLiteral("grid_rows"), 3);
            ok.sync();
            sound_path = ok.fileName();
        }
        // The section header lacks its closing bracket and one line holds control bytes and no
        // '=', which Qt reports as a format error.
        const QByteArray held = "[General\ngrid_rows=3\n\x01\x02 garbage without equals\nnetwork_alert_low=12.5\n";
        QDir().mkpath(QFileInfo(damaged_path).path());
        {
            QFile f(damaged_path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(held);
        }
        // The fixed time gives a known suffix: the copy is named after the file path plus
        // .damaged- and this time stamp.
        const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
        // An earlier copy with the same name is kept: the new one is numbered.
        const QString earlier = damaged_path + QStringLiteral(".damaged-20260304-050607");
        {
            QFile e(earlier);
            QVERIFY(e.open(QIODevice::WriteOnly));
            e.write("earlier");
        }
        // set_aside_damaged_settings checks each scope in turn and returns one message line per
        // copy it makes.
        const QStringList lines = set_aside_damaged_settings(scopes, now);
        // The stamped name is taken by the earlier file, so the copy gets -2 appended and the
        // earlier file keeps its bytes.
        const QString copy = earlier + QStringLiteral("-2");
        QCOMPARE(lines, QStringList{QStringLiteral("设置文件无法读取，已另存为 %1，无法读取的设置将使用默认值").arg(copy)});
        QFile c(copy);
        QVERIFY(c.open(QIODevice::ReadOnly));
        QCOMPARE(c.readAll(), held);
        QFile e(earlier);
        QVERIFY(e.open(QIODevice::ReadOnly));
        QCOMPARE(e.readAll(), QByteArray("earlier"));
        // The readable Sound store gets no copy.
        QVERIFY(!QFileInfo::exists(sound_path + QStringLiteral(".damaged-20260304-050607")));
        QFile::remove(copy);
        QFile::remove(earlier);
        QFile::remove(damaged_path);
    }

    // Files that Qt reports as damaged only once their keys are read:
    // binary garbage, UTF-16 text, NUL bytes, in either scope.
    void unreadable_settings_files_are_copied_aside_data() {
        QTest::addColumn<QString>("org");
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<bool>("damaged");
        QByteArray random;
        // A fixed-seed xorshift sequence, so every run writes the same 4096 bytes.
        quint32 x = 2463534242u;
        for (int i = 0; i < 4096; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            random.append(char(x & 0xFF));
        }
        const QString text = QStringLiteral("[General]\ngrid_rows=3\nnetwork_alert_low=12.5\n");
        // The raw 16-bit code units of the text with no byte-order mark; a row below prefixes the
        // two mark bytes.
        const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        QTest::newRow("random bytes") << "QWT" << random << true;
        QTest::newRow("random bytes, network scope") << "Qingwt" << random << true;
        QTest::newRow("UTF-16 with byte-order mark") << "QWT" << QByteArray("\xFF\xFE", 2) + utf16 << true;
        QTest::newRow("UTF-16 without byte-order mark") << "Qingwt" << utf16 << true;
        QTest::newRow("NUL bytes") << "QWT" << QByteArray(64, '\0') << true;
        // UTF-8 text with non-ASCII characters parses cleanly, so no copy is made and no line
        // returned.
        QTest::newRow("UTF-8 text is readable") << "Qingwt" << text.toUtf8() + "name=蓝色\n" << false;
    }
    void unreadable_settings_files_are_copied_aside() {
#ifdef Q_OS_WIN
        QSKIP("settings are registry values on Windows: there is no file to damage");
#endif
        QFETCH(QString, org);
        QFETCH(QByteArray, held);
        QFETCH(bool, damaged);
        // A scope of its own per row: Qt keeps the files it has parsed.
        static int row = 0;
        // The organisation alternates between QWT and Qingwt to cover both scopes, and the counter
        // gives every row a new application name.
        const SettingsScope scope{org, QStringLiteral("Guard%1_Network").arg(++row)};
        QString path;
        {
            QSettings s(scope.first, scope.second);
            path = s.fileName();
        }
        QDir().mkpath(QFileInfo(path).path());
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(held);
        }
        const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
        const QString copy = path + QStringLiteral(".damaged-20260304-050607");
        // Only this row's scope is checked, so other rows' files cannot add lines.
        const QStringList lines = set_aside_damaged_settings({scope}, now);
        if (damaged) {
            QCOMPARE(lines, QStringList{QStringLiteral("设置文件无法读取，已另存为 %1，无法读取的设置将使用默认值").arg(copy)});
            QFile c(copy);
            QVERIFY(c.open(QIODevice::ReadOnly));
            QCOMPARE(c.readAll(), held);
        } else {
            QCOMPARE(lines, QStringList());
            QVERIFY(!QFileInfo::exists(copy));
        }
        QFile::remove(copy);
        QFile::remove(path);
    }

    // The check covers both scopes of every instrument.
    void guarded_scopes() {
        // For each instrument the list must hold the main store under QWT and the network store
        // under Qingwt with _Network appended.
        const QVector<SettingsScope> all = all_settings_scopes();
        for (const QString ns : {"Transmittance", "Irradiance", "Luminance"}) {
            QVERIFY(all.contains(SettingsScope{QStringLiteral("QWT"), ns}));
            QVERIFY(all.contains(SettingsScope{QStringLiteral("Qingwt"), ns + QStringLiteral("_Network")}));
        }
    }

    void settings_round_trip_per_instrument() {
        const Profile& a = profile_for(QStringLiteral("transmittance"));
        const Profile& b = profile_for(QStringLiteral("irradiance"));
        {
            QSettings sa = main_scope(a);
            sa.clear();
            QSettings sb = main_scope(b);
            sb.clear();
        }
        // Starting from defaults(a) and changing every saved field, so the load below only matches
        // if each field is written and read back.
        TabSettings t = TabSettings::defaults(a);
        t.grid_rows = 3;
        t.grid_cols = 4;
        t.interval_ms = 2500;
        t.interval_unit = QStringLiteral("s");
        t.chk_auto = true;
        t.cb_peak = true;
        t.alert_low = 12.5;
        t.alert_high = 88.8;
        t.unif_algos = QStringList{QStringLiteral("range")};  // not written by save
        t.alert_indep = false;
        t.sound_avg = false;
        t.time_axis = 60;
        t.y_center = 40;
        t.y_offset = 20;
        t.sync_zoom = false;
        t.view = 2;
        {
            QSettings s = main_scope(a);
            t.save(s);
        }
        QSettings s = main_scope(a);
        TabSettings r = TabSettings::load(s, a);
        QCOMPARE(r.grid_rows, 3);
        QCOMPARE(r.grid_cols, 4);
        QCOMPARE(r.interval_ms, 2500);
        QCOMPARE(r.interval_unit, QStringLiteral("s"));
        // alert_avg and sound_indep were left unchanged and come back at their default true.
        QVERIFY(r.chk_auto && r.cb_peak && !r.alert_indep && r.alert_avg && r.sound_indep &&
                !r.sound_avg && !r.sync_zoom);
        QCOMPARE(r.alert_low, 12.5);
        QCOMPARE(r.alert_high, 88.8);
        // save does not write the algorithm list, so the load gives the default cv until
        // save_unif_algos stores one.
        QCOMPARE(r.unif_algos, QStringList{QStringLiteral("cv")});
        QCOMPARE(r.time_axis, 60);
        QCOMPARE(r.y_center, 40);
        QCOMPARE(r.y_offset, 20);
        QCOMPARE(r.view, 2);
        save_unif_algos(s, {QStringLiteral("range_pct")});
        QCOMPARE(TabSettings::load(s, a).unif_algos, QStringList{QStringLiteral("range_pct")});

        // The other instrument keeps its own store.
        QSettings sb = main_scope(b);
        // Saving for transmittance left irradiance's store untouched: its grid rows are still the
        // default 1.
        QCOMPARE(TabSettings::load(sb, b).grid_rows, 1);
        QSettings na = network_scope(a), nb = network_scope(b);
        na.setValue(QStringLiteral("last_baud"), 9600);
        nb.setValue(QStringLiteral("last_baud"), 115200);
        QCOMPARE(load_last_baud(na), 9600);
        QCOMPARE(load_last_baud(nb), 115200);

        // Unreadable stored values fall back to the defaults.
        s.setValue(QStringLiteral("grid_rows"), QStringLiteral("many"));
        s.setValue(QStringLiteral("network_alert_high"), QStringLiteral("x"));
        r = TabSettings::load(s, a);
        QCOMPARE(r.grid_rows, 1);
        // Neither text reads as a number, so rows return to 1 and the high limit to
        // transmittance's 100.
        QCOMPARE(r.alert_high, 100.0);
    }
};

// No widgets are created, so the cases run without a GUI application.
QTEST_GUILESS_MAIN(TestAcqCore)
#include "test_acq_core.moc"
