// qwt-modbus argument checking: usage errors end with 2 before any port is
// touched, port failures with 3.
#include <QProcess>
#include <QtTest>

// Runs the command-line tool as a separate process for each data row. Each row gives the
// arguments, the expected exit code and a piece of text that must appear on standard error.
class TestModbusCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exit_codes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stderr_has");
        // A path under /nonexistent cannot be opened. Any row whose arguments all pass checking
        // therefore ends with 3 and names the path, and rows ending with 2 show that checking ran
        // before the open.
        const QString missing = "/nonexistent/tty-qwt";
        QTest::newRow("nothing") << QStringList{} << 2 << "no command given";
        QTest::newRow("unknown command") << QStringList{"--port", missing, "read-everything"} << 2
                                         << "unknown command: read-everything";
        // Parity is not an accepted option, so the tool reports it even though a valid command
        // follows.
        QTest::newRow("unknown option") << QStringList{"--port", missing, "--parity", "E", "ports"} << 2
                                        << "unknown option: --parity";
        QTest::newRow("no port") << QStringList{"read-input", "1", "4", "2"} << 2 << "--port is required";
        QTest::newRow("too few arguments") << QStringList{"--port", missing, "read-input", "1", "4"} << 2
                                           << "wrong number of arguments";
        QTest::newRow("ports takes none") << QStringList{"ports", "x"} << 2 << "wrong number of arguments";
        // Slave 0 and slave 256 are both refused, and get refuses 255 as well.
        QTest::newRow("slave 0") << QStringList{"--port", missing, "read-holding", "0", "4", "2"} << 2
                                 << "invalid slave";
        QTest::newRow("slave 256") << QStringList{"--port", missing, "measure", "256"} << 2
                                   << "invalid slave";
        // 65536 is one past the largest 16-bit number, and the same limit applies to written
        // values.
        QTest::newRow("address past 65535") << QStringList{"--port", missing, "read-coils", "1", "65536", "1"}
                                            << 2 << "invalid address";
        QTest::newRow("value not a number") << QStringList{"--port", missing, "write-register", "1", "2", "x1"}
                                            << 2 << "invalid value";
        QTest::newRow("value past 16 bits") << QStringList{"--port", missing, "write-registers", "1", "2", "1", "65536"}
                                            << 2 << "invalid value";
        QTest::newRow("group address 255") << QStringList{"--port", missing, "group-read", "1", "255"} << 2
                                           << "invalid address";
        QTest::newRow("bad baud") << QStringList{"--port", missing, "--baud", "fast", "measure", "1"} << 2
                                  << "invalid baud rate";
        QTest::newRow("bad time-out") << QStringList{"--port", missing, "--timeout", "-1", "measure", "1"} << 2
                                      << "invalid time-out";
        // Options may follow the command. An option given last without its value is reported by
        // name.
        QTest::newRow("option without value") << QStringList{"--port", missing, "measure", "1", "--retries"}
                                              << 2 << "--retries needs a value";
        QTest::newRow("unknown instrument") << QStringList{"--port", missing, "--instrument", "x", "measure", "1"}
                                            << 2 << "unknown instrument: 'x'";
        // The transmittance instrument has no peak register, so --peak fails checking. The
        // irradiance row further down passes this check and fails only at the port.
        QTest::newRow("no peak register") << QStringList{"--port", missing, "--instrument", "transmittance",
                                                         "measure", "1", "--peak"}
                                          << 2 << "no peak register";
        // For --peak on a plain register read, only the option name has to appear in the message.
        QTest::newRow("peak on a register read") << QStringList{"--port", missing, "read-input", "1", "4", "2", "--peak"}
                                                 << 2 << "--peak";
        QTest::newRow("missing port") << QStringList{"--port", missing, "--instrument", "irradiance",
                                                     "measure", "1", "--peak"}
                                      << 3 << missing;
        QTest::newRow("help") << QStringList{"--help"} << 0 << "usage: qwt-modbus";
        // Table commands check the row and the value before the port is opened.
        QTest::newRow("get without port") << QStringList{"get", "1", "透光率"} << 2 << "--port is required";
        QTest::newRow("get without row") << QStringList{"--port", missing, "get", "1"} << 2
                                         << "wrong number of arguments";
        QTest::newRow("get at the group address") << QStringList{"--port", missing, "get", "255", "透光率"}
                                                  << 2 << "invalid slave";
        // An unknown row name gets the nearest table entry suggested, shown as table:address
        // followed by the name.
        QTest::newRow("unknown row") << QStringList{"--port", missing, "get", "1", "透光"} << 2
                                     << "unknown row '透光'; closest: input:4 透光率";
        // Only the start of the message is matched, so whatever follows the quoted name is not
        // checked.
        QTest::newRow("row of the other instrument") << QStringList{"--port", missing, "get", "1", "强度值"} << 2
                                                     << "unknown row '强度值'";
        QTest::newRow("set read-only") << QStringList{"--port", missing, "set", "1", "版本号", "3"} << 2
                                       << "版本号 is read-only";
        // The message states the accepted range 1..200, and 201 is one past its top.
        QTest::newRow("set out of range") << QStringList{"--port", missing, "set", "1", "预热时间", "201"} << 2
                                          << "invalid value for 预热时间: '201' (1..200)";
        QTest::newRow("set unknown option") << QStringList{"--port", missing, "set", "1", "波特率", "4"} << 2
                                            << "'4' is no option of 波特率";
        QTest::newRow("set without value") << QStringList{"--port", missing, "set", "1", "告警上限"} << 2
                                           << "告警上限 needs a value";
        // Rows that need a password are refused during checking when no --password-file is given.
        QTest::newRow("factory row without password") << QStringList{"--port", missing, "set", "1", "设备型号", "300"}
                                                      << 2 << "give its password with --password-file";
        QTest::newRow("password file missing") << QStringList{"--port", missing, "--password-file", "/nonexistent/pw",
                                                              "set", "1", "序列号", "5"}
                                               << 2 << "cannot read password file /nonexistent/pw";
        QTest::newRow("password file on get") << QStringList{"--port", missing, "--password-file", "/tmp/x",
                                                             "get", "1", "序列号"}
                                              << 2 << "--password-file applies to set only";
        // A valid set reaches the port, so this failure is the port's and gives code 3.
        QTest::newRow("set on a missing port") << QStringList{"--port", missing, "set", "1", "告警上限", "50"} << 3
                                               << missing;
    }
    void exit_codes() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, stderr_has);
        QProcess p;
        p.start(QStringLiteral(QWT_MODBUS_EXE), args);
        // Ten seconds bounds a hung child. NormalExit then rules out a crash, whose exit code
        // would mean nothing.
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // The stderr text goes into the failure message, so a mismatch shows what the tool
        // actually wrote.
        QVERIFY2(err.contains(stderr_has), qPrintable(err));
        QCOMPARE(p.exitCode(), code);
        // Standard output must be empty for every row, the help row included, so usage text and
        // errors go only to stderr.
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestModbusCli)
#include "test_modbus_cli.moc"
