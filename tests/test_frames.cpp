// Wire codec: CRC, request layouts, CRC checking, exception texts and data
// decoding, as exact bytes and texts.
#include "modbus/frames.h"
#include "script_port.h"

#include <QtTest>

using namespace qwt;
using qwt::test::fr;
using qwt::test::hx;

// Registers Bytes and std::vector<int> with Qt's meta-type system so they can serve as QTest data
// columns.
Q_DECLARE_METATYPE(qwt::Bytes)
Q_DECLARE_METATYPE(std::vector<int>)

namespace {
// qs turns the codec's std::string results into QString, so that QCOMPARE prints both texts on a
// mismatch.
QString qs(const std::string& s) { return QString::fromStdString(s); }
// Register lists are compared through their space-separated lowercase hex text, so a failing
// QCOMPARE shows readable values: 0x86A0 becomes "86a0".
QString regs_text(const Registers& r) {
    QStringList l;
    for (auto v : r) l << QString::number(v, 16);
    return l.join(' ');
}
}  // namespace

class TestFrames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The CRC of these nine bytes is 0x4B37, and crc16_bytes writes it low byte first as "37 4B",
    // the order a Modbus RTU frame carries it in. An empty input returns 0xFFFF, the CRC's start
    // value.
    void crc_check_value() {
        const Bytes digits = hx("313233343536373839");
        QCOMPARE(crc16(digits), std::uint16_t(0x4B37));
        QCOMPARE(qs(hex_spaced(crc16_bytes(digits))), QString("37 4B"));
        QCOMPARE(crc16(Bytes()), std::uint16_t(0xFFFF));
    }

    void requests_data() {
        QTest::addColumn<Bytes>("built");
        QTest::addColumn<Bytes>("expected");
        // Rows written with hx include their CRC as the last two bytes. Rows written with fr leave
        // it out because fr adds those two bytes, as the nine-byte frame whose bytes 7 and 8 are
        // swapped below shows.
        QTest::newRow("04 slave 1") << build_read_input_registers(1, 4, 2)
                                    << hx("01 04 00 04 00 02 30 0A");
        QTest::newRow("04 group read") << build_read_input_registers(255, 80, 4)
                                       << hx("FF 04 00 50 00 04 E4 06");
        QTest::newRow("03") << build_read_holding_registers(3, 0x1234, 10)
                            << fr("03 03 12 34 00 0A");
        QTest::newRow("01") << build_read_coils(1, 0, 3) << fr("01 01 00 00 00 03");
        // Function 05 sends the value as given: 0x0001 stays 00 01 and is not turned into FF 00.
        QTest::newRow("05 any value") << build_write_coil(1, 2, 0x0001) << fr("01 05 00 02 00 01");
        QTest::newRow("05 FF00") << build_write_coil(1, 2, 0xFF00) << fr("01 05 00 02 FF 00");
        // Register values keep only their low 16 bits: 0x12345 is sent as 23 45, and in the next
        // row 0x1FFFF and -1 both become FF FF. After the quantity 3 comes the byte count 06, two
        // bytes per register.
        QTest::newRow("06 masked") << build_write_single_register(1, 7, 0x12345)
                                   << fr("01 06 00 07 23 45");
        QTest::newRow("16 masked values")
            << build_write_multiple_registers(2, 0x10, {0x1FFFF, 1, -1})
            << fr("02 10 00 10 00 03 06 FF FF 00 01 FF FF");
        // An empty list still builds a frame, with quantity 0 and byte count 0.
        QTest::newRow("16 empty") << build_write_multiple_registers(2, 0x10, {})
                                  << fr("02 10 00 10 00 00 00");
    }
    void requests() {
        QFETCH(Bytes, built);
        QFETCH(Bytes, expected);
        QCOMPARE(qs(hex_spaced(built)), qs(hex_spaced(expected)));
    }

    void classify() {
        // A function code with the top bit set (0x84, 0x90) starts an exception frame; reads 1 to
        // 4 carry a byte count and data; 5, 6 and 16 have a fixed length. The other codes tried
        // here, 0 and 0x7F included, are not taken as a frame start.
        QCOMPARE(classify_function(0x84), FrameKind::Exception);
        QCOMPARE(classify_function(0x90), FrameKind::Exception);
        for (int f : {1, 2, 3, 4}) QCOMPARE(classify_function(f), FrameKind::Data);
        for (int f : {5, 6, 16}) QCOMPARE(classify_function(f), FrameKind::Fixed);
        for (int f : {0, 7, 8, 15, 17, 0x7F}) QCOMPARE(classify_function(f), FrameKind::NotAStart);
    }

    // The test passes only if neither call throws, so the CRC is accepted in either byte order,
    // and an empty request is enough for this check.
    void crc_accepts_both_orders() {
        const Bytes good = fr("01 04 04 00 01 86 A0");
        verify_crc(Bytes(), good);
        Bytes swapped = good;
        std::swap(swapped[7], swapped[8]);
        verify_crc(Bytes(), swapped);
    }

    void crc_mismatch_text() {
        const Bytes req = hx("01 04 00 04 00 02 30 0A");
        try {
            verify_crc(req, hx("01 04 00 04 00"));
            QFAIL("accepted a bad CRC");
        } catch (const ModbusError& e) {
            // A CRC failure carries code 0. Its text names the expected CRC and the received one,
            // taken from the frame's last two bytes 00 04, then both frames as hex without spaces.
            QCOMPARE(e.code(), 0);
            QCOMPARE(qs(e.what()),
                     QString("CRC 校验失败: 期望=0xC022 收到=0x0004\n"
                                 "  请求帧=0x010400040002300A\n"
                                 "  响应帧=0x0104000400"));
        }
    }

    void error_texts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("text");
        // Code 0 means there is no exception code, so what() is the message alone, even when it is
        // empty.
        QTest::newRow("link failure") << 0 << QString("串口未打开") << QString("串口未打开");
        QTest::newRow("empty detail") << 0 << QString() << QString();
        // For a code in the table, the table's text replaces the message in what(), while msg()
        // still returns the message that was given.
        QTest::newRow("table entry wins") << 2 << QString("whatever")
                                          << QString("ModBus 异常 0x02: 非法数据地址");
        QTest::newRow("unknown code uses msg") << 0x0B << QString("异常码 11")
                                               << QString("ModBus 异常 0x0B: 异常码 11");
        // The code is printed as two uppercase hex digits after 0x.
        QTest::newRow("two hex digits") << 0xFF << QString("x")
                                        << QString("ModBus 异常 0xFF: x");
    }
    void error_texts() {
        QFETCH(int, code);
        QFETCH(QString, msg);
        QFETCH(QString, text);
        const ModbusError e(code, msg.toStdString());
        QCOMPARE(qs(e.what()), text);
        QCOMPARE(e.code(), code);
        QCOMPARE(qs(e.msg()), msg);
    }

    void exception_codes_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << QString("ModBus 异常 0x01: 非法功能码");
        QTest::newRow("2") << 2 << QString("ModBus 异常 0x02: 非法数据地址");
        QTest::newRow("3") << 3 << QString("ModBus 异常 0x03: 非法数据值");
        QTest::newRow("4") << 4 << QString("ModBus 异常 0x04: 从机故障");
        QTest::newRow("5") << 5 << QString("ModBus 异常 0x05: 确认（长操作）");
        QTest::newRow("6") << 6 << QString("ModBus 异常 0x06: 从机忙");
        // Codes 1 to 6 have table texts. Codes 7 and 11 fall back to 异常码 with the decimal number,
        // so 11 shows as 0x0B in the prefix and as 11 in the text.
        QTest::newRow("7 not in table") << 7 << QString("ModBus 异常 0x07: 异常码 7");
        QTest::newRow("11 not in table") << 11 << QString("ModBus 异常 0x0B: 异常码 11");
    }
    void exception_codes() {
        QFETCH(int, code);
        QFETCH(QString, text);
        const ModbusError e = exception_error(code);
        QCOMPARE(e.code(), code);
        QCOMPARE(qs(e.what()), text);
    }

    void registers() {
        QCOMPARE(regs_text(decode_registers(fr("01 04 04 00 01 86 A0"))), regs_text(Registers{0x0001, 0x86A0}));
        // More data than asked for: the byte count decides.
        QCOMPARE(regs_text(decode_registers(fr("01 03 04 12 34 56 78"))), regs_text(Registers{0x1234, 0x5678}));
        // A byte count of 0 gives an empty list; an odd count such as 3 cannot split into 16-bit
        // registers and throws DecodeError.
        QVERIFY(decode_registers(fr("01 03 00")).empty());
        QVERIFY_EXCEPTION_THROWN(decode_registers(fr("01 03 03 12 34 56")), DecodeError);
    }

    void coils_data() {
        QTest::addColumn<Bytes>("frame");
        QTest::addColumn<int>("count");
        QTest::addColumn<std::vector<int>>("bits");
        // Bits come from the lowest bit of each byte first: 0x05 gives 1, 0, 1, and with count 10
        // the second byte 0x03 supplies bits 8 and 9.
        QTest::newRow("0x05 for 3") << fr("01 01 01 05") << 3 << std::vector<int>{1, 0, 1};
        QTest::newRow("one coil is 0 or 1") << fr("01 01 01 FF") << 1 << std::vector<int>{1};
        QTest::newRow("second byte") << fr("01 01 02 00 03") << 10
                                     << std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
        // Asking for more bits than the data holds yields only the bits present, 8 from one byte.
        QTest::newRow("fewer bits than asked") << fr("01 01 01 81") << 12
                                               << std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1};
    }
    void coils() {
        QFETCH(Bytes, frame);
        QFETCH(int, count);
        QFETCH(std::vector<int>, bits);
        QCOMPARE(decode_coils(frame, count), bits);
    }

    // Which verified frames answer which request; the reason text when not.
    void reply_fit_data() {
        QTest::addColumn<Bytes>("request");
        QTest::addColumn<Bytes>("frame");
        QTest::addColumn<QString>("why");  // empty: it is the answer
        // A coil read needs one byte per eight coils, rounded up, so 9 coils need 2 bytes, and a
        // 1-byte answer is refused with the expected count.
        QTest::newRow("8 coils in 1 byte") << build_read_coils(1, 0, 8) << fr("01 01 01 FF") << "";
        QTest::newRow("9 coils need 2 bytes") << build_read_coils(1, 0, 9) << fr("01 01 01 FF")
                                              << "字节数 1 不符（应为 2）";
        QTest::newRow("2 registers in 4 bytes") << build_read_input_registers(1, 4, 2)
                                                << fr("01 04 04 00 01 86 A0") << "";
        // A request to slave 255 accepts a reply from any slave, but the function code and byte
        // count are still checked.
        QTest::newRow("any slave after a group read") << build_read_input_registers(255, 4, 2)
                                                      << fr("09 04 04 00 01 86 A0") << "";
        QTest::newRow("group read: size still checked") << build_read_input_registers(255, 4, 2)
                                                        << fr("09 04 02 00 01")
                                                        << "字节数 2 不符（应为 4）";
        QTest::newRow("group read: function still checked") << build_read_input_registers(255, 4, 2)
                                                            << fr("09 03 04 00 01 86 A0")
                                                            << "功能码 0x03 不符（请求 0x04）";
        // An exception reply is the request's function with the top bit set, 0x81 for 0x01, and it
        // counts as the answer.
        QTest::newRow("exception of the request's function") << build_read_coils(3, 0, 1)
                                                             << fr("03 81 02") << "";
        QTest::newRow("16 repeats address and quantity")
            << build_write_multiple_registers(1, 6, {1, 2}) << fr("01 10 00 06 00 02") << "";
        QTest::newRow("06 repeats address and value") << build_write_single_register(1, 11, 45)
                                                      << fr("01 06 00 0B 00 2D") << "";
        // The reason text gives the whole length including the two CRC bytes fr adds: 7 given
        // bytes make 9, one more than the row above.
        QTest::newRow("frame longer than its layout") << build_write_single_register(1, 11, 45)
                                                      << fr("01 06 00 0B 00 2D 00")
                                                      << "长度 9 与帧头不符";
    }
    void reply_fit() {
        QFETCH(Bytes, request);
        QFETCH(Bytes, frame);
        QFETCH(QString, why);
        // reply_mismatch is given only frames whose CRC already passes, so each row's reason comes
        // from the layout, not from the CRC.
        QVERIFY(crc_ok(frame));
        // An empty result means the frame answers the request; otherwise it holds the reason text.
        const auto got = reply_mismatch(request, frame);
        QCOMPARE(got ? QString::fromStdString(*got) : QString(), why);
    }

    void typed_values() {
        // Registers are joined with the first register high: 0xFFFF, 0xFFFE is 4294967294 unsigned
        // and -2 signed.
        QCOMPARE(regs_to_u32({0xFFFF, 0xFFFE}), 4294967294u);
        QCOMPARE(regs_to_i32({0xFFFF, 0xFFFE}), -2);
        // A 32-bit value reads only the first two registers, so a third one is ignored.
        QCOMPARE(regs_to_u32({0x0001, 0x86A0, 0x9999}), 100000u);
        // A double takes four registers as its IEEE 754 bits, first register highest: 0x4059 0 0 0
        // is 100.0 and 0x3FF8 0 0 0 is 1.5.
        QCOMPARE(regs_to_double({0x4059, 0, 0, 0}), 100.0);
        QCOMPARE(regs_to_double({0x3FF8, 0, 0, 0}), 1.5);
        // Too few registers throw DecodeError for both types; for a double, five registers throw
        // as well, so exactly four are accepted.
        QVERIFY_EXCEPTION_THROWN(regs_to_u32({1}), DecodeError);
        QVERIFY_EXCEPTION_THROWN(regs_to_double({0x4059, 0, 0}), DecodeError);
        QVERIFY_EXCEPTION_THROWN(regs_to_double({0x4059, 0, 0, 0, 0}), DecodeError);
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestFrames)
#include "test_frames.moc"
