// CSV files of recorded readings without widgets: number text, the line
// writer and the splitter, the export's bytes, the import's reading and
// skipping, independence of the locale, and the safe replacement of files.
#include "records/csv_export.h"
#include "records/csv_import.h"
#include "records/csv_reader.h"
#include "records/csv_writer.h"
#include "records/decimal_text.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>
#include <charconv>
#include <clocale>
#include <csignal>
#include <random>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace qwt;

namespace {

QString fixed_text(double v, int d) {
    char buf[FIXED_TEXT_MAX + 8];
    return QString::fromLatin1(buf, int(write_fixed(buf, v, d) - buf));
}

QList<QStringList> split_all(const QByteArray& text, QString* error = nullptr) {
    CsvReader rd(std::string_view(text.constData(), std::size_t(text.size())));
    std::vector<std::string_view> f;
    QList<QStringList> out;
    while (rd.next(f)) {
        QStringList l;
        for (auto s : f) l << QString::fromUtf8(s.data(), int(s.size()));
        out << l;
    }
    if (error) *error = QString::fromStdString(rd.error());
    return out;
}

// Local "'date" and "'time" fields of a time stamp as the export writes them.
QByteArray stamp_fields(double ts) {
    std::string d, t;
    local_date_time(ts, d, t);
    return "'" + QByteArray::fromStdString(d) + ",'" + QByteArray::fromStdString(t);
}

CsvImport import_of(const QByteArray& b, const CsvImportLimits& lim = {}) {
    return parse_csv_import(std::string_view(b.constData(), std::size_t(b.size())), lim);
}

// Recording used by several cases: probes 1 and 3, partly at different
// moments, probe 1 with a repeated and an out-of-order time stamp.
const double T0 = 1700000000.1239;  // milliseconds cut to .123

std::vector<ExportSeries> small_recording() {
    return {{1, {{T0, 95.0}, {T0 + 1, 40.0}, {T0 + 1, 50.0}}, {}},
            {3, {{T0 + 0.5, 19.9}, {T0, 10.0}}, {}}};
}

CsvExportParams small_params(const QString& unit = QStringLiteral("透光率(%)")) {
    CsvExportParams p;
    p.decimals = 3;
    p.unit_label = unit;
    p.limits = AlertLimits{20.0, 90.0, 0.0, 100.0};
    p.unif_key = QStringLiteral("cv");
    return p;
}

QByteArray export_bytes(std::vector<ExportSeries> series, const CsvExportParams& p) {
    CsvExporter ex(std::move(series), p);
    std::string out;
    ex.write_header(out);
    while (ex.write_lines(out, 1 << 20)) {
    }
    return QByteArray::fromStdString(out);
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write_file(const QString& path, const QByteArray& b) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

const QByteArray HEADERS =
    "\xEF\xBB\xBF序号,日期,时间,最大值,最小值,平均值,均匀性,告警数,1号,,2号,\r\n"
    ",,,,,,,,透光率(%),告警,透光率(%),告警\r\n";

}  // namespace

class TestCsv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- numbers ----

    void fixed_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 12.5 << 3 << "12.500";
        QTest::newRow("tie to even down") << 0.125 << 2 << "0.12";
        QTest::newRow("tie to even up") << 0.375 << 2 << "0.38";
        QTest::newRow("binary below the tie") << 2.675 << 2 << "2.67";
        QTest::newRow("no decimals") << 2.5 << 0 << "2";
        QTest::newRow("negative rounding to zero") << -0.0001 << 3 << "-0.000";
        QTest::newRow("negative") << -7.25 << 1 << "-7.2";
        QTest::newRow("large") << 1e20 << 3 << "100000000000000000000.000";
        QTest::newRow("not a number") << qQNaN() << 3 << "nan";
        QTest::newRow("infinity") << -qInf() << 3 << "-inf";
    }
    void fixed() {
        QFETCH(double, v);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(fixed_text(v, decimals), text);
    }

    // The fast path gives the digits of the exact conversion everywhere.
    void fixed_agrees_with_to_chars() {
        std::mt19937_64 g(7);
        std::uniform_real_distribution<double> mag(-6, 12);
        std::uniform_int_distribution<int> dec(0, 6);
        for (int i = 0; i < 300000; ++i) {
            double v = std::pow(10.0, mag(g)) * ((g() & 1) ? -1 : 1);
            if (i % 3 == 0) v = std::round(v * 1000) / 1000 + 0.0005;  // near ties
            const int d = dec(g);
            char want[400];
            const auto r = std::to_chars(want, want + sizeof want, v, std::chars_format::fixed, d);
            const QString w = QString::fromLatin1(want, int(r.ptr - want));
            if (fixed_text(v, d) != w) QFAIL(qPrintable(QStringLiteral("%1 with %2: %3 != %4")
                                                            .arg(v, 0, 'g', 17).arg(d).arg(fixed_text(v, d), w)));
        }
    }

    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("v");
        QTest::newRow("decimal") << "12.345" << true << 12.345;
        QTest::newRow("blanks around") << " 7 " << true << 7.0;
        QTest::newRow("plus sign") << "+3" << true << 3.0;
        QTest::newRow("minus") << "-0.5" << true << -0.5;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        QTest::newRow("trailing point") << "5." << true << 5.0;
        QTest::newRow("many digits") << "0.1000000000000000055511151231257827" << true << 0.1;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("word") << "abc" << false << 0.0;
        QTest::newRow("decimal comma") << "1,5" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("two signs") << "+-1" << false << 0.0;
        QTest::newRow("lone point") << "." << false << 0.0;
        QTest::newRow("not a number") << "nan" << false << 0.0;
        QTest::newRow("infinity") << "inf" << false << 0.0;
        QTest::newRow("overflow") << "1e400" << false << 0.0;
        QTest::newRow("inner blank") << "1 2" << false << 0.0;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, v);
        const QByteArray b = text.toUtf8();
        double got = -99;
        QCOMPARE(parse_decimal(std::string_view(b.constData(), std::size_t(b.size())), got), ok);
        if (ok) QCOMPARE(got, v);
    }

    void parse_agrees_with_from_chars() {
        std::mt19937_64 g(11);
        std::uniform_real_distribution<double> mag(-8, 14);
        std::uniform_int_distribution<int> dec(0, 9);
        for (int i = 0; i < 300000; ++i) {
            char buf[400];
            const double v = std::pow(10.0, mag(g));
            char* e = write_fixed(buf, v, dec(g));
            double want = 0, got = -1;
            std::from_chars(buf, e, want);
            QVERIFY(parse_decimal(std::string_view(buf, std::size_t(e - buf)), got));
            if (got != want) QFAIL(buf);
        }
    }

    // ---- writer and splitter ----

    void writer_quotes_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << "abc" << QByteArray("abc");
        QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
        QTest::newRow("quote") << "say \"hi\"" << QByteArray("\"say \"\"hi\"\"\"");
        QTest::newRow("line feed") << "a\nb" << QByteArray("\"a\nb\"");
        QTest::newRow("carriage return") << "a\rb" << QByteArray("\"a\rb\"");
        QTest::newRow("apostrophe") << "'2024-01-02" << QByteArray("'2024-01-02");
    }
    void writer_quotes() {
        QFETCH(QString, field);
        QFETCH(QByteArray, written);
        std::string out;
        CsvLineWriter w(out);
        w.field(field.toStdString());
        w.empty();
        w.end_line();
        QCOMPARE(QByteArray::fromStdString(out), written + ",\r\n");
        QCOMPARE(split_all(QByteArray::fromStdString(out)), (QList<QStringList>{{field, QString()}}));
    }

    void splitter_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QStringList>>("lines");
        using L = QList<QStringList>;
        QTest::newRow("CR LF") << QByteArray("a,b\r\nc,d\r\n") << L{{"a", "b"}, {"c", "d"}};
        QTest::newRow("LF and CR") << QByteArray("a\nb\rc") << L{{"a"}, {"b"}, {"c"}};
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFx,y") << L{{"x", "y"}};
        QTest::newRow("quoted comma") << QByteArray("\"1,5\",x") << L{{"1,5", "x"}};
        QTest::newRow("doubled quotes") << QByteArray("\"a\"\"b\"\"\",c") << L{{"a\"b\"", "c"}};
        QTest::newRow("line break in quotes")
            << QByteArray("\"l1\r\nl2\",x\r\ny") << L{{"l1\r\nl2", "x"}, {"y"}};
        QTest::newRow("empty line has no fields") << QByteArray("a\r\n\r\nb\r\n") << L{{"a"}, {}, {"b"}};
        QTest::newRow("empty fields") << QByteArray(",,\r\n") << L{{"", "", ""}};
        QTest::newRow("empty quoted") << QByteArray("\"\",x") << L{{"", "x"}};
        QTest::newRow("text after closing quote") << QByteArray("\"ab\"cd,e") << L{{"abcd", "e"}};
        QTest::newRow("quote inside plain field") << QByteArray("a\"b,c") << L{{"a\"b", "c"}};
        QTest::newRow("no final line end") << QByteArray("a,") << L{{"a", ""}};
    }
    void splitter() {
        QFETCH(QByteArray, text);
        QFETCH(QList<QStringList>, lines);
        QString err;
        QCOMPARE(split_all(text, &err), lines);
        QVERIFY(err.isEmpty());
    }

    void splitter_open_quote_is_an_error() {
        QString err;
        const auto lines = split_all("a,b\r\n\"open,\r\nmore", &err);
        QCOMPARE(lines.size(), 1);
        QVERIFY(err.contains(QStringLiteral("line 2")));
    }

    void utf8_check_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("bad");  // -1: valid
        QTest::newRow("ascii") << QByteArray("plain ascii text, long enough") << -1;
        QTest::newRow("chinese") << QByteArray("序号,日期") << -1;
        QTest::newRow("gbk") << QByteArray("ab\xD0\xF2\xBA\xC5") << 2;
        QTest::newRow("cut short") << QByteArray("abc\xE5\xBA") << 3;
        QTest::newRow("overlong") << QByteArray("\xC0\xAF") << 0;
        QTest::newRow("surrogate") << QByteArray("x\xED\xA0\x80") << 1;
    }
    void utf8_check() {
        QFETCH(QByteArray, text);
        QFETCH(int, bad);
        std::size_t at = 0;
        QCOMPARE(valid_utf8(std::string_view(text.constData(), std::size_t(text.size())), at), bad < 0);
        if (bad >= 0) QCOMPARE(int(at), bad);
    }

    // ---- export ----

    void export_bytes_of_a_small_recording() {
        // Probe 1's repeated moment keeps its last value; probe 3 is missing
        // at T0+1 and probe 1 at T0+0.5; limits 20..90 judge the alarms now.
        const QByteArray got = export_bytes(small_recording(), small_params(QStringLiteral("Tr,ans(%)")));
        const QByteArray want =
            "\xEF\xBB\xBF序号,日期,时间,最大值,最小值,平均值,均匀性,告警数,1号,,3号,\r\n"
            ",,,,,,,,\"Tr,ans(%)\",告警,\"Tr,ans(%)\",告警\r\n"
            "1," + stamp_fields(T0) + ",95.000,10.000,52.500,80.952,2,95.000,2,10.000,1\r\n"
            "2," + stamp_fields(T0 + 0.5) + ",19.900,19.900,19.900,,1,,,19.900,1\r\n"
            "3," + stamp_fields(T0 + 1) + ",50.000,50.000,50.000,,0,50.000,,,\r\n";
        QCOMPARE(got, want);
        QVERIFY(stamp_fields(T0).endsWith(".123"));
    }

    void export_summary_options_data() {
        QTest::addColumn<QString>("unif");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QByteArray>("summary");  // columns 4 to 8 of the first line
        QTest::newRow("range, one decimal") << "range" << 1 << QByteArray("95.0,10.0,52.5,85.0,2");
        QTest::newRow("no algorithm") << "" << 3 << QByteArray("95.000,10.000,52.500,,2");
        QTest::newRow("unknown algorithm") << "bogus" << 0 << QByteArray("95,10,52,,2");
    }
    void export_summary_options() {
        QFETCH(QString, unif);
        QFETCH(int, decimals);
        QFETCH(QByteArray, summary);
        CsvExportParams p = small_params();
        p.unif_key = unif;
        p.decimals = decimals;
        const QList<QByteArray> lines = export_bytes(small_recording(), p).split('\n');
        QVERIFY(lines[2].contains("," + summary + ","));
    }

    // Files never follow a decimal-comma locale, neither Qt's nor the C one.
    void numbers_ignore_the_locale() {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const std::string c_before = std::setlocale(LC_NUMERIC, nullptr);
        const bool have_de = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        const QByteArray b = export_bytes(small_recording(), small_params());
        const CsvImport im = import_of(b);
        std::setlocale(LC_NUMERIC, c_before.c_str());
        QLocale::setDefault(before);
        QVERIFY2(have_de, "de_DE.UTF-8 missing: run scripts/install-deps");
        QCOMPARE(QByteArray(probe), QByteArray("1,5"));  // the locale is in force
        QVERIFY(b.contains(",52.500,80.952,"));
        QCOMPARE(im.status, CsvImport::Status::Ok);
        QCOMPARE(im.probes[0].readings[0].value, 95.0);
        QCOMPARE(im.probes[1].readings[1].value, 19.9);
    }

    // ---- import ----

    void import_reads_back_the_export() {
        const CsvImport im = import_of(export_bytes(small_recording(), small_params()));
        QCOMPARE(im.status, CsvImport::Status::Ok);
        QCOMPARE(im.records, 3);
        QCOMPARE(im.columns, 2);
        QCOMPARE(int(im.probes.size()), 2);
        QCOMPARE(im.probes[0].number, 1);
        QCOMPARE(im.probes[1].number, 3);
        const auto& p1 = im.probes[0].readings;
        const auto& p3 = im.probes[1].readings;
        QCOMPARE(int(p1.size()), 2);
        QCOMPARE(int(p3.size()), 2);
        // Values at the file's decimals, times cut to the millisecond, alarm
        // codes as written.
        QCOMPARE(p1[0].value, 95.0);
        QCOMPARE(p1[1].value, 50.0);
        QCOMPARE(p3[0].value, 10.0);
        QCOMPARE(p3[1].value, 19.9);
        QCOMPARE(qRound64(p1[0].ts * 1000), qint64(1700000000123));
        QCOMPARE(qRound64(p3[1].ts * 1000), qint64(1700000000623));
        QCOMPARE(qRound64(p1[1].ts * 1000), qint64(1700000001123));
        QCOMPARE(p1[0].alert, 2);
        QCOMPARE(p1[1].alert, 0);
        QCOMPARE(p3[0].alert, 1);
        // Statistics of the line means 52.5, 19.9 and 50.
        QCOMPARE(im.stats.count, 3);
        QCOMPARE(im.stats.sum, 52.5 + 19.9 + 50.0);
        QCOMPARE(*im.stats.min, 19.9);
        QCOMPARE(*im.stats.max, 52.5);
        QCOMPARE(im.last_values, QVector<double>{50.0});
    }

    void import_lines_data() {
        // One data line after the headers of probes 1 and 2.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("records");   // lines with a readable time stamp
        QTest::addColumn<QVector<double>>("p1");
        QTest::addColumn<QVector<int>>("a1");  // probe 1's alarm codes
        QTest::addColumn<QVector<double>>("p2");
        using D = QVector<double>;
        using I = QVector<int>;
        QTest::newRow("both values") << QByteArray("1,'2024-03-01,'10:00:00.5,,,,,,1.5,1,2.5,2")
                                     << 1 << D{1.5} << I{1} << D{2.5};
        QTest::newRow("no fraction") << QByteArray("1,'2024-03-01,'10:00:00,,,,,,1.5,,2.5,") << 0 << D{}
                                     << I{} << D{};
        QTest::newRow("seven fraction digits")
            << QByteArray("1,'2024-03-01,'10:00:00.1234567,,,,,,1.5,,2.5,") << 0 << D{} << I{} << D{};
        QTest::newRow("six fraction digits, no apostrophes")
            << QByteArray("1,2024-03-01,10:00:00.123456,,,,,,1.5,,2.5,") << 1 << D{1.5} << I{0} << D{2.5};
        QTest::newRow("bad date") << QByteArray("1,'2024-02-30,'10:00:00.1,,,,,,1.5,,2.5,") << 0 << D{}
                                  << I{} << D{};
        QTest::newRow("bad hour") << QByteArray("1,'2024-02-03,'24:00:00.1,,,,,,1.5,,2.5,") << 0 << D{}
                                  << I{} << D{};
        QTest::newRow("bad number skips that probe")
            << QByteArray("1,'2024-03-01,'10:00:00.1,,,,,,abc,1,2.5,") << 1 << D{} << I{} << D{2.5};
        QTest::newRow("empty value") << QByteArray("1,'2024-03-01,'10:00:00.1,,,,,,,1,2.5,") << 1 << D{}
                                     << I{} << D{2.5};
        QTest::newRow("alarm text other than 1 or 2")
            << QByteArray("1,'2024-03-01,'10:00:00.1,,,,,,1.5,3,2.5, 1") << 1 << D{1.5} << I{0} << D{2.5};
        QTest::newRow("short line") << QByteArray("1,'2024-03-01,'10:00:00.1,,,,") << 0 << D{} << I{} << D{};
        QTest::newRow("line ends after probe 1")
            << QByteArray("1,'2024-03-01,'10:00:00.1,,,,,,1.5") << 1 << D{1.5} << I{0} << D{};
        QTest::newRow("quoted comma is not a number")
            << QByteArray("1,'2024-03-01,'10:00:00.1,,,,,,\"1,5\",,2.5,") << 1 << D{} << I{} << D{2.5};
        QTest::newRow("quoted line break in a summary field")
            << QByteArray("1,'2024-03-01,'10:00:00.1,\"x\r\ny\",,,,,1.5,,\"2.5\",") << 1 << D{1.5} << I{0}
            << D{2.5};
        QTest::newRow("summary columns are not read")
            << QByteArray("1,'2024-03-01,'10:00:00.1,999,-5,x,y,7,1.5,,2.5,") << 1 << D{1.5} << I{0} << D{2.5};
    }
    void import_lines() {
        QFETCH(QByteArray, line);
        QFETCH(int, records);
        QFETCH(QVector<double>, p1);
        QFETCH(QVector<int>, a1);
        QFETCH(QVector<double>, p2);
        const CsvImport im = import_of(HEADERS + line + "\r\n");
        QCOMPARE(im.status, CsvImport::Status::Ok);
        QCOMPARE(im.records, records);
        QVector<double> v1, v2;
        QVector<int> c1;
        for (const ProbeRecord& r : im.probes[0].readings) v1 << r.value, c1 << r.alert;
        for (const ProbeRecord& r : im.probes[1].readings) v2 << r.value;
        QCOMPARE(v1, p1);
        QCOMPARE(c1, a1);
        QCOMPARE(v2, p2);
        const int with_values = !p1.isEmpty() || !p2.isEmpty();
        QCOMPARE(im.stats.count, with_values);
    }

    void import_time_stamp() {
        // A fraction of one digit is tenths; the time is local.
        const CsvImport im = import_of(HEADERS + "1,'2024-03-01,'10:00:00.5,,,,,,1,,2,\r\n");
        const QDateTime local(QDate(2024, 3, 1), QTime(10, 0, 0), Qt::LocalTime);
        QCOMPARE(im.probes[0].readings[0].ts, double(local.toSecsSinceEpoch()) + 0.5);
    }

    void import_probe_columns_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("status");
        QTest::addColumn<QVector<int>>("numbers");  // probes read, in order
        QTest::addColumn<QVector<int>>("skipped");
        const QByteArray h = "序号,日期,时间,最大值,最小值,平均值,均匀性,告警数,";
        using I = QVector<int>;
        const int ok = int(CsvImport::Status::Ok), none = int(CsvImport::Status::NoProbeColumns);
        QTest::newRow("0 and above 100 skipped")
            << h + "0号,,5号,,101号,,12号," << ok << I{5, 12} << I{0, 101};
        QTest::newRow("huge number skipped")
            << h + "99999999999999999999号,,2号," << ok << I{2} << I{2147483647};
        QTest::newRow("only probe 0") << h + "0号," << none << I{} << I{0};
        QTest::newRow("scan ends at another field") << h + "1号,,x,,2号," << ok << I{1} << I{};
        QTest::newRow("last name needs a field after it") << h + "1号,,2号" << ok << I{1} << I{};
        QTest::newRow("no probe columns") << h + "x," << none << I{} << I{};
        QTest::newRow("number not decimal") << h + "1a号," << none << I{} << I{};
        QTest::newRow("repeated number shares one probe") << h + "3号,,3号," << ok << I{3} << I{};
    }
    void import_probe_columns() {
        QFETCH(QByteArray, header);
        QFETCH(int, status);
        QFETCH(QVector<int>, numbers);
        QFETCH(QVector<int>, skipped);
        const CsvImport im = import_of(header + "\r\n\r\n1,'2024-03-01,'10:00:00.1,,,,,,1,,2,,3,,4,\r\n");
        QCOMPARE(int(im.status), status);
        QVector<int> got;
        for (const ImportedProbe& p : im.probes) got << p.number;
        QCOMPARE(got, numbers);
        QCOMPARE(im.skipped_numbers, skipped);
    }

    void import_repeated_probe_keeps_column_order() {
        const CsvImport im =
            import_of("a,b,c,d,e,f,g,h,3号,,3号,\r\n\r\n1,'2024-03-01,'10:00:00.1,,,,,,1,,2,\r\n");
        QCOMPARE(int(im.probes[0].readings.size()), 2);
        QCOMPARE(im.probes[0].readings[0].value, 1.0);
        QCOMPARE(im.probes[0].readings[1].value, 2.0);
        QCOMPARE(im.stats.sum, 1.5);
    }

    void import_too_short_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("headers only") << HEADERS;
    }
    void import_too_short() {
        QFETCH(QByteArray, text);
        QCOMPARE(import_of(text).status, CsvImport::Status::TooShort);
    }

    void import_keeps_the_newest_readings() {
        QByteArray b = HEADERS;
        for (int i = 0; i < 10; ++i)
            b += "1,'2024-03-01,'10:00:0" + QByteArray::number(i) + ".1,,,,,," + QByteArray::number(i) + ",,,\r\n";
        CsvImportLimits lim;
        lim.keep = 4;
        const CsvImport im = import_of(b, lim);
        QCOMPARE(im.records, 10);
        QCOMPARE(int(im.probes[0].readings.size()), 4);
        QCOMPARE(im.probes[0].readings.front().value, 6.0);
        QCOMPARE(im.stats.count, 10);
    }

    void import_file_errors() {
        QTemporaryDir dir;
        CsvImport im = read_csv_import(dir.filePath(QStringLiteral("missing.csv")));
        QCOMPARE(im.status, CsvImport::Status::ReadError);
        QVERIFY(!im.error.isEmpty());
        const QString gbk = dir.filePath(QStringLiteral("gbk.csv"));
        QVERIFY(write_file(gbk, HEADERS + "1,'2024-03-01,'10:00:00.1,\xD0\xF2,,,,,1,,2,\r\n"));
        im = read_csv_import(gbk);
        QCOMPARE(im.status, CsvImport::Status::ReadError);
        QVERIFY(im.error.contains(QStringLiteral("UTF-8")));
        const QString open_quote = dir.filePath(QStringLiteral("quote.csv"));
        QVERIFY(write_file(open_quote, HEADERS + "1,'2024-03-01,'10:00:00.1,\"x,,,,,1,,2,\r\n"));
        im = read_csv_import(open_quote);
        QCOMPARE(im.status, CsvImport::Status::ReadError);
        QVERIFY(im.error.contains(QStringLiteral("line 3")));
    }

    void import_cancelled() {
        QByteArray b = HEADERS;
        for (int i = 0; i < 1000; ++i) b += "1,'2024-03-01,'10:00:00.1,,,,,,1,,2,\r\n";
        JobControl ctl;
        ctl.cancel = true;
        QCOMPARE(parse_csv_import(std::string_view(b.constData(), std::size_t(b.size())), {}, &ctl).status,
                 CsvImport::Status::Cancelled);
    }

    // ---- files ----

    void export_file_round_trip() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.csv"));
        CsvExporter ex(small_recording(), small_params());
        const CsvExportOutcome out = write_csv_export(path, ex);
        QVERIFY(out.ok);
        QCOMPARE(out.lines, 3);
        QCOMPARE(read_file(path), export_bytes(small_recording(), small_params()));
        QCOMPARE(read_csv_import(path).records, 3);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.csv")});
    }

    // A failed or cancelled export leaves the earlier file whole and no other file.
    void failed_export_keeps_the_old_file_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("write fails half-way") << "fsize";
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("target is a folder") << "folder";
    }
    void failed_export_keeps_the_old_file() {
        QFETCH(QString, how);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("old.csv"));
        const QByteArray old = "old contents\r\n";
        QVERIFY(write_file(path, old));
        std::vector<ExportSeries> big(1);
        big[0].number = 1;
        for (int i = 0; i < 200000; ++i) big[0].points.emplace_back(T0 + i, 50.0 + i % 7);
        CsvExporter ex(std::move(big), small_params());
        JobControl ctl;
        CsvExportOutcome out;
        if (how == QLatin1String("fsize")) {
#ifdef Q_OS_UNIX
            // Writes beyond 256 KiB fail (with EFBIG) while the limit holds.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit before{};
            getrlimit(RLIMIT_FSIZE, &before);
            rlimit lim = before;
            lim.rlim_cur = 256 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &lim), 0);
            out = write_csv_export(path, ex, &ctl);
            setrlimit(RLIMIT_FSIZE, &before);
#else
            QSKIP("needs a file size limit");
#endif
        } else if (how == QLatin1String("cancel")) {
            ctl.cancel = true;
            out = write_csv_export(path, ex, &ctl);
            QVERIFY(out.cancelled);
        } else {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
            path = dir.filePath(QStringLiteral("sub"));
            out = write_csv_export(path, ex, &ctl);
        }
        QVERIFY(!out.ok);
        if (how != QLatin1String("cancel")) QVERIFY(!out.error.isEmpty());
        QCOMPARE(read_file(dir.filePath(QStringLiteral("old.csv"))), old);
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        left.removeAll(QStringLiteral("sub"));
        QCOMPARE(left, QStringList{QStringLiteral("old.csv")});
    }
};

QTEST_GUILESS_MAIN(TestCsv)
#include "test_csv.moc"
