// qwt-bus-sim over a real pseudo-terminal: replies, options, faults, exit.
#include "sim/sim_frame.h"
#include "modbus/tty_port.h"
#include "sim_process.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>

using namespace qwt;
using namespace qwt::sim;

namespace {
// Same spaced hex form as the expected replies, for readable comparisons.
QString hex(const Bytes& b) { return QString::fromStdString(hex_spaced(b)); }
}  // namespace

// Starts the simulator executable with SimProcess, then talks to its pseudo-terminal through
// TtyPort as a real client would. This checks the command-line options map onto the same frames as
// the in-process bus.
class TestSimPty : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // args go to the simulator; port_baud is the rate the client opens at. The rows repeat byte
    // patterns from the bus-level tests: --garbage=2 gives two zero bytes ahead of the reply,
    // --glitch gives FF (or the given byte), and echoes come before the reply. --late 150 still
    // fits the 0.3 s read time-out, and --baud 19200 against a 9600 port gives nothing.
    void replies_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("port_baud");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reply");
        const QString read1 = "01 04 00 04 00 02 30 0A";
        QTest::newRow("constant value") << QStringList{"--value", "100"} << 9600 << read1
                                        << "01 04 04 00 01 86 A0 C8 5C";
        QTest::newRow("value of one address") << QStringList{"--addresses", "1-2", "--value", "2=99.5"} << 9600
                                              << "02 04 00 04 00 02 30 39" << "02 04 04 00 01 84 AC FA 39";
        QTest::newRow("echo then reply") << QStringList{"--value", "100", "--echo"} << 9600 << read1
                                         << read1 + " 01 04 04 00 01 86 A0 C8 5C";
        QTest::newRow("irradiance double")
            << QStringList{"--kind", "irradiance", "--addresses", "7", "--value", "12.5", "--baud", "115200"}
            << 115200 << "07 04 00 50 00 04 F1 BE" << "07 04 08 40 29 00 00 00 00 00 00 86 77";
        QTest::newRow("swapped crc") << QStringList{"--value", "100", "--swap-crc"} << 9600 << read1
                                     << "01 04 04 00 01 86 A0 5C C8";
        QTest::newRow("garbage") << QStringList{"--value", "100", "--garbage=2"} << 9600 << read1
                                 << "00 00 01 04 04 00 01 86 A0 C8 5C";
        QTest::newRow("glitch byte") << QStringList{"--value", "100", "--glitch"} << 9600 << read1
                                     << "FF 01 04 04 00 01 86 A0 C8 5C";
        QTest::newRow("glitch byte given") << QStringList{"--value", "100", "--glitch=01"} << 9600 << read1
                                           << "01 01 04 04 00 01 86 A0 C8 5C";
        QTest::newRow("echo in two pieces") << QStringList{"--value", "100", "--echo-pause", "5,40"} << 9600
                                            << read1 << read1 + " 01 04 04 00 01 86 A0 C8 5C";
        QTest::newRow("bad crc") << QStringList{"--value", "100", "--bad-crc"} << 9600 << read1
                                 << "01 04 04 00 01 86 A0 92 F9";
        QTest::newRow("truncated") << QStringList{"--value", "100", "--truncate"} << 9600 << read1
                                   << "01 04 04 00 01 86";
        QTest::newRow("wrong slave") << QStringList{"--value", "100", "--wrong-slave"} << 9600 << read1
                                     << "02 04 04 00 01 86 A0 FB 5C";
        QTest::newRow("late, within the time-out") << QStringList{"--value", "100", "--late", "150"} << 9600
                                                   << read1 << "01 04 04 00 01 86 A0 C8 5C";
        QTest::newRow("exception") << QStringList{"--exception", "4"} << 9600 << read1 << "01 84 04 42 C3";
        QTest::newRow("silent probe") << QStringList{"--silent", "1"} << 9600 << read1 << "";
        QTest::newRow("other baud rate") << QStringList{"--baud", "19200"} << 9600 << read1 << "";
        QTest::newRow("group read, one silent")
            << QStringList{"--addresses", "1-3", "--value", "100", "--silent", "2"} << 9600
            << "FF 04 00 04 00 02 25 D4"
            << "01 04 04 00 01 86 A0 C8 5C 03 04 04 00 01 86 A0 EB 9C";
    }

    // One request and reply over a fresh simulator per row.
    void replies() {
        QFETCH(QStringList, args);
        QFETCH(int, port_baud);
        QFETCH(QString, request);
        QFETCH(QString, reply);
        SimProcess sim(args);
        // The path is printed on failure, so a simulator that did not report a terminal shows what
        // it gave instead.
        QVERIFY2(sim.path().startsWith("/dev/"), qPrintable(sim.path()));
        TtyPort port;
        // The port opens with 8 data bits, no parity, 1 stop bit and a 0.3 s read time-out.
        port.open(sim.path().toStdString(), port_baud, 8, 'N', 1, 0.3);
        port.write(from_hex(request.toStdString()));
        port.flush();
        const std::size_t want = from_hex(reply.toStdString()).size();
        // Asking for exactly the expected length lets the read return as soon as the reply is
        // complete. For an empty expectation it asks for one byte and must time out with nothing.
        QCOMPARE(hex(port.read(want ? want : 1)), reply);
    }

    // A read that gets nothing lasts its whole time-out, fractions of a
    // millisecond included: the last bytes of a reply may come at its end.
    void read_timeout_in_full_data() {
        QTest::addColumn<double>("timeout");
        QTest::newRow("0.5 ms") << 0.0005;
        QTest::newRow("10.7 ms") << 0.0107;
        QTest::newRow("50 ms") << 0.05;
    }
    // A silent probe guarantees the read gets nothing, so the elapsed time must reach the full
    // time-out, 0.5 ms included.
    void read_timeout_in_full() {
        QFETCH(double, timeout);
        SimProcess sim({"--silent", "1"});
        QVERIFY2(sim.path().startsWith("/dev/"), qPrintable(sim.path()));
        TtyPort port;
        port.open(sim.path().toStdString(), 9600, 8, 'N', 1, timeout);
        const auto start = std::chrono::steady_clock::now();
        QCOMPARE(port.read(1).size(), std::size_t(0));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QVERIFY2(took >= timeout, qPrintable(QString::number(took * 1000.0) + " ms"));
    }

    // --link makes a symlink to the pseudo-terminal. terminate() sends SIGTERM, after which the
    // simulator must exit normally with code 0 and remove the link.
    void link_and_clean_exit() {
        QTemporaryDir dir;
        const QString link = dir.filePath("ttySIM");
        SimProcess sim({"--link", link});
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), sim.path());
        sim.process().terminate();
        QVERIFY(sim.process().waitForFinished(3000));
        QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process().exitCode(), 0);
        QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());

        // A stale link is replaced; a file in the way is left alone.
        QVERIFY(QFile::link("/dev/null", link));
        {
            // The scope ends before QFile::remove, so that removal happens after this second
            // simulator object is gone.
            SimProcess again({"--link", link});
            QCOMPARE(QFileInfo(link).symLinkTarget(), again.path());
        }
        QFile::remove(link);
        const QString file = dir.filePath("notes.txt");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep");
        }
        QProcess p;
        // QWT_BUS_SIM names the simulator executable. With a regular file in the link's place, it
        // exits with code 1 and the file keeps its contents.
        p.start(QStringLiteral(QWT_BUS_SIM), {"--link", file});
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 1);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep"));
    }

    // Each option set is invalid: an unknown option, an unknown kind, a range reaching 255, an
    // unsupported rate, a malformed script, and --late with no value. The simulator must exit with
    // code 2, write nothing to standard output, and print usage to standard error.
    void bad_options_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown option") << QStringList{"--nope"};
        QTest::newRow("bad kind") << QStringList{"--kind", "voltmeter"};
        QTest::newRow("address 255") << QStringList{"--addresses", "250-255"};
        QTest::newRow("bad baud") << QStringList{"--baud", "1234"};
        QTest::newRow("bad script") << QStringList{"--value", "ramp:1"};
        QTest::newRow("missing value") << QStringList{"--late"};
    }

    void bad_options() {
        QFETCH(QStringList, args);
        QProcess p;
        p.start(QStringLiteral(QWT_BUS_SIM), args);
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        QVERIFY(p.readAllStandardError().contains("usage"));
    }
};

// Creates a QCoreApplication without a GUI for the QProcess-based tests.
QTEST_GUILESS_MAIN(TestSimPty)
#include "test_sim_pty.moc"
