// Widget-free shell pieces: menu texts, log and frame-trace lines, export
// bytes, placement arithmetic, the instrument cycle, step isolation and the
// command-line options.
#include "core/extra_ports.h"
#include "core/shell_text.h"
#include "core/units_format.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QtTest>
#include <cmath>
#include <stdexcept>

using namespace qwt;

namespace {
// Seconds since the epoch of today's local time h:m:s plus `frac`.
double local_ts(int h, int m, int s, double frac) {
    // Building the time from today's local date keeps the expected clock texts right in any time
    // zone.
    const QDateTime dt(QDate::currentDate(), QTime(h, m, s));
    // The integer division drops the milliseconds, which are zero here, before the fraction is
    // added; for example 14:03:07 plus 0.12.
    return dt.toMSecsSinceEpoch() / 1000 + frac;
}
}  // namespace

// Each _data slot feeds rows to the test slot of the same name without the suffix.
class TestShellText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Only a text of exactly two characters gets a space between them; every other length, empty
    // included, is returned unchanged.
    void menu_text_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("two chinese") << "导入" << "导 入";
        QTest::newRow("two latin") << "ab" << "a b";
        QTest::newRow("three") << "均匀性" << "均匀性";
        QTest::newRow("four") << "采集模式" << "采集模式";
        QTest::newRow("english word") << "Import" << "Import";
        QTest::newRow("one") << "开" << "开";
        QTest::newRow("empty") << "" << "";
    }
    void menu_text() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(qwt::menu_text(in), out);
    }

    // The time is shown as HH:mm:ss in brackets with milliseconds cut, so 23:59:59.999 stays
    // 23:59:59 rather than moving to the next second.
    void log_line_format() {
        QCOMPARE(log_line(QTime(9, 5, 3), QStringLiteral("abc")), QStringLiteral("[09:05:03] abc"));
        // A multi-line message stays one entry; its text is untouched.
        QCOMPARE(log_line(QTime(23, 59, 59, 999), QStringLiteral("a\nb")),
                 QStringLiteral("[23:59:59] a\nb"));
    }

    void time_of_day_data() {
        QTest::addColumn<double>("frac");
        QTest::addColumn<QString>("ms");
        QTest::newRow("cut not rounded") << 0.2345 << "234";
        QTest::newRow("just below next") << 0.9999 << "999";
        QTest::newRow("binary fraction below .120") << 0.12 << "120";
        QTest::newRow("zero") << 0.0 << "000";
    }
    // Milliseconds are cut, not rounded: 0.9999 gives 999. The reference first rounds the time to
    // whole microseconds, so a sum that lands just below .120 still gives 120. Negative times
    // floor to the earlier millisecond: -0.0005 is -500 µs, and that floors to -1 ms.
    void time_of_day() {
        QFETCH(double, frac);
        QFETCH(QString, ms);
        QCOMPARE(qwt::fmt_time_ms(local_ts(14, 3, 7, frac)), QStringLiteral("14:03:07.") + ms);
        // Seconds on either side, before the epoch too, each as Qt gives it.
        for (const double t : {local_ts(14, 3, 6, frac), local_ts(14, 3, 8, frac), -1.5 + frac, -0.0005})
            QCOMPARE(qwt::fmt_time_ms(t),
                     QDateTime::fromMSecsSinceEpoch(qint64(std::floor(std::llround(t * 1e6) / 1000.0)))
                         .toString(QStringLiteral("HH:mm:ss.zzz")));
    }

    // The request line takes the send time when one is given and the receipt time otherwise. A
    // response or error takes the receipt time, and an error is marked "!!". With all three texts
    // empty there are no lines, even when a send time is given.
    void frame_trace_data() {
        QTest::addColumn<QString>("req");
        QTest::addColumn<QString>("resp");
        QTest::addColumn<QString>("err");
        QTest::addColumn<bool>("has_sent");
        QTest::addColumn<QStringList>("lines");
        const QString req = "01 04 00 04 00 02 30 0A";
        const QString resp = "01 04 04 00 01 86 A0 00 00";
        QTest::newRow("success") << req << resp << "" << true
                                 << QStringList{"[14:03:07.120]发→ " + req,
                                                "[14:03:08.250]收← " + resp};
        QTest::newRow("failed attempt, nothing received")
            << req << "" << "尝试1/3失败: 超时" << true
            << QStringList{"[14:03:07.120]发→ " + req, "[14:03:08.250]!! 尝试1/3失败: 超时"};
        QTest::newRow("final failure, no request")
            << "" << "" << "最终失败: 超时" << false
            << QStringList{"[14:03:08.250]!! 最终失败: 超时"};
        QTest::newRow("no send time: request at receipt time")
            << req << "" << "" << false << QStringList{"[14:03:08.250]发→ " + req};
        QTest::newRow("nothing") << "" << "" << "" << true << QStringList{};
    }
    void frame_trace() {
        QFETCH(QString, req);
        QFETCH(QString, resp);
        QFETCH(QString, err);
        QFETCH(bool, has_sent);
        QFETCH(QStringList, lines);
        // The fractions .1205 and .2509 show the cut to milliseconds, appearing as .120 and .250.
        const std::optional<double> sent =
            has_sent ? std::optional<double>(local_ts(14, 3, 7, 0.1205)) : std::nullopt;
        QCOMPARE(frame_trace_lines(req.toStdString(), resp.toStdString(), err.toStdString(), sent,
                                   local_ts(14, 3, 8, 0.2509)),
                 lines);
    }

    // Each axis is centred with integer halving, so (101 - 10) / 2 = 45. An axis where the toast
    // is larger than the window falls back to 20, as in "wider only": x = 20, y = (800 - 100) / 2
    // = 350.
    void toast_pos_data() {
        QTest::addColumn<QSize>("win");
        QTest::addColumn<QSize>("toast");
        QTest::addColumn<QPoint>("pos");
        QTest::newRow("centred") << QSize(1280, 800) << QSize(400, 100) << QPoint(440, 350);
        QTest::newRow("odd remainder rounds down") << QSize(101, 51) << QSize(10, 10) << QPoint(45, 20);
        QTest::newRow("larger in both directions") << QSize(300, 200) << QSize(500, 400) << QPoint(20, 20);
        QTest::newRow("wider only") << QSize(300, 800) << QSize(500, 100) << QPoint(20, 350);
    }
    void toast_pos() {
        QFETCH(QSize, win);
        QFETCH(QSize, toast);
        QFETCH(QPoint, pos);
        QCOMPARE(qwt::toast_pos(win, toast), pos);
    }

    // The window is 1280x800, centred, on each axis where that fits, and fills any axis where it
    // does not. So 2000x1000 gives x = (2000 - 1280) / 2 = 360 and y = 100, and 1000x1000 fills
    // the width while keeping 800 in height.
    void initial_rect_data() {
        QTest::addColumn<QSize>("avail");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("small area filled") << QSize(1024, 700) << QRect(0, 0, 1024, 700);
        QTest::newRow("large area centred") << QSize(2000, 1000) << QRect(360, 100, 1280, 800);
        QTest::newRow("narrow, tall") << QSize(1000, 1000) << QRect(0, 100, 1000, 800);
    }
    void initial_rect() {
        QFETCH(QSize, avail);
        QFETCH(QRect, rect);
        QCOMPARE(initial_window_rect(avail), rect);
    }

    // The keys cycle transmittance, irradiance, luminance and back; an unknown key leads to
    // transmittance.
    void instrument_cycle() {
        QString k = "transmittance";
        QStringList seen;
        for (int i = 0; i < 3; ++i) seen << (k = next_instrument_key(k));
        QCOMPARE(seen, (QStringList{"irradiance", "luminance", "transmittance"}));
        QCOMPARE(next_instrument_key("nonsense"), QStringLiteral("transmittance"));
    }

    // The text is written as UTF-8 with no byte-order mark. Each LF becomes CRLF, and an LF that
    // already follows a CR is left as it is.
    void export_bytes() {
        const QByteArray b = log_export_bytes(QStringLiteral("[09:05:03] 程序已启动\n[09:05:04] b"));
        QCOMPARE(b, QByteArray("[09:05:03] \xE7\xA8\x8B\xE5\xBA\x8F\xE5\xB7\xB2\xE5\x90\xAF\xE5\x8A\xA8"
                               "\r\n[09:05:04] b"));
        // No byte-order mark, and no doubled CR for lines that had one.
        QCOMPARE(log_export_bytes(QStringLiteral("a\r\nb")), QByteArray("a\r\nb"));
    }

    // run_steps runs every step in order, whatever an earlier step threw, a std::exception or an
    // int alike, and returns the names of the failed steps in order.
    void steps_go_on_after_a_failure() {
        QStringList ran;
        const QStringList failed = run_steps({
            {"a", [&] { ran << "a"; }},
            {"b", [&] { ran << "b"; throw std::runtime_error("x"); }},
            {"c", [&] { ran << "c"; throw 7; }},
            {"d", [&] { ran << "d"; }},
        });
        QCOMPARE(ran, (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(failed, (QStringList{"b", "c"}));
    }

    // --extra-port may repeat, written either as two arguments or with '='. Options it does not
    // know, such as Qt's -platform, are skipped. A trailing --extra-port with no value is dropped,
    // and the first argument is the program name and is never parsed.
    void start_options_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QString>("app_dir");
        QTest::newRow("none") << QStringList{"qwt-host"} << QStringList{} << false << "";
        QTest::newRow("repeated ports, both forms")
            << QStringList{"qwt-host", "--extra-port", "/dev/pts/3", "--extra-port=/tmp/ttyV1"}
            << QStringList{"/dev/pts/3", "/tmp/ttyV1"} << false << "";
        QTest::newRow("demo and app dir among Qt options")
            << QStringList{"qwt-host", "-platform", "offscreen", "--demo", "--app-dir", "/tmp/x"}
            << QStringList{} << true << "/tmp/x";
        QTest::newRow("dangling value ignored")
            << QStringList{"qwt-host", "--extra-port"} << QStringList{} << false << "";
        QTest::newRow("program name is not an option")
            << QStringList{"--demo"} << QStringList{} << false << "";
    }
    void start_options() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, ports);
        QFETCH(bool, demo);
        QFETCH(QString, app_dir);
        const StartOptions o = parse_start_options(args);
        QCOMPARE(o.extra_ports, ports);
        QCOMPARE(o.demo, demo);
        QCOMPARE(o.app_dir, app_dir);
    }

    // The list is shared across calls: empty names and repeats are dropped, and first-seen order
    // is kept. It is cleared before and after so no other test sees these entries.
    void extra_port_list() {
        clear_extra_ports();
        add_extra_port("/dev/pts/3");
        add_extra_port("");
        add_extra_port("DEMO");
        add_extra_port("/dev/pts/3");
        QCOMPARE(extra_ports(), (QStringList{"/dev/pts/3", "DEMO"}));
        clear_extra_ports();
    }
};

// These tests need no application object or event loop, so main runs them without one.
QTEST_APPLESS_MAIN(TestShellText)
#include "test_shell_text.moc"
