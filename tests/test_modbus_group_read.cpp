// The group read against a scripted port: answers collected from one shared
// buffer in arrival order, noise and garbled answers passed over, the
// echo, and the read time-outs of the first and the later answers.
#include "client_bench.h"

#include <QtTest>

using namespace qwt;
using namespace qwt::test;

class TestModbusGroupRead : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void group_read_data() {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<std::vector<Reply>>("replies");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("result");  // "addr:regs ..." or error text
        QTest::addColumn<QStringList>("answers_trace");

        // a(k) is a well-formed answer from slave k to the two-register read: byte count 4,
        // register values 0 and k. The address is formatted as two hex digits, so a(9) begins "09"
        // and a(10) would begin "0a".
        auto a = [](int k) { return fr(QString("%1 04 04 00 00 00 %1").arg(k, 2, 16, QChar('0')).toStdString()); };
        // The trace entry expected for an accepted answer: an empty first field, the answer in
        // hex, an empty third field and "T" last.
        auto ok_line = [&](int k) { return "|" + hexq(a(k)) + "||T"; };
        // Only the failure of the second answer is shared by several rows; the rows that fail on
        // the first or third answer spell out their text inline.
        const QString fail2 = "||广播读第2响应失败: ";

        // Three answers arriving in one read are split apart and listed as address:registers in
        // arrival order.
        QTest::newRow("burst of three") << false << std::vector<Reply>{now({cat(cat(a(1), a(2)), a(3))})}
                                        << 3 << "1:0,1 2:0,2 3:0,3"
                                        << QStringList{ok_line(1), ok_line(2), ok_line(3)};
        // With echo on, the request echo is dropped before any answer. The order 2, 1, 9 shows
        // that answers are kept as they arrive, not sorted.
        QTest::newRow("echo dropped, answers one by one")
            << true << std::vector<Reply>{now({a(2), a(1), a(9)})} << 3 << "2:0,2 1:0,1 9:0,9"
            << QStringList{ok_line(2), ok_line(1), ok_line(9)};
        // n = 2 ends the collection after two answers, so the third, though already buffered,
        // never reaches the trace.
        QTest::newRow("stops at n") << false << std::vector<Reply>{now({cat(cat(a(1), a(2)), a(3))})}
                                    << 2 << "1:0,1 2:0,2" << QStringList{ok_line(1), ok_line(2)};
        // The second wait times out. The one answer already collected is still returned rather
        // than thrown away.
        QTest::newRow("missing probes") << false << std::vector<Reply>{now({a(1)})} << 3 << "1:0,1"
                                        << QStringList{ok_line(1), fail2 + TIMEOUT + "|T"};
        // A real exception from slave 2 stops the collection. Answer 3 behind it is never read,
        // and answer 1 is still the result.
        QTest::newRow("exception ends collection")
            << false << std::vector<Reply>{now({cat(cat(a(1), fr("02 84 04")), a(3))})} << 3 << "1:0,1"
            << QStringList{ok_line(1), fail2 + "ModBus 异常 0x04: 从机故障|T"};
        // With nothing collected, the first time-out becomes the thrown error, so the expected
        // result is the time-out text itself.
        QTest::newRow("no answer") << false << std::vector<Reply>{} << 3 << TIMEOUT
                                   << QStringList{"||广播读第1响应失败: " + TIMEOUT + "|T"};
        // A byte count of 8 where 4 was asked for is traced with "-" and not counted. Only two
        // valid answers exist for n = 3, so the third wait times out.
        QTest::newRow("answer of another size passed over")
            << false << std::vector<Reply>{now({cat(cat(a(1), fr("02 04 08 00 00 00 00 00 00 00 02")), a(3))})}
            << 3 << "1:0,1 3:0,3"
            << QStringList{ok_line(1), "|" + hexq(fr("02 04 08 00 00 00 00 00 00 00 02")) +
                                           "|丢弃不符合请求的帧: 字节数 8 不符（应为 4）|-",
                           ok_line(3), "||广播读第3响应失败: " + TIMEOUT + "|T"};
        // Noise and a garbled answer cost nothing but themselves.
        QTest::newRow("noise between answers")
            << false << std::vector<Reply>{now({cat(cat(cat(a(1), hx("FF")), a(2)), cat(hx("00"), a(3)))})}
            << 3 << "1:0,1 2:0,2 3:0,3" << QStringList{ok_line(1), ok_line(2), ok_line(3)};
        // Bytes that resemble an exception frame are skipped without a trace entry, unlike the
        // real exception row, which ends the collection.
        QTest::newRow("noise that looks like an exception")
            << false << std::vector<Reply>{now({cat(cat(a(1), hx("00 07 84 03 55 55")), a(2))})} << 2
            << "1:0,1 2:0,2" << QStringList{ok_line(1), ok_line(2)};
        // Taking a(2) and XOR-ing its last byte with 0x5A makes the client reject it with the CRC
        // message. Answer 3 is then still collected.
        Bytes garbled = a(2);
        garbled.back() ^= 0x5A;
        QTest::newRow("garbled answer passed over")
            << false << std::vector<Reply>{now({cat(a(1), garbled), a(3)})} << 3 << "1:0,1 3:0,3"
            << QStringList{ok_line(1), "|" + hexq(garbled) + "|丢弃不符合请求的帧: CRC 校验失败|-",
                           ok_line(3), "||广播读第3响应失败: " + TIMEOUT + "|T"};
        // The same request the client sends is fed back in two chunks, the first five bytes alone.
        // It is passed over without a trace entry even with echo off.
        const Bytes greq = build_read_input_registers(255, 4, 2);
        QTest::newRow("echo in two pieces")
            << false
            << std::vector<Reply>{now({Bytes(greq.begin(), greq.begin() + 5),
                                       cat(cat(Bytes(greq.begin() + 5, greq.end()), a(1)), a(2))})}
            << 2 << "1:0,1 2:0,2" << QStringList{ok_line(1), ok_line(2)};
        // A lone exception leaves nothing collected, so its text is thrown and becomes the result.
        QTest::newRow("exception only") << false << std::vector<Reply>{now({fr("02 84 04")})} << 3
                                        << "ModBus 异常 0x04: 从机故障"
                                        << QStringList{"||广播读第1响应失败: ModBus 异常 0x04: 从机故障|T"};
    }
    void group_read() {
        QFETCH(bool, echo);
        QFETCH(std::vector<Reply>, replies);
        QFETCH(int, n);
        QFETCH(QString, result);
        QFETCH(QStringList, answers_trace);

        Bench b(echo, replies);
        // The request is built with the same arguments as the call below, so its hex can head the
        // expected trace.
        const Bytes req = build_read_input_registers(255, 4, 2);
        QString got;
        try {
            QStringList parts;
            // Each pair is the answering address and its register values, printed as "addr:v,v"
            // and joined by spaces in arrival order.
            for (const auto& [who, regs] : b.client.broadcast_read_input_registers(255, 4, 2, n)) {
                QStringList r;
                for (auto v : regs) r << QString::number(v);
                parts << QString::number(who) + ":" + r.join(',');
            }
            got = parts.join(' ');
        } catch (const ModbusError& e) {
            got = qs(e.what());
        }
        QCOMPARE(got, result);
        QCOMPARE(b.trace, QStringList{hexq(req) + "|||T"} + answers_trace);
        // Exactly one write happens per group read, whatever failed afterwards.
        QCOMPARE(b.st->writes.size(), std::size_t(1));  // never retried
        // The port time-out reads 0.3 after the call, whether it returned or threw.
        QCOMPARE(b.st->timeout, 0.3);
    }

    void group_read_timeouts_data() {
        QTest::addColumn<double>("saved");
        QTest::addColumn<double>("first_timeout");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("later");
        // In all three rows the first wait uses the larger of the saved port time-out and
        // first_timeout. The first row shows that the later waits go no lower than 0.02.
        QTest::newRow("short port time-out") << 0.01 << 0.5 << 0.5 << 0.02;
        QTest::newRow("poll thread's 0.05") << 0.05 << 0.8 << 0.8 << 0.05;
        QTest::newRow("port time-out longer") << 0.3 << 0.1 << 0.3 << 0.3;
    }
    void group_read_timeouts() {
        QFETCH(double, saved);
        QFETCH(double, first_timeout);
        QFETCH(double, first);
        QFETCH(double, later);
        // Both answers arrive together, so the two collected pairs show that both a first and a
        // later read time-out were set.
        Bench b(false, {Reply{{fr("01 04 04 00 00 00 01"), fr("02 04 04 00 00 00 02")}, false}});
        b.client.set_port_timeout(saved);
        const auto got = b.client.broadcast_read_input_u32(255, 4, 2, first_timeout);
        QCOMPARE(got.size(), std::size_t(2));
        QCOMPARE(b.st->read_timeouts.front(), first);
        QCOMPARE(b.st->read_timeouts.back(), later);
        // The saved port time-out is back once the call returns.
        QCOMPARE(b.st->timeout, saved);
    }

    void group_read_conversions() {
        // The four scripted replies are used in order by the four calls below.
        Bench b(false, {now({fr("01 04 08 40 59 00 00 00 00 00 00")}),
                        now({fr("01 04 04 00 01 86 A0")}), now({fr("01 04 08 40 59 00 00 00 00 00 00")}),
                        now({fr("01 04 03 00 00 01")})});
        // The eight data bytes of the first reply give 100.0 as a double from slave 1.
        const auto d = b.client.broadcast_read_input_double(255, 80, 1);
        QCOMPARE(d.size(), std::size_t(1));
        QCOMPARE(d[0].first, 1);
        QCOMPARE(d[0].second, 100.0);
        // The data bytes 00 01 86 A0 give 100000 as an unsigned 32-bit value.
        const auto u = b.client.broadcast_read_input_u32(255, 4, 1);
        QCOMPARE(u[0].second, 100000u);
        // Answers of another size than asked for are no answers: nothing is
        // collected, and the read time-out is back all the same.
        b.client.set_port_timeout(0.05);
        // The third reply carries 8 data bytes where a u32 needs 4, and the fourth reply carries
        // 3. Each call therefore collects nothing and throws.
        QVERIFY_EXCEPTION_THROWN(b.client.broadcast_read_input_u32(255, 80, 1), ModbusError);
        QVERIFY_EXCEPTION_THROWN(b.client.broadcast_read_input_u32(255, 4, 1), ModbusError);
        QCOMPARE(b.st->timeout, 0.05);
    }
};

// No application object is created: the bench needs no event loop or widgets.
QTEST_APPLESS_MAIN(TestModbusGroupRead)
#include "test_modbus_group_read.moc"
