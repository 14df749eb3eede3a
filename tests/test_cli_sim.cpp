// qwt-modbus end to end against qwt-bus-sim on a pseudo-terminal: every
// command, its output and its exit code (0 done, 2 usage, 3 failure).
#include "sim_process.h"

#include <vector>

namespace {

struct Step {
    QStringList args;  // after --port PATH --baud 115200 --timeout 0.2
    QString out;       // stdout, without the final newline
    int code;
    QString err_has;   // stderr contains this
};

struct Scenario {
    const char* name;
    QStringList sim;
    std::vector<Step> steps;
};

}  // namespace

class TestCliSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commands_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(scenarios().size()); ++i) QTest::newRow(scenarios()[i].name) << i;
    }

    void commands() {
        QFETCH(int, index);
        const Scenario& s = scenarios()[index];
        SimProcess sim(s.sim + QStringList{"--baud", "115200"});
        QVERIFY(sim.path().startsWith("/dev/"));
        for (const Step& step : s.steps) {
            QProcess cli;
            cli.start(QStringLiteral(QWT_MODBUS_EXE),
                      QStringList{"--port", sim.path(), "--baud", "115200", "--timeout", "0.2"} + step.args);
            QVERIFY(cli.waitForFinished(10000));
            const QString out = QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
            const QString err = QString::fromUtf8(cli.readAllStandardError());
            const QString what = step.args.join(' ') + " -> " + out + " / " + err;
            QVERIFY2(cli.exitCode() == step.code, qPrintable(what));
            QVERIFY2(out == step.out, qPrintable(what));
            QVERIFY2(err.contains(step.err_has), qPrintable(what));
        }
    }

    // A fresh run meets a fast slave with the adapter's echo unknown, and a
    // prompt 05/06 reply is a copy of the request, like an echo. The write
    // must reach the bus once and be reported as done, with or without echo.
    void write_sent_once_data() {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QStringList>("command");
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
        QStringList args{"--addresses", "1", "--baud", "115200", "--write-delay", "0", "--log-requests"};
        if (echo) args << "--echo";
        SimProcess sim(args);
        QVERIFY(sim.path().startsWith("/dev/"));
        const int runs = 5;
        for (int i = 0; i < runs; ++i) {
            QProcess cli;
            cli.start(QStringLiteral(QWT_MODBUS_EXE),
                      QStringList{"--port", sim.path(), "--baud", "115200", "--timeout", "0.2"} + command);
            QVERIFY(cli.waitForFinished(10000));
            const QString err = QString::fromUtf8(cli.readAllStandardError());
            QVERIFY2(cli.exitCode() == 0, qPrintable(err));
            QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()).trimmed(), QString("ok"));
        }
        // The bus logs a frame before it answers it, so every write is in
        // the log by now; reading the pipe may still take a moment.
        QString heard;
        auto writes = [&] {
            heard += QString::fromUtf8(sim.process().readAllStandardError());
            return heard.count(frame);
        };
        QTRY_COMPARE_WITH_TIMEOUT(writes(), runs, 10000);
    }

    // A device that answers 400 ms late: an answer to an earlier request that
    // comes in during a later one is no answer to it. Before, `measure`
    // printed the holding registers read just before it.
    void late_answer_not_taken_for_the_next_request() {
        SimProcess sim({"--addresses", "1", "--baud", "115200", "--late", "400", "--value", "12.5"});
        QVERIFY(sim.path().startsWith("/dev/"));
        const QStringList base{"--port", sim.path(), "--baud", "115200", "--timeout", "0.2"};
        QProcess first;
        first.start(QStringLiteral(QWT_MODBUS_EXE), base + QStringList{"read-holding", "1", "26", "2"});
        QVERIFY(first.waitForFinished(10000));
        // Enough attempts for its own answer to come through the backlog.
        QProcess cli;
        cli.start(QStringLiteral(QWT_MODBUS_EXE),
                  base + QStringList{"--trace", "--retries", "8", "measure", "1"});
        QVERIFY(cli.waitForFinished(20000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(cli.exitCode() == 0, qPrintable(err));
        QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()).trimmed(), QString("12.5"));
        // Whatever it passed over was the holding registers' answer.
        for (const QString& line : err.split('\n'))
            if (line.contains("丢弃不符合请求的帧")) QVERIFY2(line.contains("功能码 0x03"), qPrintable(line));
    }

    void echo_option_checked() {
        QProcess cli;
        cli.start(QStringLiteral(QWT_MODBUS_EXE),
                  QStringList{"--port", "/dev/null", "--echo", "maybe", "write-register", "1", "11", "45"});
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 2);
        QVERIFY(QString::fromUtf8(cli.readAllStandardError()).contains("invalid echo mode"));
    }

private:
    static const std::vector<Scenario>& scenarios() {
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
            {"measure and group read", {"--addresses", "1-3", "--value", "1=100", "--value", "3=98.5", "--silent", "2"},
             {{{"measure", "1"}, "100", 0, ""},
              {{"group-read", "1", "2", "3"}, "1=100 3=98.5", 0, ""},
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
        };
        return all;
    }
};

QTEST_GUILESS_MAIN(TestCliSim)
#include "test_cli_sim.moc"
