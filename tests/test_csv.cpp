// CSV files of recorded readings without widgets: number text, the
// export's bytes, the import's reading and skipping, its errors, memory and
// the addresses it gives, independence of the locale, and the safe
// replacement of files. The line writer and the splitter: test_csv_reader.
#include "core/lang.h"
#include "core/profile.h"
#include "records/csv_export.h"
#include "records/csv_import.h"
#include "records/csv_reader.h"
#include "records/csv_writer.h"
#include "core/decimal_text.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <clocale>
#include <csignal>
#include <random>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace qwt;

// Lets the data tables carry CsvImportError and std::vector<int> as columns: QTest keeps each
// row's values in QVariant, which needs these types registered.
Q_DECLARE_METATYPE(qwt::CsvImportError)
Q_DECLARE_METATYPE(std::vector<int>)

// Heap use of this process, for bounds on what a reading allocates.
namespace heap_meter {
// live is the number of bytes currently held through the operators below. peak is the highest
// value live has reached since it was last stored. A test sets peak to live before a call and
// reads the difference afterwards.
std::atomic<std::size_t> live{0}, peak{0};
// Each block starts with a header of this size, and its first std::size_t holds the requested size
// so that delete can subtract it. For example, new of 100 bytes mallocs 116, writes 100 at the
// start and returns the block plus 16.
constexpr std::size_t HEAD = 16;  // keeps the alignment of malloc
}  // namespace heap_meter

// Replaces the global operator new so that every allocation of the process is counted, including
// those made inside Qt and the standard library.
void* operator new(std::size_t n) {
    void* b = std::malloc(n + heap_meter::HEAD);
    // The throwing form must not return null, so a failed malloc becomes std::bad_alloc.
    if (!b) throw std::bad_alloc();
    *static_cast<std::size_t*>(b) = n;
    // fetch_add returns the old total, so adding n gives the total that includes this block.
    const std::size_t now = heap_meter::live.fetch_add(n) + n;
    std::size_t pk = heap_meter::peak.load();
    // compare_exchange_weak reloads pk when it fails. The loop therefore ends once peak is already
    // at least now, or once this thread has stored now. A concurrent allocation cannot lower the
    // peak another thread has recorded.
    while (now > pk && !heap_meter::peak.compare_exchange_weak(pk, now)) {
    }
    // The caller gets the memory after the header, so the header cannot be seen through the
    // returned pointer.
    return static_cast<char*>(b) + heap_meter::HEAD;
}
// The array form shares the same header, so delete[] can find the size the same way.
void* operator new[](std::size_t n) { return operator new(n); }
// Every pointer given here must come from the counting new: the size is read from the HEAD bytes
// just before it.
void operator delete(void* p) noexcept {
    // Deleting null does nothing and does not touch the counters, as the standard requires.
    if (!p) return;
    char* b = static_cast<char*>(p) - heap_meter::HEAD;
    // Subtracts the size stored at allocation, not a size passed by the caller.
    heap_meter::live.fetch_sub(*reinterpret_cast<std::size_t*>(b));
    std::free(b);
}
void operator delete[](void* p) noexcept { operator delete(p); }
// The sized forms ignore the size argument and go through the stored header, so both paths
// subtract the same amount.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
// The standard library's temporary buffers come from the nothrow forms and
// go back through the sized delete above: they must carry the same header.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    // Delegates to the counting form so that nothrow blocks carry the header too. A bad_alloc is
    // turned into the null result the nothrow form must give.
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

// Formats v with d decimals through write_fixed on a stack buffer. write_fixed returns the end of
// what it wrote, so the length is that pointer minus the start. The buffer has 8 bytes more than
// FIXED_TEXT_MAX.
QString fixed_text(double v, int d) {
    char buf[FIXED_TEXT_MAX + 8];
    return QString::fromLatin1(buf, int(write_fixed(buf, v, d) - buf));
}

// Local "'date" and "'time" fields of a time stamp as the export writes them.
QByteArray stamp_fields(double ts) {
    // local_date_time fills the date and time texts for ts. Each is prefixed with an apostrophe
    // and the two are joined by a comma, giving the two cells of a data line.
    std::string d, t;
    local_date_time(ts, d, t);
    return "'" + QByteArray::fromStdString(d) + ",'" + QByteArray::fromStdString(t);
}

// Parses bytes held in memory rather than a file, with default limits unless a case gives its own.
CsvImport import_of(const QByteArray& b, const CsvImportLimits& lim = {}) {
    return parse_csv_import(std::string_view(b.constData(), std::size_t(b.size())), lim);
}

// Recording used by several cases: probes 1 and 3, partly at different
// moments, probe 1 with a repeated and an out-of-order time stamp.
const double T0 = 1700000000.1239;  // milliseconds cut to .123

// Probe 1 has two points at T0 + 1 (40, then 50). Probe 3's points are listed later-time first, so
// the export must order lines by time, not by input order.
std::vector<ExportSeries> small_recording() {
    return {{1, {{T0, 95.0}, {T0 + 1, 40.0}, {T0 + 1, 50.0}}, {}},
            {3, {{T0 + 0.5, 19.9}, {T0, 10.0}}, {}}};
}

// Three decimals and alert limits whose first two values, 20 and 90, decide the alarm codes in the
// expected lines. The unit text may be replaced to test quoting.
CsvExportParams small_params(const QString& unit = QStringLiteral("透光率(%)")) {
    CsvExportParams p;
    p.decimals = 3;
    p.unit_label = unit;
    // With these limits a value above 90 is written with alarm code 2 and one below 20 with code
    // 1. The expected export shows 95 as 2 and 10 and 19.9 as 1.
    p.limits = AlertLimits{20.0, 90.0, 0.0, 100.0};
    p.unif_key = QStringLiteral("cv");
    return p;
}

// The header is written first. write_lines is then called with 1 << 20 until it returns false, so
// every line is appended to one string.
QByteArray export_bytes(std::vector<ExportSeries> series, const CsvExportParams& p) {
    CsvExporter ex(std::move(series), p);
    std::string out;
    ex.write_header(out);
    while (ex.write_lines(out, 1 << 20)) {
    }
    return QByteArray::fromStdString(out);
}

// A file that cannot be opened reads as empty bytes, so a missing file compares like an empty one.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool write_file(const QString& path, const QByteArray& b) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

const QByteArray HEADERS =
    "\xEF\xBB\xBF序号,日期,时间,最大值,最小值,平均值,均匀性,告警数,1号,,2号,\r\n"
    ",,,,,,,,透光率(%),告警,透光率(%),告警\r\n";

}  // namespace

// The temporary folder lives for the whole run and takes every settings and application-folder
// write, including the language set by the error-text cases.
class TestCsv : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private Q_SLOTS:
    void initTestCase() {
        // The language is stored with the instrument's settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        set_app_dir(dir_.path());
    }

    // ---- numbers ----

    void fixed_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 12.5 << 3 << "12.500";
        // 0.125 and 0.375 are exact in binary, so these are real ties and go to the even last
        // digit: 0.12 and 0.38.
        QTest::newRow("tie to even down") << 0.125 << 2 << "0.12";
        QTest::newRow("tie to even up") << 0.375 << 2 << "0.38";
        // The double nearest 2.675 lies slightly below it, so the exact conversion rounds down to
        // 2.67.
        QTest::newRow("binary below the tie") << 2.675 << 2 << "2.67";
        // With no decimals no point is written, and 2.5 ties to the even 2.
        QTest::newRow("no decimals") << 2.5 << 0 << "2";
        // The sign is kept when a negative value rounds to zero.
        QTest::newRow("negative rounding to zero") << -0.0001 << 3 << "-0.000";
        QTest::newRow("negative") << -7.25 << 1 << "-7.2";
        // Large values are written in full with no exponent, as to_chars in fixed format does.
        QTest::newRow("large") << 1e20 << 3 << "100000000000000000000.000";
        // Not-a-number and infinity come out as lowercase words, infinity with its sign.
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
        // Fixed seeds make any failing value repeat on the next run.
        std::mt19937_64 g(7);
        std::uniform_real_distribution<double> mag(-6, 12);
        std::uniform_int_distribution<int> dec(0, 6);
        for (int i = 0; i < 300000; ++i) {
            // Magnitudes from 10^-6 to 10^12 with a random sign taken from the generator's low
            // bit.
            double v = std::pow(10.0, mag(g)) * ((g() & 1) ? -1 : 1);
            // Puts every third value close to a tie at three decimals. For example, 1.2345 becomes
            // round(1234.5)/1000 + 0.0005 = 1.2355.
            if (i % 3 == 0) v = std::round(v * 1000) / 1000 + 0.0005;  // near ties
            const int d = dec(g);
            char want[400];
            // to_chars in fixed format with precision d gives the correctly rounded text used as
            // the reference.
            const auto r = std::to_chars(want, want + sizeof want, v, std::chars_format::fixed, d);
            const QString w = QString::fromLatin1(want, int(r.ptr - want));
            // The value is printed with 17 significant digits so that the failing double can be
            // rebuilt exactly.
            if (fixed_text(v, d) != w) QFAIL(qPrintable(QStringLiteral("%1 with %2: %3 != %4")
                                                            .arg(v, 0, 'g', 17).arg(d).arg(fixed_text(v, d), w)));
        }
    }

    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("v");
        QTest::newRow("decimal") << "12.345" << true << 12.345;
        // Blanks around the number are accepted, while the "inner blank" row shows blanks inside
        // it are not.
        QTest::newRow("blanks around") << " 7 " << true << 7.0;
        QTest::newRow("plus sign") << "+3" << true << 3.0;
        QTest::newRow("minus") << "-0.5" << true << -0.5;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        QTest::newRow("trailing point") << "5." << true << 5.0;
        // More digits than a double can hold still round to the nearest double, here 0.1.
        QTest::newRow("many digits") << "0.1000000000000000055511151231257827" << true << 0.1;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("word") << "abc" << false << 0.0;
        // A comma never counts as a decimal point, whatever the locale.
        QTest::newRow("decimal comma") << "1,5" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("two signs") << "+-1" << false << 0.0;
        QTest::newRow("lone point") << "." << false << 0.0;
        // Only finite results are accepted: nan, inf and an exponent that overflows all fail.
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
        // got is only compared when parsing succeeds, so its value after a failure is not checked.
        double got = -99;
        QCOMPARE(parse_decimal(std::string_view(b.constData(), std::size_t(b.size())), got), ok);
        if (ok) QCOMPARE(got, v);
    }

    // Every text write_fixed produces must parse back to the same double as from_chars gives, so
    // exported numbers read back exactly.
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
        // The .1239 of T0 is cut, not rounded, to .123.
        QVERIFY(stamp_fields(T0).endsWith(".123"));
    }

    void export_summary_options_data() {
        QTest::addColumn<QString>("unif");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QByteArray>("summary");  // columns 4 to 8 of the first line
        // With "range" the uniformity is 95 − 10 = 85.0.
        QTest::newRow("range, one decimal") << "range" << 1 << QByteArray("95.0,10.0,52.5,85.0,2");
        // An empty or unknown key leaves the uniformity cell empty. With 0 decimals the mean 52.5
        // ties to the even 52.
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
        // Split on '\n', lines[0] and lines[1] are the headers, so lines[2] is the first data
        // line.
        const QList<QByteArray> lines = export_bytes(small_recording(), p).split('\n');
        // The commas on both sides make the match a run of whole cells.
        QVERIFY(lines[2].contains("," + summary + ","));
    }

    // Files never follow a decimal-comma locale, neither Qt's nor the C one.
    void numbers_ignore_the_locale() {
        // Both locales are saved so they can be put back before any check runs.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const std::string c_before = std::setlocale(LC_NUMERIC, nullptr);
        // glibc's name first, then the Windows runtime's.
        bool have_de = false;
        // Tries each name until one is accepted. have_de records whether any was.
        for (const char* name : {"de_DE.UTF-8", "de-DE", "German_Germany.1252"})
            if (!have_de) have_de = std::setlocale(LC_NUMERIC, name) != nullptr;
        char probe[16];
        // Formatted through the C library to show that the C numeric locale now writes a decimal
        // comma.
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        const QByteArray b = export_bytes(small_recording(), small_params());
        const CsvImport im = import_of(b);
        // Both locales are restored before the checks, because a failing QVERIFY returns early and
        // would leave the process in the German locale.
        std::setlocale(LC_NUMERIC, c_before.c_str());
        QLocale::setDefault(before);
        QVERIFY2(have_de, "de_DE.UTF-8 missing: run scripts/install-deps");
        QCOMPARE(QByteArray(probe), QByteArray("1,5"));  // the locale is in force
        QVERIFY(b.contains(",52.500,80.952,"));
        QCOMPARE(im.status, CsvImport::Status::Ok);
        // The import under the same locales still reads points with a decimal point.
        QCOMPARE(im.probes[0].readings[0].value, 95.0);
        QCOMPARE(im.probes[1].readings[1].value, 19.9);
    }

    // ---- import ----

    void import_reads_back_the_export() {
        const CsvImport im = import_of(export_bytes(small_recording(), small_params()));
        QCOMPARE(im.status, CsvImport::Status::Ok);
        // Three data lines with readable time stamps.
        QCOMPARE(im.records, 3);
        QCOMPARE(im.columns, 2);
        // Probes appear in header order, 1 then 3.
        QCOMPARE(int(im.probes.size()), 2);
        QCOMPARE(im.probes[0].number, 1);
        QCOMPARE(im.probes[1].number, 3);
        const auto& p1 = im.probes[0].readings;
        const auto& p3 = im.probes[1].readings;
        // Each probe gets only the cells that hold a value: probe 1 has none at T0 + 0.5, and
        // probe 3 has none at T0 + 1.
        QCOMPARE(int(p1.size()), 2);
        QCOMPARE(int(p3.size()), 2);
        // Values at the file's decimals, times cut to the millisecond, alarm
        // codes as written.
        QCOMPARE(p1[0].value, 95.0);
        QCOMPARE(p1[1].value, 50.0);
        QCOMPARE(p3[0].value, 10.0);
        QCOMPARE(p3[1].value, 19.9);
        // Times × 1000: T0 cut to .123, T0 + 0.5 to .623 and T0 + 1 to 1.123.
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
        // Matches the last line, where only probe 1 has a value.
        QCOMPARE(im.last_values, QVector<double>{50.0});
    }

    void import_lines_data() {
        // One data line after the headers of probes 1 and 2.
        QTest::addColumn<QByteArray>("line");
        // Counts lines whose time stamp parses, whether or not any probe value is read.
        QTest::addColumn<int>("records");   // lines with a readable time stamp
        QTest::addColumn<QVector<double>>("p1");
        QTest::addColumn<QVector<int>>("a1");  // probe 1's alarm codes
        QTest::addColumn<QVector<double>>("p2");
        using D = QVector<double>;
        using I = QVector<int>;
        QTest::newRow("both values") << QByteArray("1,'2024-03-01,'10:00:00.5,,,,,,1.5,1,2.5,2")
                                     << 1 << D{1.5} << I{1} << D{2.5};
        // A time without a fraction rejects the whole line, so no record and no readings.
        QTest::newRow("no fraction") << QByteArray("1,'2024-03-01,'10:00:00,,,,,,1.5,,2.5,") << 0 << D{}
                                     << I{} << D{};
        QTest::newRow("seven fraction digits")
            << QByteArray("1,'2024-03-01,'10:00:00.1234567,,,,,,1.5,,2.5,") << 0 << D{} << I{} << D{};
        // Six fraction digits are accepted, and the apostrophes are optional. An empty alarm cell
        // reads as 0.
        QTest::newRow("six fraction digits, no apostrophes")
            << QByteArray("1,2024-03-01,10:00:00.123456,,,,,,1.5,,2.5,") << 1 << D{1.5} << I{0} << D{2.5};
        // 30 February and hour 24 are both rejected as invalid times.
        QTest::newRow("bad date") << QByteArray("1,'2024-02-30,'10:00:00.1,,,,,,1.5,,2.5,") << 0 << D{}
                                  << I{} << D{};
        QTest::newRow("bad hour") << QByteArray("1,'2024-02-03,'24:00:00.1,,,,,,1.5,,2.5,") << 0 << D{}
                                  << I{} << D{};
        // An unreadable value drops only that probe's cell. The line still counts as a record.
        QTest::newRow("bad number skips that probe")
            << QByteArray("1,'2024-03-01,'10:00:00.1,,,,,,abc,1,2.5,") << 1 << D{} << I{} << D{2.5};
        QTest::newRow("empty value") << QByteArray("1,'2024-03-01,'10:00:00.1,,,,,,,1,2.5,") << 1 << D{}
                                     << I{} << D{2.5};
        // Probe 1's alarm text 3 reads as 0. Probe 2's " 1" is not checked because its alarm codes
        // are not collected.
        QTest::newRow("alarm text other than 1 or 2")
            << QByteArray("1,'2024-03-01,'10:00:00.1,,,,,,1.5,3,2.5, 1") << 1 << D{1.5} << I{0} << D{2.5};
        // A line that ends inside the summary columns gives no record.
        QTest::newRow("short line") << QByteArray("1,'2024-03-01,'10:00:00.1,,,,") << 0 << D{} << I{} << D{};
        QTest::newRow("line ends after probe 1")
            << QByteArray("1,'2024-03-01,'10:00:00.1,,,,,,1.5") << 1 << D{1.5} << I{0} << D{};
        QTest::newRow("quoted comma is not a number")
            << QByteArray("1,'2024-03-01,'10:00:00.1,,,,,,\"1,5\",,2.5,") << 1 << D{} << I{} << D{2.5};
        // The quoted line break stays inside its field, and the quoted "2.5" is read as a number.
        QTest::newRow("quoted line break in a summary field")
            << QByteArray("1,'2024-03-01,'10:00:00.1,\"x\r\ny\",,,,,1.5,,\"2.5\",") << 1 << D{1.5} << I{0}
            << D{2.5};
        // Summary cells are not parsed at all, so arbitrary text there changes nothing.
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
        // The comma operator fills the value and alarm lists in lock-step for each reading.
        for (const ProbeRecord& r : im.probes[0].readings) v1 << r.value, c1 << r.alert;
        for (const ProbeRecord& r : im.probes[1].readings) v2 << r.value;
        QCOMPARE(v1, p1);
        QCOMPARE(c1, a1);
        QCOMPARE(v2, p2);
        // The statistics count a line only when at least one probe value was read from it: 1 or 0
        // here.
        const int with_values = !p1.isEmpty() || !p2.isEmpty();
        QCOMPARE(im.stats.count, with_values);
    }

    void import_time_stamp() {
        // A fraction of one digit is tenths; the time is local.
        const CsvImport im = import_of(HEADERS + "1,'2024-03-01,'10:00:00.5,,,,,,1,,2,\r\n");
        // The stamp is read as local time. The one-digit fraction .5 adds half a second.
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
        // Statuses are compared as int because the data column is int.
        const int ok = int(CsvImport::Status::Ok), none = int(CsvImport::Status::NoProbeColumns);
        // Numbers 0 and above 100 are left out of probes and listed in skipped_numbers, in header
        // order.
        QTest::newRow("0 and above 100 skipped")
            << h + "0号,,5号,,101号,,12号," << ok << I{5, 12} << I{0, 101};
        // A number too large for int is listed as INT_MAX (2147483647).
        QTest::newRow("huge number skipped")
            << h + "99999999999999999999号,,2号," << ok << I{2} << I{2147483647};
        // A header whose only probe columns are skipped counts as having none.
        QTest::newRow("only probe 0") << h + "0号," << none << I{} << I{0};
        // The scan stops at the first name that is not a probe name, so the later 2号 is not read.
        QTest::newRow("scan ends at another field") << h + "1号,,x,,2号," << ok << I{1} << I{};
        // A name not followed by a further field is not taken, so 2号 at the end of the line is
        // dropped.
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

    // Both 3号 columns feed one probe, in column order: values 1 then 2. The line mean 1.5 becomes
    // the statistics sum.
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
        // None of these has a data line after the two header lines.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("headers only") << HEADERS;
    }
    void import_too_short() {
        QFETCH(QByteArray, text);
        QCOMPARE(import_of(text).status, CsvImport::Status::TooShort);
    }

    // Ten lines with probe 1 values 0 to 9. keep = 4 retains the newest four, so the first kept is
    // 6. records and the statistics still count all ten.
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

    void import_file_errors_data() {
        // An empty file column means nothing is written, so the path does not exist.
        QTest::addColumn<QByteArray>("file");  // empty: no such file
        QTest::addColumn<int>("kind");
        QTest::addColumn<qulonglong>("at");
        using K = CsvImportError::Kind;
        QTest::newRow("missing") << QByteArray() << int(K::Open) << qulonglong(0);
        // The data line's prefix "1,'2024-03-01,'10:00:00.1," is 26 bytes. The first non-UTF-8
        // byte is therefore at 0-based offset HEADERS.size() + 26.
        QTest::newRow("gbk") << QByteArray(HEADERS + "1,'2024-03-01,'10:00:00.1,\xD0\xF2,,,,,1,,2,\r\n")
                             << int(K::NotUtf8) << qulonglong(HEADERS.size() + 26);
        // The zero byte at offset 0 passes, and the stray continuation byte 0x9F at offset 1 is
        // reported.
        QTest::newRow("binary") << QByteArray("\x00\x9F\x92\x96\x01", 5) << int(K::NotUtf8) << qulonglong(1);
        QTest::newRow("utf-16 little-endian")
            << QByteArray::fromRawData(reinterpret_cast<const char*>(u"\uFEFF序号,日期"), 12) << int(K::Utf16)
            << qulonglong(0);
        QTest::newRow("utf-16 big-endian") << QByteArray("\xFE\xFF\x5E\x8F", 4) << int(K::Utf16) << qulonglong(0);
        QTest::newRow("open quote") << QByteArray(HEADERS + "1,'2024-03-01,'10:00:00.1,\"x,,,,,1,,2,\r\n")
                                    << int(K::OpenQuote) << qulonglong(3);
    }
    void import_file_errors() {
        QFETCH(QByteArray, file);
        QFETCH(int, kind);
        QFETCH(qulonglong, at);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.csv"));
        if (!file.isEmpty()) QVERIFY(write_file(path, file));
        const CsvImport im = read_csv_import(path);
        QCOMPARE(im.status, CsvImport::Status::ReadError);
        QCOMPARE(int(im.error.kind), kind);
        QCOMPARE(im.error.at, at);
        // A missing file carries a detail text to show the operator.
        if (file.isEmpty()) QVERIFY(!im.error.detail.isEmpty());
    }

    // What the operator reads, in either language, the numbers put in.
    void import_error_texts_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<CsvImportError>("error");
        QTest::addColumn<QString>("text");
        using K = CsvImportError::Kind;
        // Fields in order: kind, line, limit, detail. The Open detail is appended after the colon.
        const CsvImportError open{K::Open, 0, 0, QStringLiteral("No such file or directory")};
        const CsvImportError bad{K::NotUtf8, 0, 0, {}};
        const CsvImportError utf16{K::Utf16, 0, 0, {}};
        const CsvImportError quote{K::OpenQuote, 7, 0, {}};
        const CsvImportError longer{K::LineTooLong, 3, 1 << 20, {}};
        const CsvImportError odd{K::LineTooLong, 1, 64, {}};
        const CsvImportError memory{K::OutOfMemory, 0, 0, {}};
        QTest::newRow("zh open") << "zh" << open << "无法打开文件：No such file or directory";
        QTest::newRow("en open") << "en" << open << "Cannot open the file: No such file or directory";
        // at = 0 is shown to the operator as byte 1.
        QTest::newRow("zh not utf-8") << "zh" << bad << "文件不是 UTF-8 文本（第 1 个字节无法识别）";
        QTest::newRow("en not utf-8") << "en" << bad << "The file is not UTF-8 text (byte 1 cannot be read)";
        QTest::newRow("zh utf-16") << "zh" << utf16 << "文件是 UTF-16 文本，请另存为 UTF-8 后再导入";
        QTest::newRow("en utf-16") << "en" << utf16 << "The file is UTF-16 text: save it as UTF-8 and import it again";
        QTest::newRow("zh open quote") << "zh" << quote << "第 7 行开始的引号字段没有结束";
        QTest::newRow("en open quote") << "en" << quote << "Unterminated quoted field starting on line 7";
        // A limit of 1 << 20 is shown as 1 MB, and 64 as 64 B.
        QTest::newRow("zh too long") << "zh" << longer << "第 3 行过长（超过 1 MB）";
        QTest::newRow("en too long") << "en" << longer << "Line 3 is too long (over 1 MB)";
        QTest::newRow("en too long, bytes") << "en" << odd << "Line 1 is too long (over 64 B)";
        QTest::newRow("zh memory") << "zh" << memory << "内存不足";
        QTest::newRow("en memory") << "en" << memory << "Out of memory";
    }
    void import_error_texts() {
        QFETCH(QString, lang);
        QFETCH(CsvImportError, error);
        QFETCH(QString, text);
        set_lang(lang);
        const QString got = import_error_text(error);
        // Chinese is restored before comparing, so a failed comparison does not leave English set
        // for later cases.
        set_lang(QStringLiteral("zh"));
        QCOMPARE(got, text);
    }

    // A line longer than anything the export writes is an error naming the
    // line, wherever it is; the file's other lines are not taken.
    void import_long_line_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qulonglong>("limit");
        QTest::addColumn<qulonglong>("line");
        const QByteArray good = "1,'2024-03-01,'10:00:00.1,,,,,,1,,2,\r\n";
        // 2 << 20 commas is twice the 1 << 20 limit given to these rows.
        const QByteArray commas(2 << 20, ',');
        QTest::newRow("header of commas") << QByteArray(commas + "\r\n\r\n" + good) << qulonglong(1 << 20)
                                          << qulonglong(1);
        QTest::newRow("data line of commas") << QByteArray(HEADERS + good + commas) << qulonglong(1 << 20)
                                             << qulonglong(4);
        QTest::newRow("one long field") << QByteArray(HEADERS + good + good + QByteArray(200, '7') + "\r\n" + good)
                                        << qulonglong(128) << qulonglong(5);
        QTest::newRow("quoted line breaks") << QByteArray(HEADERS + "\"" + QByteArray(200, '\n') + "\"," + good)
                                            << qulonglong(128) << qulonglong(3);
    }
    void import_long_line() {
        QFETCH(QByteArray, text);
        QFETCH(qulonglong, limit);
        QFETCH(qulonglong, line);
        CsvImportLimits lim;
        lim.max_line = std::size_t(limit);
        const CsvImport im = import_of(text, lim);
        QCOMPARE(im.status, CsvImport::Status::ReadError);
        QCOMPARE(im.error.kind, CsvImportError::Kind::LineTooLong);
        QCOMPARE(im.error.at, line);
        QCOMPARE(im.error.limit, limit);
        // The good lines before the long one are not kept either.
        QVERIFY(im.probes.empty());
    }

    // The reading itself needs no more than a few times the file: fields
    // that no probe column asks for are not held, nor is the header kept.
    // Counted on the heap, as allocated, not measured from outside.
    void import_memory_is_bounded_by_the_file_data() {
        QTest::addColumn<QByteArray>("text");
        const QByteArray good = "1,'2024-03-01,'10:00:00.1,,,,,,1,,2,\r\n";
        // A line of commas 64 bytes short of 1 << 20.
        const QByteArray commas((1 << 20) - 64, ',');
        QTest::newRow("wide header") << QByteArray("a,b,c,d,e,f,g,h,1号," + commas + "\r\n\r\n" + good);
        // 150000 copies of "5号,," (six bytes each): many columns that all name one probe.
        QTest::newRow("probe columns up to the limit")
            << QByteArray("a,b,c,d,e,f,g,h," + QByteArray("5号,,").repeated(150000) + "\r\n\r\n" + good);
        QTest::newRow("wide data line") << QByteArray(HEADERS + good + "1,'2024-03-01,'10:00:00.2" + commas + "\r\n");
        QTest::newRow("many short lines") << QByteArray(HEADERS + QByteArray(",\r\n").repeated(300000) + good);
        // 400000 doubled quotes make one quoted header field of 800000 bytes.
        QTest::newRow("quoted header field")
            << QByteArray("\"" + QByteArray("\"\"").repeated(400000) + "\",b,c,d,e,f,g,h,1号,\r\n\r\n" + good);
        // Too long for the line limit: the reading ends with an error and delivers no readings.
        QTest::newRow("too long") << QByteArray(HEADERS + good + QByteArray(3 << 20, ','));
    }
    void import_memory_is_bounded_by_the_file() {
        QFETCH(QByteArray, text);
        // Takes the readings and keeps none: what they need is not counted.
        struct Counter : ImportSink {
            int n = 0;
            void begin(int, std::size_t) override {}
            void reading(int, const ProbeRecord&) override { ++n; }
        } sink;
        const std::size_t before = heap_meter::live.load();
        // Resetting peak to the present total makes peak minus before the most extra heap held at
        // any moment during the parse.
        heap_meter::peak.store(before);
        const CsvImport im = parse_csv_import(std::string_view(text.constData(), std::size_t(text.size())), {},
                                              nullptr, &sink);
        const std::size_t used = heap_meter::peak.load() - before;
        // Allows at most three bytes of heap per byte of file.
        QVERIFY2(used <= 3 * std::size_t(text.size()),
                 qPrintable(QStringLiteral("%1 bytes for a file of %2").arg(used).arg(text.size())));
        // A successful parse must have delivered at least one reading to the sink. Error outcomes
        // pass without one.
        QVERIFY(im.status != CsvImport::Status::Ok || sink.n > 0);
    }

    // Probe k of a file is the cell at position k: a cell that polls a
    // device keeps it; a cell without an address gets one that no other
    // cell has, k when it is free.
    void import_addresses_data() {
        QTest::addColumn<std::vector<int>>("current");
        QTest::addColumn<std::vector<int>>("numbers");
        QTest::addColumn<std::vector<int>>("given");  // 0: keeps its own
        using V = std::vector<int>;
        QTest::newRow("configured cells keep their devices") << V{1, 3, 7} << V{1, 2, 3} << V{0, 0, 0};
        // Cells 2 and 3 have no address, and their own numbers are free, so they get 2 and 3.
        QTest::newRow("fresh install") << V{1, 0, 0} << V{1, 2, 3} << V{0, 2, 3};
        // Cell 1 holds 3 and cell 4 holds 1. Cell 2 gets 2, while cell 3 finds 3 taken and gets
        // the lowest free address, 4.
        QTest::newRow("k taken: lowest free") << V{3, 0, 0, 1} << V{1, 2, 3} << V{0, 2, 4};
        // Cells 5 and 6 hold 2 and 1, so cells 1 and 2 get 3 and 4.
        QTest::newRow("taken by a cell outside the file") << V{0, 0, 0, 0, 2, 1} << V{1, 2} << V{3, 4};
        // Cell 12 lies beyond the current cells and gets its own number.
        QTest::newRow("no cell yet") << V{5} << V{1, 12} << V{0, 12};
        QTest::newRow("beyond the slave addresses") << V(100, 0) << V{1, 99, 100} << V{1, 99, 100};
    }
    void import_addresses() {
        QFETCH(std::vector<int>, current);
        QFETCH(std::vector<int>, numbers);
        QFETCH(std::vector<int>, given);
        // Gets the planned address for each probe number; 0 means the cell keeps its own.
        const std::vector<int> got = plan_import_addresses(current, numbers);
        QCOMPARE(got, given);
        // No address twice over all cells.
        std::vector<int> after = current;
        // Padded to at least 100 cells, so every number up to 100 indexes inside the list.
        after.resize(std::max<std::size_t>(after.size(), 100), 0);
        for (std::size_t i = 0; i < numbers.size(); ++i)
            if (got[i] > 0) after[std::size_t(numbers[i] - 1)] = got[i];
        std::sort(after.begin(), after.end());
        // After sorting, the search for equal neighbours starts at the first positive entry. Cells
        // without an address (0) may repeat, and any other address may not.
        QVERIFY(std::adjacent_find(std::find_if(after.begin(), after.end(), [](int a) { return a > 0; }),
                                   after.end()) == after.end());
    }

    void import_cancelled() {
        QByteArray b = HEADERS;
        for (int i = 0; i < 1000; ++i) b += "1,'2024-03-01,'10:00:00.1,,,,,,1,,2,\r\n";
        JobControl ctl;
        // Cancelled before parsing starts, the result is Cancelled rather than Ok.
        ctl.cancel = true;
        QCOMPARE(parse_csv_import(std::string_view(b.constData(), std::size_t(b.size())), {}, &ctl).status,
                 CsvImport::Status::Cancelled);
    }

    // ---- files ----

    void export_file_round_trip() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.csv"));
        CsvExporter ex(small_recording(), small_params());
        // Writes the file through the same exporter that export_bytes uses in memory.
        const CsvExportOutcome out = write_csv_export(path, ex);
        QVERIFY(out.ok);
        QCOMPARE(out.lines, 3);
        // The file's bytes equal the in-memory export, and reading the file back gives its 3
        // records.
        QCOMPARE(read_file(path), export_bytes(small_recording(), small_params()));
        QCOMPARE(read_csv_import(path).records, 3);
        // Only the target remains in the folder: no intermediate file is left behind.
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
        // 200000 lines, one per second with values cycling 50 to 56, far more than 256 KiB of
        // output.
        for (int i = 0; i < 200000; ++i) big[0].points.emplace_back(T0 + i, 50.0 + i % 7);
        CsvExporter ex(std::move(big), small_params());
        JobControl ctl;
        CsvExportOutcome out;
        if (how == QLatin1String("fsize")) {
#ifdef Q_OS_UNIX
            // Writes beyond 256 KiB fail (with EFBIG) while the limit holds.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit before{};
            // The limit in force is saved so it can be restored right after the export.
            getrlimit(RLIMIT_FSIZE, &before);
            rlimit lim = before;
            lim.rlim_cur = 256 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &lim), 0);
            out = write_csv_export(path, ex, &ctl);
            setrlimit(RLIMIT_FSIZE, &before);
#else
            // Without a file size limit this case cannot make a write fail.
            QSKIP("needs a file size limit");
#endif
        } else if (how == QLatin1String("cancel")) {
            ctl.cancel = true;
            out = write_csv_export(path, ex, &ctl);
            QVERIFY(out.cancelled);
        } else {
            // A folder stands at the target path, so the file cannot be put in its place.
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
            path = dir.filePath(QStringLiteral("sub"));
            out = write_csv_export(path, ex, &ctl);
        }
        QVERIFY(!out.ok);
        // Failures come with an error text. A cancellation is reported through cancelled instead.
        if (how != QLatin1String("cancel")) QVERIFY(!out.error.isEmpty());
        // The earlier file keeps its bytes in every case.
        QCOMPARE(read_file(dir.filePath(QStringLiteral("old.csv"))), old);
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        left.removeAll(QStringLiteral("sub"));
        // Apart from the folder this case created, only old.csv remains: no partial output is
        // left.
        QCOMPARE(left, QStringList{QStringLiteral("old.csv")});
    }
};

// Runs the test object with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestCsv)
#include "test_csv.moc"
