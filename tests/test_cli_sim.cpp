// qwt-modbus end to end against qwt-bus-sim on a pseudo-terminal: every
// command, its output and its exit code (0 done, 2 usage, 3 failure).
#include "sim_process.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace {

// One qwt-modbus run passes only when the exit code, the trimmed stdout and a stderr substring all
// match. An empty err_has matches any stderr, because contains of an empty string is true.
struct Step {
    QStringList args;  // after --port PATH --baud 115200 --timeout 0.2
    QString out;       // stdout, without the final newline
    int code;
    QString err_has;   // stderr contains this
};

// Holds a simulator's arguments and the steps run in order against that one simulator, so values
// written by one step are what later steps read.
struct Scenario {
    const char* name;
    // These are the simulator options; commands() appends --baud 115200 to them.
    QStringList sim;
    std::vector<Step> steps;
};

}  // namespace

class TestCliSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows carry only an index into scenarios(), and each scenario's name serves as the row name.
    void commands_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(scenarios().size()); ++i) QTest::newRow(scenarios()[i].name) << i;
    }

    void commands() {
        QFETCH(int, index);
        const Scenario& s = scenarios()[index];
        // One simulator serves every step of the scenario, at the same baud rate the CLI is given.
        SimProcess sim(s.sim + QStringList{"--baud", "115200"});
        // A path under /dev shows that the simulator started and reported its pseudo-terminal.
        QVERIFY(sim.path().startsWith("/dev/"));
        for (const Step& step : s.steps) {
            QProcess cli;
            cli.start(QStringLiteral(QWT_MODBUS_EXE),
                      QStringList{"--port", sim.path(), "--baud", "115200", "--timeout", "0.2"} + step.args);
            // The 60 s bound keeps a hung CLI from stalling the suite; a timeout fails the row.
            QVERIFY(cli.waitForFinished(60000));
            // trimmed drops the final newline, which Step::out leaves out, along with any other
            // surrounding white space.
            const QString out = QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
            const QString err = QString::fromUtf8(cli.readAllStandardError());
            // what joins the arguments, stdout and stderr, so any failed check shows the whole
            // exchange.
            const QString what = step.args.join(' ') + " -> " + out + " / " + err;
            QVERIFY2(cli.exitCode() == step.code, qPrintable(what));
            QVERIFY2(out == step.out, qPrintable(what));
            QVERIFY2(err.contains(step.err_has), qPrintable(what));
        }
    }

    // table needs no port: it prints the instrument's register table as tab-separated lines, with
    // a header first.
    void table_listing_data() {
        QTest::addColumn<QString>("instrument");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("line");
        // Each row's line must appear verbatim, so the column order, range text, unit and access
        // flags are all checked at once.
        QTest::newRow("transmittance") << "transmittance" << 28
                                       << "holding\t35\t0x0023\t序列号\tu32\t0..4294967295\t1\t-\trw+password\tSerial Number";
        QTest::newRow("transmittance coil") << "transmittance" << 28
                                            << "coil\t0\t0x0000\t开关机\tchoice\t开=1, 关=0\t1\t-\trw\tPower On/Off";
        QTest::newRow("luminance") << "luminance" << 10 << "input\t80\t0x0050\t强度值\tdouble\t-\t1\tcd/m²\tr\t-";
        QTest::newRow("irradiance") << "irradiance" << 10 << "coil\t96\t0x0060\t清空峰值\ttrigger\t0xFF00\t1\t-\tw\t-";
    }
    void table_listing() {
        QFETCH(QString, instrument);
        QFETCH(int, rows);
        QFETCH(QString, line);
        QProcess cli;
        cli.start(QStringLiteral(QWT_MODBUS_EXE), {"--instrument", instrument, "table"});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // rows counts register rows only; the extra line is the header checked next.
        QCOMPARE(lines.size(), rows + 1);
        QVERIFY(lines.first().startsWith("section\taddress\thex\tname"));
        QVERIFY2(lines.contains(line), qPrintable(lines.join('\n')));
    }

    // Factory rows need the installation's password, kept hashed in the
    // instrument's settings; a wrong one sends nothing.
    void factory_rows_need_the_password() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // The CLI is expected to read this file once XDG_CONFIG_HOME points at home.
        const QString conf = home.filePath("QWT/Transmittance.conf");
        QVERIFY(QDir().mkpath(home.filePath("QWT")));
        const QByteArray secret = "Fld-2468";
        {
            QFile f(conf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The password is seeded in clear under write_password_initial; the end of the test
            // checks that it was swapped for a hashed record.
            f.write("[General]\nwrite_password_initial=" + secret + "\n");
        }
        // Writes a password file readable by its owner only and returns its path, which is
        // absolute because it comes from home.filePath.
        auto password_file = [&](const QString& name, const QByteArray& text) {
            QFile f(home.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(text);
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            return f.fileName();
        };
        // wrong differs from the secret in its last character only.
        const QString wrong = password_file("wrong", "Fld-2469\n");
        const QString right = password_file("right", secret + "\n");

        SimProcess sim({"--addresses", "1", "--baud", "115200"});
        QVERIFY(sim.path().startsWith("/dev/"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path());
        // leaked stays true once any run shows the secret on stdout or stderr, so one check at the
        // end covers every run.
        bool leaked = false;
        auto run = [&](const QStringList& args, QString* out, QString* err) {
            QProcess cli;
            cli.setProcessEnvironment(env);
            cli.start(QStringLiteral(QWT_MODBUS_EXE),
                      QStringList{"--port", sim.path(), "--baud", "115200", "--timeout", "0.2"} + args);
            // A timeout returns -1, which cannot match any expected exit code.
            if (!cli.waitForFinished(60000)) return -1;
            *out = QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
            *err = QString::fromUtf8(cli.readAllStandardError());
            leaked = leaked || err->contains(QString::fromLatin1(secret)) || out->contains(QString::fromLatin1(secret));
            return cli.exitCode();
        };
        QString out, err;
        // A factory row without --password-file is a usage error (2), and the message names the
        // missing option.
        QCOMPARE(run({"set", "1", "设备型号", "300"}, &out, &err), 2);
        QVERIFY(err.contains("--password-file"));
        // A wrong password exits 4, for the model and for the serial number alike.
        QCOMPARE(run({"--password-file", wrong, "set", "1", "设备型号", "300"}, &out, &err), 4);
        QVERIFY2(err.contains("wrong password: nothing written to 设备型号"), qPrintable(err));
        QCOMPARE(run({"--password-file", wrong, "set", "1", "序列号", "26080009"}, &out, &err), 4);
        // Output is the display text, a tab, then the raw value; 272 is still there, so the
        // refused writes sent nothing.
        QCOMPARE(run({"get", "1", "设备型号"}, &out, &err), 0);
        QCOMPARE(out, QStringLiteral("272\t272"));

        QCOMPARE(run({"--password-file", right, "set", "1", "设备型号", "300"}, &out, &err), 0);
        QCOMPARE(out, QStringLiteral("300\t300"));
        // A correct password passes without any warning on stderr.
        QVERIFY2(!err.contains("warning"), qPrintable(err));
        // The serial number is written at 39 and read back at 35.
        QCOMPARE(run({"--password-file", right, "set", "1", "序列号", "26080009"}, &out, &err), 0);
        QCOMPARE(out, QStringLiteral("26080009\t26080009"));
        // Reads the two words at 39 directly, bypassing the table row.
        QCOMPARE(run({"read-holding", "1", "39", "2"}, &out, &err), 0);
        // The words are high then low: 397 × 65536 + 62217 = 26017792 + 62217 = 26080009.
        QCOMPARE(out, QStringLiteral("397 62217"));

        // This is checked once after every run, since leaked accumulates.
        QVERIFY2(!leaked, "the password appeared in the output");

        // The clear password was replaced by its hash on first use.
        QFile f(conf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray stored = f.readAll();
        QVERIFY(!stored.contains(secret));
        QVERIFY(stored.contains("write_password_record"));
    }

    // Administrators set the password from a file (--set-password-file):
    // only its hash is kept; an empty file and the documents' example are
    // refused; before one is set the factory rows are refused with a hint.
    void set_password_file() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path());
        auto password_file = [&](const QString& name, const QByteArray& text) {
            QFile f(home.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(text);
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            return f.fileName();
        };
        const QByteArray secret = "Fld-7319";
        const QString right = password_file("right", secret + "\n");
        bool leaked = false;
        QString out, err;
        // Unlike the runner in the previous test, this one adds no port options, because several
        // calls here must run without a bus; callers prefix port where needed.
        auto run = [&](const QStringList& args) {
            QProcess cli;
            cli.setProcessEnvironment(env);
            cli.start(QStringLiteral(QWT_MODBUS_EXE), args);
            if (!cli.waitForFinished(60000)) return -1;
            out = QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
            err = QString::fromUtf8(cli.readAllStandardError());
            leaked = leaked || err.contains(QString::fromLatin1(secret)) || out.contains(QString::fromLatin1(secret));
            return cli.exitCode();
        };
        SimProcess sim({"--addresses", "1", "--baud", "115200"});
        QVERIFY(sim.path().startsWith("/dev/"));
        const QStringList port{"--port", sim.path(), "--baud", "115200", "--timeout", "0.2"};
        // The same factory-row write is tried before and after a password is set.
        const QStringList write_model{"--password-file", right, "set", "1", "设备型号", "300"};

        // With no password stored, even the right password file is refused with 4, and the message
        // points to --set-password-file.
        QCOMPARE(run(port + write_model), 4);
        QVERIFY2(err.contains("no write password is set") && err.contains("--set-password-file"), qPrintable(err));
        // Refused file contents exit 4, while a file that does not exist is a usage error (2).
        QCOMPARE(run({"--set-password-file", password_file("example", "369247\n")}), 4);
        QVERIFY2(err.contains("example password"), qPrintable(err));
        QCOMPARE(run({"--set-password-file", password_file("empty", "\n")}), 4);
        QCOMPARE(run({"--set-password-file", home.filePath("missing")}), 2);
        // An instrument without factory rows cannot take a password, so this is a usage error.
        QCOMPARE(run({"--instrument", "irradiance", "--set-password-file", right}), 2);
        QVERIFY2(err.contains("no factory rows"), qPrintable(err));
        // Combining --set-password-file with a command is also a usage error.
        QCOMPARE(run({"--set-password-file", right, "get", "1", "设备型号"}), 2);
        QCOMPARE(run(port + write_model), 4);  // none of these stored anything

        // Given alone, --set-password-file stores the password and confirms on stdout; the
        // settings file must then hold the hashed record, not the clear text.
        QCOMPARE(run({"--set-password-file", right}), 0);
        QVERIFY2(out.contains("write password of transmittance set"), qPrintable(out + err));
        QFile conf(home.filePath("QWT/Transmittance.conf"));
        QVERIFY(conf.open(QIODevice::ReadOnly));
        const QByteArray stored = conf.readAll();
        QVERIFY(stored.contains("write_password_record") && !stored.contains(secret));
        // The write refused at the start now goes through and reads back 300.
        QCOMPARE(run(port + write_model), 0);
        QCOMPARE(out, QStringLiteral("300\t300"));
        QVERIFY2(!leaked, "the password appeared in the output");
    }

    // A fresh run meets a fast slave with the adapter's echo unknown, and a
    // prompt 05/06 reply is a copy of the request, like an echo. The write
    // must reach the bus once and be reported as done, with or without echo.
    void write_sent_once_data() {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QStringList>("command");
        // The prefix rx and the request without its CRC: slave 01, function 06, address 0x000B =
        // 11, value 0x002D = 45, the command's own arguments.
        QTest::addColumn<QString>("frame");  // as the bus hears it
        QTest::newRow("06, no echo") << false << QStringList{"write-register", "1", "11", "45"}
                                     << "rx 01 06 00 0B 00 2D";
        QTest::newRow("06, echo") << true << QStringList{"write-register", "1", "11", "45"}
                                  << "rx 01 06 00 0B 00 2D";
        QTest::newRow("05, no echo") << false << QStringList{"write-coil", "1", "23", "0"}
                                     << "rx 01 05 00 17 00 00";
        QTest::newRow("05, echo") << true << QStringList{"write-coil", "1", "23", "0"}
                                  << "rx 01 05 00 17 00 00";
    }

    void write_sent_once() {
        QFETCH(bool, echo);
        QFETCH(QStringList, command);
        QFETCH(QString, frame);
        // --log-requests makes the simulator print every request it hears on its stderr, which is
        // counted below.
        QStringList args{"--addresses", "1", "--baud", "115200", "--write-delay", "0", "--log-requests"};
        if (echo) args << "--echo";
        SimProcess sim(args);
        QVERIFY(sim.path().startsWith("/dev/"));
        // Five separate processes are run, so each one starts with the adapter's echo unknown.
        const int runs = 5;
        for (int i = 0; i < runs; ++i) {
            QProcess cli;
            cli.start(QStringLiteral(QWT_MODBUS_EXE),
                      QStringList{"--port", sim.path(), "--baud", "115200", "--timeout", "0.2"} + command);
            QVERIFY(cli.waitForFinished(60000));
            const QString err = QString::fromUtf8(cli.readAllStandardError());
            QVERIFY2(cli.exitCode() == 0, qPrintable(err));
            QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()).trimmed(), QString("ok"));
        }
        // The bus logs a frame before it answers it, so every write is in
        // the log by now; reading the pipe may still take a moment.
        QString heard;
        // Each read drains the pipe, so heard collects everything read so far and the count covers
        // all five runs.
        auto writes = [&] {
            heard += QString::fromUtf8(sim.process().readAllStandardError());
            return heard.count(frame);
        };
        // There must be exactly one frame per run: a second transmission of any write would push
        // the count past five, and the poll would time out.
        QTRY_COMPARE_WITH_TIMEOUT(writes(), runs, 10000);
    }

    // A device that answers 400 ms late: an answer to an earlier request that
    // comes in during a later one is no answer to it. Before, `measure`
    // printed the holding registers read just before it.
    void late_answer_not_taken_for_the_next_request() {
        // Every reply arrives 400 ms after its request, twice the CLI's 0.2 s time-out.
        SimProcess sim({"--addresses", "1", "--baud", "115200", "--late", "400", "--value", "12.5"});
        QVERIFY(sim.path().startsWith("/dev/"));
        const QStringList base{"--port", sim.path(), "--baud", "115200", "--timeout", "0.2"};
        QProcess first;
        // This run times out and leaves its function-03 reply on the line for the next process to
        // meet.
        first.start(QStringLiteral(QWT_MODBUS_EXE), base + QStringList{"read-holding", "1", "26", "2"});
        QVERIFY(first.waitForFinished(60000));
        // Enough attempts for its own answer to come through the backlog.
        QProcess cli;
        cli.start(QStringLiteral(QWT_MODBUS_EXE),
                  base + QStringList{"--trace", "--retries", "8", "measure", "1"});
        QVERIFY(cli.waitForFinished(60000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(cli.exitCode() == 0, qPrintable(err));
        // 12.5 is the simulator's --value, so the result came from the measure request's own
        // answer.
        QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()).trimmed(), QString("12.5"));
        // Whatever it passed over was the holding registers' answer.
        for (const QString& line : err.split('\n'))
            if (line.contains("丢弃不符合请求的帧")) QVERIFY2(line.contains("功能码 0x03"), qPrintable(line));
    }

    // A slave that answers just past the time-out: its reply must not be
    // taken by the next run (same slave, function and length). Before, the
    // runs printed the previous register's value with exit code 0.
    void late_reply_of_an_earlier_run_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QStringList>("sim");
        QTest::addColumn<QList<QStringList>>("runs");
        // Each run's entry is its stdout, a bar, then its exit code; an entry that starts with the
        // bar means the output was empty.
        QTest::addColumn<QStringList>("outputs");  // per run: stdout, then the exit code
        const QStringList reads{"read-holding", "3"};
        const QList<QStringList> four{reads + QStringList{"21", "1"}, reads + QStringList{"11", "1"},
                                      reads + QStringList{"20", "1"}, reads + QStringList{"2", "1"}};
        // Only the first reply is late: that run fails with 3, and each later run shows its own
        // register, not the one asked for just before it.
        QTest::newRow("late once") << 115200 << QStringList{"--late", "400", "--once"} << four
                                   << QStringList{"|3", "30|0", "10|0", "1|0"};
        // Every reply is late, so every run fails rather than taking its predecessor's reply.
        QTest::newRow("always late") << 115200 << QStringList{"--late", "400"} << four
                                     << QStringList{"|3", "|3", "|3", "|3"};
        // Named table rows at 9600 Bd, where the frames themselves take longer on the line.
        QTest::newRow("late once, table rows at 9600")
            << 9600 << QStringList{"--late", "400", "--once"}
            << QList<QStringList>{{"get", "3", "485地址"}, {"get", "3", "预热时间"}, {"get", "3", "光源模式"}}
            << QStringList{"|3", "30\t30|0", "闪烁\t1|0"};
    }
    void late_reply_of_an_earlier_run() {
        QFETCH(int, baud);
        QFETCH(QStringList, sim);
        QFETCH(QList<QStringList>, runs);
        QFETCH(QStringList, outputs);
        const QString b = QString::number(baud);
        SimProcess bus(QStringList{"--addresses", "3", "--baud", b} + sim);
        QVERIFY(bus.path().startsWith("/dev/"));
        QStringList got;
        for (const QStringList& run : runs) {
            QProcess cli;
            cli.start(QStringLiteral(QWT_MODBUS_EXE), QStringList{"--port", bus.path(), "--baud", b,
                                                                 "--timeout", "0.3", "--retries", "0"} + run);
            QVERIFY(cli.waitForFinished(60000));
            got << QString::fromUtf8(cli.readAllStandardOutput()).trimmed() + "|" +
                       QString::number(cli.exitCode());
        }
        QCOMPARE(got, outputs);
    }

    // Write frames on the bus under line faults: a write goes out again only
    // after complete silence, and a trigger that would act twice never; an
    // unconfirmed write exits 3. The frames are counted in the simulator's
    // log of the requests it hears.
    void writes_on_the_bus_data() {
        // sim holds the simulator fault options, code the expected exit code, frame the logged
        // request to count, and frames how many times it must appear.
        QTest::addColumn<QStringList>("sim");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("frames");
        const QStringList w06{"write-register", "1", "11", "45"};
        const QString f06 = "rx 01 06 00 0B 00 2D";
        QTest::newRow("prompt reply") << QStringList() << w06 << 0 << f06 << 1;
        // A reply that arrives garbled, cut short or as an exception leaves the write unconfirmed
        // (3) but not resent, because the line was not silent.
        QTest::newRow("garbled reply") << QStringList{"--bad-crc"} << w06 << 3 << f06 << 1;
        QTest::newRow("every second reply garbled") << QStringList{"--bad-crc", "--every", "2"} << w06 << 3
                                                    << f06 << 1;
        QTest::newRow("reply cut short") << QStringList{"--truncate"} << w06 << 3 << f06 << 1;
        QTest::newRow("exception") << QStringList{"--exception", "4"} << w06 << 3 << f06 << 1;
        // A stray byte before the reply still lets the write be confirmed with a single frame.
        QTest::newRow("glitch byte before the reply") << QStringList{"--glitch"} << w06 << 0 << f06 << 1;
        // A reply 250 ms late, past the 0.2 s time-out, still counts: exit 0 and one frame.
        QTest::newRow("reply just past the time-out") << QStringList{"--late", "250"} << w06 << 0 << f06 << 1;
        // A silent slave leaves complete silence, so the write is resent: four frames in all, then
        // exit 3.
        QTest::newRow("silent slave") << QStringList{"--silent", "1"} << w06 << 3 << f06 << 4;
        // Triggers are never resent, even to a silent slave: one frame for recalibration, and one
        // for restart after a garbled reply.
        QTest::newRow("recalibration to a silent slave")
            << QStringList{"--silent", "1"} << QStringList{"set", "1", "重新校准"} << 3
            << "rx 01 05 00 0E 00 01" << 1;
        QTest::newRow("restart, garbled reply")
            << QStringList{"--bad-crc"} << QStringList{"set", "1", "设备重启"} << 3
            << "rx 01 05 00 01 00 01" << 1;
    }
    void writes_on_the_bus() {
        QFETCH(QStringList, sim);
        QFETCH(QStringList, command);
        QFETCH(int, code);
        QFETCH(QString, frame);
        QFETCH(int, frames);
        SimProcess bus(QStringList{"--addresses", "1", "--baud", "115200", "--log-requests"} + sim);
        QVERIFY(bus.path().startsWith("/dev/"));
        auto run = [&](const QStringList& args) {
            QProcess cli;
            cli.start(QStringLiteral(QWT_MODBUS_EXE),
                      QStringList{"--port", bus.path(), "--baud", "115200", "--timeout", "0.2"} + args);
            cli.waitForFinished(60000);
            // The exit code and stderr are returned together, for the check and for its message.
            return std::make_pair(cli.exitCode(), QString::fromUtf8(cli.readAllStandardError()));
        };
        const auto [exit_code, err] = run(command);
        QVERIFY2(exit_code == code, qPrintable(err));
        // A request to nobody marks the end of what this command sent.
        run({"read-holding", "9", "0", "1", "--retries", "0"});
        QString heard;
        // The comma expression first appends newly read stderr, then tests for the marker frame.
        QTRY_VERIFY_WITH_TIMEOUT((heard += QString::fromUtf8(bus.process().readAllStandardError()),
                                  heard.contains("rx 09 03 00 00 00 01")),
                                 10000);
        // The count is taken only after the marker, so a frame logged late cannot be missed.
        QVERIFY2(heard.count(frame) == frames, qPrintable(heard));
    }

    void echo_option_checked() {
        QProcess cli;
        cli.start(QStringLiteral(QWT_MODBUS_EXE),
                  QStringList{"--port", "/dev/null", "--echo", "maybe", "write-register", "1", "11", "45"});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 2);
        QVERIFY(QString::fromUtf8(cli.readAllStandardError()).contains("invalid echo mode"));
    }

private:
    // The table is built once on first call and shared by commands_data and commands, so the
    // indices stay valid across both.
    static const std::vector<Scenario>& scenarios() {
        // Raw words are high then low. 1 34464 is 65536 + 34464 = 100000, the --value 100 at three
        // decimals, like 99.876 and 99876. 65535 64302 is 2^32 − 1234, which is −1234 read as
        // signed. In table set, 1 33964 is 65536 + 33964 = 99500. In read-back mismatch, the stuck
        // high word 1 turns a written 50000 into 65536 + 50000 = 115536, shown as 115.5 %.
        static const std::vector<Scenario> all = {
            {"reads", {"--addresses", "1-3", "--value", "100"},
             {{{"read-input", "1", "4", "2"}, "1 34464", 0, ""},
              {{"read-input", "2", "29", "2"}, "65535 64302", 0, ""},
              {{"read-holding", "3", "44", "1"}, "272", 0, ""},
              {{"read-coils", "1", "0", "2"}, "1 0", 0, ""},
              {{"--trace", "read-holding", "1", "10", "2"}, "2 30", 0, "发→ 01 03 00 0A 00 02 E4 09"}}},
            {"writes read back", {"--addresses", "1"},
             {{{"write-register", "1", "11", "45"}, "ok", 0, ""},
              {{"read-holding", "1", "11", "1"}, "45", 0, ""},
              {{"write-registers", "1", "24", "1", "2"}, "ok", 0, ""},
              {{"read-holding", "1", "24", "2"}, "1 2", 0, ""},
              {{"write-coil", "1", "23", "0"}, "ok", 0, ""},
              {{"read-coils", "1", "23", "1"}, "0", 0, ""}}},
            // A group read names the asked addresses that did not answer and
            // leaves out answers it did not ask for.
            {"measure and group read", {"--addresses", "1-3", "--value", "1=100", "--value", "3=98.5", "--silent", "2"},
             {{{"measure", "1"}, "100", 0, ""},
              {{"group-read", "1", "2", "3"}, "1=100 3=98.5", 3, "missing: 2"},
              {{"group-read", "3", "1"}, "1=100 3=98.5", 0, ""},
              {{"group-read", "2", "3"}, "3=98.5", 3, "missing: 2"},
              {{"measure", "2", "--retries", "0"}, "", 3, "响应超时或无数据"}}},
            {"irradiance with peak", {"--kind", "irradiance", "--addresses", "4", "--value", "seq:12.5,30,20"},
             {{{"--instrument", "irradiance", "measure", "4"}, "12.5", 0, ""},
              {{"--instrument", "irradiance", "measure", "4", "--peak"}, "30", 0, ""},
              {{"write-coil", "4", "96", "65280"}, "ok", 0, ""},
              {{"--instrument", "irradiance", "measure", "4", "--peak"}, "20", 0, ""}}},
            {"failures", {"--addresses", "1", "--exception", "6", "--every", "2"},
             {{{"read-holding", "1", "44", "1"}, "272", 0, ""},
              {{"read-holding", "1", "44", "1", "--retries", "0"}, "", 3, "ModBus 异常 0x06: 从机忙"},
              {{"read-holding", "1", "3", "1", "--retries", "0"}, "", 3, "ModBus 异常 0x02: 非法数据地址"},
              {{"read-holding", "9", "44", "1", "--retries", "0"}, "", 3, "响应超时或无数据"},
              {{"read-holding", "1", "44"}, "", 2, "wrong number of arguments"}}},
            // Table rows: the display text, a tab, the raw value.
            {"table get", {"--addresses", "1", "--value", "99.876"},
             {{{"get", "1", "透光率"}, "99.876 %\t99876", 0, ""},
              {{"get", "1", "ADC值"}, "-1234\t-1234", 0, ""},
              {{"get", "1", "光源模式"}, "闪烁\t1", 0, ""},
              {{"get", "1", "coil:0x17"}, "开\t1", 0, ""},
              {{"get", "1", "告警上限"}, "100 %\t100000", 0, ""},
              {{"get", "1", "Serial Number"}, "26080001\t26080001", 0, ""},
              {{"get", "2", "透光率", "--retries", "0"}, "", 3, "透光率 read failed: 响应超时或无数据"}}},
            {"table get probe", {"--kind", "irradiance", "--addresses", "4", "--value", "123.456"},
             {{{"--instrument", "irradiance", "get", "4", "强度值"}, "123 W/m²\t123.456", 0, ""},
              {{"--instrument", "irradiance", "get", "4", "修正值"}, "1\t1.0", 0, ""},
              {{"--instrument", "irradiance", "get", "4", "序列号"}, "20240004\t20240004", 0, ""}}},
            {"table set", {"--addresses", "1"},
             {{{"set", "1", "告警上限", "99.5"}, "99.5 %\t99500", 0, ""},
              {{"read-holding", "1", "26", "2"}, "1 33964", 0, ""},
              {{"set", "1", "自动修正范围", "0.2"}, "0.2 %\t200", 0, ""},
              {{"set", "1", "采样次数", "20"}, "20\t20", 0, ""},
              {{"read-holding", "1", "41", "2"}, "20 20", 0, ""},
              {{"set", "1", "告警功能", "关"}, "关\t0", 0, ""},
              {{"set", "1", "告警功能", "#0"}, "开\t1", 0, ""},
              {{"set", "1", "光源模式", "Steady"}, "常亮\t2", 0, ""},
              {{"set", "1", "保存校准缺省值"}, "0x0001\t1", 0, ""},
              {{"set", "1", "重新校准"}, "sent", 0, ""},
              {{"set", "1", "开关机", "关"}, "sent", 0, ""},
              {{"read-coils", "1", "0", "1"}, "0", 0, ""},
              {{"set", "1", "485地址", "7"}, "7\t7", 0, ""},
              {{"get", "7", "0x15"}, "7\t7", 0, ""},
              {{"set", "7", "波特率", "115200"}, "sent", 0, "the device now answers at 115200 baud"}}},
            {"table set probe", {"--kind", "luminance", "--addresses", "1"},
             {{{"--instrument", "luminance", "set", "1", "修正值", "2.5"}, "2.5\t2.5", 0, ""},
              {{"--instrument", "luminance", "set", "1", "归零值", "-0.125"}, "-0.125\t-0.125", 0, ""},
              {{"--instrument", "luminance", "set", "1", "滤波次数", "16"}, "16\t16", 0, ""},
              {{"--instrument", "luminance", "set", "1", "清空峰值"}, "sent", 0, ""}}},
            // Register 26 keeps its high word: the low word alone changes.
            {"read-back mismatch", {"--addresses", "1", "--stuck", "26", "--stuck", "23"},
             {{{"set", "1", "告警上限", "50"}, "115.5 %\t115536", 3,
               "告警上限 read-back mismatch: wrote 50 % (raw 50000), the device holds 115.5 % (raw 115536)"},
              {{"set", "1", "告警功能", "关"}, "开\t1", 3, "告警功能 read-back mismatch"},
              {{"set", "1", "告警下限", "1"}, "1 %\t1000", 0, ""}}},
            // The device took the value but answered with an exception: still a failure.
            // (--echo off: no read to learn the adapter, so the write meets the fault.)
            {"failed write is read back", {"--addresses", "1", "--exception", "4", "--once"},
             {{{"set", "1", "告警上限", "99", "--retries", "0", "--echo", "off"}, "99 %\t99000", 3,
               "告警上限 write failed: ModBus 异常 0x04: 从机故障; the device holds 99 %"}}},
        };
        // Steps depend on their order: table set moves the device to address 7, and the steps
        // after that address it there.
        return all;
    }
};

QTEST_GUILESS_MAIN(TestCliSim)
#include "test_cli_sim.moc"
