// The simulated instruments at frame level: what each request gets back,
// byte for byte, and what the line faults do to it.
#include "sim/sim_bus.h"
#include "sim/sim_frame.h"

#include <QtTest>

#include <cmath>

using namespace qwt;
using namespace qwt::sim;

namespace {

// Renders bytes in the same spaced hex form the expected replies are written in, so a failed
// QCOMPARE prints both frames readably.
QString hex(const Bytes& b) { return QString::fromStdString(hex_spaced(b)); }
// Parses a spaced hex string back into frame bytes; each request and expected reply in these tests
// is written this way.
Bytes bytes(const QString& h) { return from_hex(h.toStdString()); }

// The first six bytes are exactly what read(1, 4, 4, 2) lays out: slave 1, function 04, start
// register 4, count 2, followed by the two CRC bytes.
const char* const kRead1 = "01 04 00 04 00 02 30 0A";
// Bytes 3 to 6 hold the big-endian value 00 01 86 A0 = 100000, which is what u32_of returns for
// this reply.
const char* const kReply1 = "01 04 04 00 01 86 A0 C8 5C";  // 100.000 %

// Transmittance probes 1 and 2 and an irradiance probe 7 at 9600 baud.
std::shared_ptr<SimBus> fixture() {
    // Each test builds its own bus, so registers written, faults added and schedules consumed in
    // one test never reach the next. The bus rate of 9600 matches the default that ask() passes,
    // so requests are heard.
    auto bus = std::make_shared<SimBus>(9600);
    // A constant script makes every read of a probe return the same value, which lets the expected
    // replies be fixed byte strings.
    bus->add_probe(ProbeKind::Transmittance, 1)->set_value(ValueScript::constant(100.0));
    bus->add_probe(ProbeKind::Transmittance, 2)->set_value(ValueScript::constant(99.5));
    bus->add_probe(ProbeKind::Irradiance, 7)->set_value(ValueScript::constant(12.5));
    return bus;
}

// Flattens every burst of the line reply into one byte sequence and drops the delays; an empty
// result means nothing came back.
Bytes ask(SimBus& bus, const Bytes& req, int baud = 9600) { return bus.answer(req, baud).all(); }

// Builds a function 06 single-register write: slave, function, then register and value each high
// byte first. The casts keep only the low byte of slave, so callers pass register and value within
// 16 bits.
Bytes write06(int slave, int reg, int value) {
    Bytes f{static_cast<std::uint8_t>(slave), 0x06, static_cast<std::uint8_t>(reg >> 8),
            static_cast<std::uint8_t>(reg & 0xFF), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value & 0xFF)};
    // Without the CRC the bus ignores the frame, as the row "request with bad crc" shows by
    // getting no reply at all.
    append_crc(f);
    return f;
}

// Same six-byte layout for the read functions 01, 03 and 04: start register and count each high
// byte first, then the CRC.
Bytes read(int slave, int fn, int reg, int count) {
    Bytes f{static_cast<std::uint8_t>(slave), static_cast<std::uint8_t>(fn),
            static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg & 0xFF),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF)};
    append_crc(f);
    return f;
}

// Reads the big-endian 32-bit value right after slave, function and byte count; for kReply1 that
// is 0x000186A0 = 100000. The reply must be at least seven bytes long.
std::uint32_t u32_of(const Bytes& reply) {
    return (std::uint32_t(reply[3]) << 24) | (reply[4] << 16) | (reply[5] << 8) | reply[6];
}

}  // namespace

// Frame-level checks against SimBus::answer: exact reply bytes per request, fault effects, fault
// schedules, group reads, register side effects such as address and baud changes, value scripts
// and frame assembly.
class TestSimBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // 0x4B37 is the published check value of CRC-16/MODBUS over the ASCII digits 1 to 9, so this
    // pins crc16 to that standard variant.
    void crc_check_value() {
        const Bytes digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
        QCOMPARE(crc16(digits), std::uint16_t(0x4B37));
    }

    // Each row pairs a request with the exact reply from a fresh fixture; an empty reply means no
    // answer. Exception replies carry the function with its high bit set and then a code: 01 for
    // function 02 or 2B, 02 where any register of the range is unmapped (so 11 to 12 fails
    // although 11 is mapped), 03 for counts of 0 and 126 and for refused write values. Writes
    // answer with the request echoed unchanged.
    void frames_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reply");
        const char* rows[][3] = {
            {"measured u32", kRead1, kReply1},
            {"second probe", "02 04 00 04 00 02 30 39", "02 04 04 00 01 84 AC FA 39"},
            {"model", "01 03 00 2C 00 01 45 C3", "01 03 02 01 10 B8 18"},
            {"serial u32", "01 03 00 23 00 02 35 C1", "01 03 04 01 8D F3 01 EE D4"},
            {"adc i32", "01 04 00 1D 00 02 E1 CD", "01 04 04 FF FF FB 2E 38 8C"},
            {"fault code", "01 04 00 21 00 01 61 C0", "01 04 02 00 00 B9 30"},
            {"coils 0-1", "01 01 00 00 00 02 BD CB", "01 01 01 01 90 48"},
            {"alarm coil", "01 01 00 17 00 01 4D CE", "01 01 01 01 90 48"},
            {"unmapped coil", "01 01 00 02 00 01 5C 0A", "01 81 02 C1 91"},
            {"unmapped holding", "01 03 00 03 00 01 74 0A", "01 83 02 C0 F1"},
            {"two mapped holdings", "01 03 00 0A 00 02 E4 09", "01 03 04 00 02 00 1E DB FB"},
            {"range into a gap", "01 03 00 0B 00 02 B5 C9", "01 83 02 C0 F1"},
            {"function 02", "01 02 00 00 00 01 B9 CA", "01 82 01 81 60"},
            {"function 2B", "01 2B 0E 01 00 70 77", "01 AB 01 9E F0"},
            {"count 0", "01 03 00 02 00 00 E4 0A", "01 83 03 01 31"},
            {"count 126", "01 03 00 02 00 7E 64 2A", "01 83 03 01 31"},
            {"write coil", "01 05 00 17 00 00 7D CE", "01 05 00 17 00 00 7D CE"},
            {"write register", "01 06 00 0B 00 2D 38 15", "01 06 00 0B 00 2D 38 15"},
            {"address 0 refused", "01 06 00 15 00 00 98 0E", "01 86 03 02 61"},
            {"baud code 6 refused", "01 06 00 16 00 06 E8 0C", "01 86 03 02 61"},
            {"decimals 4 refused", "01 06 00 0A 00 04 A8 0B", "01 86 03 02 61"},
            {"fc16 u32", "01 10 00 06 00 02 04 00 01 86 A0 40 5D", "01 10 00 06 00 02 A1 C9"},
            {"fc16 unmapped", "01 10 00 03 00 01 02 00 05 66 60", "01 90 02 CD C1"},
            {"fc16 byte count mismatch", "01 10 00 06 00 02 02 00 01 67 B2", "01 90 03 0C 01"},
            {"irradiance value", "07 04 00 50 00 04 F1 BE",
             "07 04 08 40 29 00 00 00 00 00 00 86 77"},
            {"irradiance peak", "07 04 00 79 00 04 20 76",
             "07 04 08 40 29 00 00 00 00 00 00 86 77"},
            {"irradiance serial", "07 03 00 4C 00 02 05 BA", "07 03 04 01 34 D6 87 C2 03"},
            {"irradiance correction", "07 03 00 57 00 04 F5 BF",
             "07 03 08 3F F0 00 00 00 00 00 00 38 04"},
            {"irradiance clear peak", "07 05 00 60 FF 00 8C 42", "07 05 00 60 FF 00 8C 42"},
            {"irradiance has no register 4", "07 04 00 04 00 02 30 6C", "07 84 02 22 C0"},
            {"write to 255 not carried out", "FF 06 00 0B 00 01 2C 16", ""},
            {"absent slave", "03 04 00 04 00 02 31 E8", ""},
            {"request with bad crc", "01 04 00 04 00 02 30 0B", ""},
        };
        // Column 0 names the row; the other two are fed as the request and reply columns.
        for (auto& r : rows) QTest::newRow(r[0]) << r[1] << r[2];
    }

    // A fresh fixture per row keeps the write rows from changing what later read rows get.
    void frames() {
        QFETCH(QString, request);
        QFETCH(QString, reply);
        auto bus = fixture();
        QCOMPARE(hex(ask(*bus, bytes(request))), reply);
    }

    // Checks that single writes, multi-register writes and coil writes land in the probe's state:
    // 0x2D becomes 45 in register 11.
    void writes_read_back() {
        auto bus = fixture();
        ask(*bus, bytes("01 06 00 0B 00 2D 38 15"));
        QCOMPARE(*bus->probe(1)->holding(11), std::uint16_t(45));
        // Writes 00 01 86 A0 to registers 6 and 7, so the two-register read back gives 100000.
        ask(*bus, bytes("01 10 00 06 00 02 04 00 01 86 A0 40 5D"));
        QCOMPARE(u32_of(ask(*bus, read(1, 3, 6, 2))), 100000u);
        // Value 00 00 clears coil 23, which the "alarm coil" row shows set in the fixture.
        ask(*bus, bytes("01 05 00 17 00 00 7D CE"));
        QCOMPARE(*bus->probe(1)->coil(23), false);
        // A refused write changes nothing.
        ask(*bus, bytes("01 06 00 0A 00 04 A8 0B"));
        // Register 10 stays 2, its fixture value as the "two mapped holdings" row shows (00 02 at
        // register 10, 00 1E = 30 at 11).
        QCOMPARE(*bus->probe(1)->holding(10), std::uint16_t(2));
    }

    // Each row applies one fault, with its parameter, either to the whole bus or to probe 1 only,
    // and gives the bytes kRead1 then gets. For example, Truncate with 3 drops three bytes of the
    // 9-byte reply, leaving 6, and with 0 keeps 5. Garbage with 3 puts three zero bytes ahead of
    // the reply. SwapCrc turns C8 5C into 5C C8. extra_delay is the delay expected on top of the
    // turnaround.
    void faults_data() {
        QTest::addColumn<bool>("on_bus");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("param");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<double>("extra_delay");
        QTest::addColumn<int>("vanish_after");  // -1: the port lives
        // The defaults make delay 0 and vanish -1 for every row but "late" and "vanish".
        auto row = [](const char* name, bool on_bus, FaultKind k, int param, const char* reply,
                      double delay = 0.0, int vanish = -1) {
            QTest::newRow(name) << on_bus << int(k) << param << reply << delay << vanish;
        };
        row("swapped crc", false, FaultKind::SwapCrc, 0, "01 04 04 00 01 86 A0 5C C8");
        row("bad crc", true, FaultKind::BadCrc, 0, "01 04 04 00 01 86 A0 92 F9");
        row("truncated by 3", false, FaultKind::Truncate, 3, "01 04 04 00 01 86");
        row("truncated by half", true, FaultKind::Truncate, 0, "01 04 04 00 01");
        row("exception 4", false, FaultKind::Exception, 4, "01 84 04 42 C3");
        row("wrong slave", true, FaultKind::WrongSlave, 1, "02 04 04 00 01 86 A0 FB 5C");
        row("garbage", false, FaultKind::Garbage, 3, "00 00 00 01 04 04 00 01 86 A0 C8 5C");
        row("silent probe", false, FaultKind::Silent, 0, "");
        row("silent bus", true, FaultKind::Silent, 0, "");
        row("late", false, FaultKind::Late, 40, kReply1, 0.040);
        row("vanish", true, FaultKind::Vanish, 2, kReply1, 0.0, 2);
    }

    // Runs one fault row against probe 1's standard read, then makes sure a probe fault does not
    // spill over to probe 2.
    void faults() {
        QFETCH(bool, on_bus);
        QFETCH(int, kind);
        QFETCH(int, param);
        QFETCH(QString, reply);
        QFETCH(double, extra_delay);
        QFETCH(int, vanish_after);
        auto bus = fixture();
        const Fault f = Fault::make(FaultKind(kind), param);
        if (on_bus)
            bus->add_fault(f);
        else
            bus->probe(1)->add_fault(f);
        // answer() is called directly instead of ask() because the burst delays and vanish_after
        // are needed, not just the bytes.
        const LineReply r = bus->answer(bytes(kRead1), 9600);
        QCOMPARE(hex(r.all()), reply);
        // The first burst waits the turnaround plus the fault's extra delay, so Late with 40 gives
        // turnaround + 0.040 s; the 1e-9 margin absorbs floating-point rounding.
        if (!r.bursts.empty())
            QVERIFY(std::abs(r.bursts[0].delay_s - bus->turnaround() - extra_delay) < 1e-9);
        // An absent vanish_after is mapped to -1 so it compares with the column; Vanish with 2
        // gives 2 while the reply bytes stay whole.
        QCOMPARE(r.vanish_after ? int(*r.vanish_after) : -1, vanish_after);
        // Faults of one probe leave the others alone.
        if (!on_bus) QCOMPARE(hex(ask(*bus, read(2, 4, 4, 2))), QString("02 04 04 00 01 84 AC FA 39"));
    }

    // Mode 1 turns the fault into once(), and any mode above 1 into every_nth(mode). Each pattern
    // covers six requests, so every 3rd fires on the third and sixth and not on the first.
    void fault_schedules_data() {
        QTest::addColumn<int>("mode");  // 0 always, 1 once, else every n-th
        QTest::addColumn<QString>("pattern");  // x: fault fired on that request
        QTest::newRow("always") << 0 << "xxxxxx";
        QTest::newRow("once") << 1 << "x.....";
        QTest::newRow("every 3rd") << 3 << "..x..x";
    }

    // A Silent fault empties the reply, so an empty answer marks a request on which the fault
    // fired. The same schedule is checked on the bus and on probe 1, each time with a fresh
    // fixture.
    void fault_schedules() {
        QFETCH(int, mode);
        QFETCH(QString, pattern);
        for (bool on_bus : {false, true}) {
            auto bus = fixture();
            Fault f = Fault::silent();
            if (mode == 1) f = f.once();
            if (mode > 1) f = f.every_nth(mode);
            on_bus ? bus->add_fault(f) : bus->probe(1)->add_fault(f);
            QString got;
            for (int i = 0; i < pattern.size(); ++i)
                got += ask(*bus, bytes(kRead1)).empty() ? 'x' : '.';
            QCOMPARE(got, pattern);
        }
    }

    // echo_length for an 8-byte request is 0 without faults and 8 with a full echo. The two
    // partial_echo(5).once() calls give 5 and then 0, so asking for the echo length counts as a
    // request for the once schedule. clear_faults removes the earlier full echo, so the once fault
    // is the only one left.
    void echo_length() {
        SimBus bus;
        QCOMPARE(bus.echo_length(8), std::size_t(0));
        bus.add_fault(Fault::echo());
        QCOMPARE(bus.echo_length(8), std::size_t(8));
        bus.clear_faults();
        bus.add_fault(Fault::partial_echo(5).once());
        QCOMPARE(bus.echo_length(8), std::size_t(5));
        QCOMPARE(bus.echo_length(8), std::size_t(0));
        // echo_in_two keeps the whole 8-byte echo but splits it after 5 bytes, with a 40 ms pause
        // reported in seconds.
        bus.add_fault(Fault::echo_in_two(5, 40));
        const SimBus::EchoPlan plan = bus.echo_plan(8);
        QCOMPARE(plan.length, std::size_t(8));
        QCOMPARE(plan.split, std::size_t(5));
        QCOMPARE(plan.pause_s, 0.04);
    }

    void group_read_in_address_order() {
        SimBus bus(9600);
        // Added out of order: the answers still come by address.
        for (int a : {3, 1, 2}) bus.add_probe(ProbeKind::Transmittance, a)->set_value(ValueScript::constant(90 + a));
        // Probe 2 stays silent, so the group read on address FF yields two bursts instead of
        // three.
        bus.probe(2)->add_fault(Fault::silent());
        const LineReply r = bus.answer(bytes("FF 04 00 04 00 02 25 D4"), 9600);
        QCOMPARE(int(r.bursts.size()), 2);
        QCOMPARE(int(r.bursts[0].bytes[0]), 1);
        QCOMPARE(int(r.bursts[1].bytes[0]), 3);
        QVERIFY(crc_ok(r.bursts[0].bytes) && crc_ok(r.bursts[1].bytes));
        // Probe 3's 93.0 reads back as 93000, the same scale that turns 100.0 into 100000.
        QCOMPARE(u32_of(r.bursts[1].bytes), 93000u);
        // Only the first answer waits the plain turnaround.
        QCOMPARE(r.bursts[0].delay_s, bus.turnaround());
        // A gap of a few character times between answers, not a silence long
        // enough to end the group read.
        QVERIFY(r.bursts[1].delay_s >= 2 * SimBus::char_time(9600));
        QVERIFY(r.bursts[1].delay_s <= 10 * SimBus::char_time(9600));
        // Holding reads go to the group too; writes do not.
        QCOMPARE(int(bus.answer(read(255, 3, 44, 1), 9600).bursts.size()), 2);
        // Matching the row "write to 255 not carried out", a group write gets no reply and
        // register 11 keeps its default of 30.
        QVERIFY(bus.answer(write06(255, 11, 5), 9600).bursts.empty());
        QCOMPARE(*bus.probe(1)->holding(11), std::uint16_t(30));
    }

    // The write to register 21 is answered with the request echoed, still under address 1. After
    // that, slave 1 is silent and slave 9 answers, and probe(9) looks the probe up under its new
    // address.
    void address_change_takes_effect_after_reply() {
        auto bus = fixture();
        QCOMPARE(hex(ask(*bus, write06(1, 21, 9))), hex(write06(1, 21, 9)));
        QVERIFY(ask(*bus, bytes(kRead1)).empty());
        const Bytes r = ask(*bus, read(9, 4, 4, 2));
        QCOMPARE(int(r.at(0)), 9);
        QCOMPARE(*bus->probe(9)->holding(21), std::uint16_t(9));
        // The probe kind's own address register.
        ask(*bus, write06(7, 79, 12));
        QCOMPARE(int(ask(*bus, read(12, 4, 80, 4)).at(0)), 12);
    }

    // Writing 5 to register 22 is still answered at 9600, but afterwards probe 1 is heard only at
    // 115200, and register 22 keeps the 5.
    void baud_change_and_mismatch() {
        auto bus = fixture();
        // Reply at the old rate, then the probe listens at 115200 only.
        QCOMPARE(hex(ask(*bus, write06(1, 22, 5))), hex(write06(1, 22, 5)));
        QVERIFY(ask(*bus, bytes(kRead1), 9600).empty());
        QCOMPARE(hex(ask(*bus, bytes(kRead1), 115200)), QString(kReply1));
        QCOMPARE(*bus->probe(1)->holding(22), std::uint16_t(5));
        // A port at another rate than the bus hears nothing.
        QVERIFY(ask(*bus, read(2, 4, 4, 2), 19200).empty());
        // With the third argument false, even a matching rate of 9600 gets no reply.
        QVERIFY(bus->answer(read(2, 4, 4, 2), 9600, false).all().empty());
        // Changing the bus rate leaves probe 2's register 22 at 4, yet a port at the new rate of
        // 57600 is answered.
        bus->set_baud(57600);
        QCOMPARE(*bus->probe(2)->holding(22), std::uint16_t(4));
        QVERIFY(!ask(*bus, read(2, 4, 4, 2), 57600).empty());
    }

    // Changes registers 11 and 44 and moves the probe to address 5, then writes the reset coil 3
    // with 00 01 at the new address. Register 11 returns to 30, while register 44, the address and
    // the serial survive. Registers 35 and 39 hold the same value, one being where the serial is
    // read and the other where it is written.
    void factory_reset_keeps_identity() {
        auto bus = fixture();
        auto p = bus->probe(1);
        ask(*bus, write06(1, 11, 99));
        ask(*bus, write06(1, 44, 300));
        ask(*bus, write06(1, 21, 5));
        Bytes reset{5, 0x05, 0x00, 0x03, 0x00, 0x01};
        append_crc(reset);
        QVERIFY(!ask(*bus, reset).empty());
        QCOMPARE(*p->holding(11), std::uint16_t(30));
        QCOMPARE(*p->holding(44), std::uint16_t(300));
        QCOMPARE(p->address(), 5);
        QCOMPARE(*p->holding(35), *p->holding(39));

        // The irradiance probe has its reset at coil 125, written with FF 00. Afterwards register
        // 93 goes back to 1 from 50.
        auto q = bus->probe(7);
        ask(*bus, write06(7, 93, 50));
        Bytes reset7{7, 0x05, 0x00, 0x7D, 0xFF, 0x00};
        append_crc(reset7);
        ask(*bus, reset7);
        QCOMPARE(*q->holding(93), std::uint16_t(1));
        // The "irradiance serial" row reads 01 34 D6 87 = 20240007 at registers 76 and 77, so
        // register 77 holds its low word.
        QCOMPARE(*q->holding(77), std::uint16_t(20240007 & 0xFFFF));
    }

    // The serial is written at register 39 and read at 35. The written 01 8D F3 63 = 26080099
    // replaces the 01 8D F3 01 that the "serial u32" row reads from the fixture.
    void serial_written_through_its_write_address() {
        auto bus = fixture();
        Bytes w{1, 0x10, 0x00, 39, 0x00, 0x02, 0x04, 0x01, 0x8D, 0xF3, 0x63};
        append_crc(w);
        QVERIFY(!ask(*bus, w).empty());
        QCOMPARE(u32_of(ask(*bus, read(1, 3, 35, 2))), 26080099u);
    }

    // The two words 00 00 00 C8 form one value, 200, which lands in register 9 alone.
    void auto_correction_range_takes_two_words() {
        auto bus = fixture();
        Bytes w{1, 0x10, 0x00, 9, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0xC8};
        append_crc(w);
        QVERIFY(!ask(*bus, w).empty());
        QCOMPARE(*bus->probe(1)->holding(9), std::uint16_t(200));
        QCOMPARE(*bus->probe(1)->holding(10), std::uint16_t(2));  // decimals untouched
    }

    void correction_and_zero_shape_the_value() {
        auto bus = fixture();
        auto p = bus->probe(7);
        // 2.0 as correction, 5.0 as zero offset: 12.5 * 2 - 5 = 20.
        Bytes w{7, 0x10, 0x00, 87, 0x00, 0x04, 0x08, 0x40, 0x00, 0, 0, 0, 0, 0, 0};
        append_crc(w);
        ask(*bus, w);
        Bytes z{7, 0x10, 0x00, 224, 0x00, 0x04, 0x08, 0x40, 0x14, 0, 0, 0, 0, 0, 0};
        append_crc(z);
        ask(*bus, z);
        // Reading registers 80 to 83 takes a measurement, which is what applies correction and
        // zero to the script value.
        ask(*bus, read(7, 4, 80, 4));
        QCOMPARE(*p->last_value(), 20.0);
        // A correction of zero or below falls back to 1.
        Bytes neg{7, 0x10, 0x00, 87, 0x00, 0x04, 0x08, 0xC0, 0x00, 0, 0, 0, 0, 0, 0};
        append_crc(neg);
        ask(*bus, neg);
        // -2.0 (C0 00 ...) is replaced by 1.0, whose high word is 0x3FF0.
        QCOMPARE(*p->holding(87), std::uint16_t(0x3FF0));
    }

    // Setting coil 8 with 00 01 caps the reported value: 104.2 reads 104200 before and 100000
    // after.
    void clamp_coil_limits_to_100() {
        auto bus = fixture();
        bus->probe(1)->set_value(ValueScript::constant(104.2));
        QCOMPARE(u32_of(ask(*bus, bytes(kRead1))), 104200u);
        Bytes on{1, 0x05, 0x00, 0x08, 0x00, 0x01};
        append_crc(on);
        ask(*bus, on);
        QCOMPARE(u32_of(ask(*bus, bytes(kRead1))), 100000u);
    }

    // The sequence gives 3, 9 and 4 over three reads, so the last value is 4 and the peak is 9.
    // Writing FF 00 to coil 0x60 empties the peak.
    void peak_tracks_maximum_and_clears() {
        auto bus = fixture();
        auto p = bus->probe(7);
        p->set_value(ValueScript::sequence({3.0, 9.0, 4.0}));
        for (int i = 0; i < 3; ++i) ask(*bus, read(7, 4, 80, 4));
        QCOMPARE(*p->last_value(), 4.0);
        QCOMPARE(*p->peak(), 9.0);
        ask(*bus, bytes("07 05 00 60 FF 00 8C 42"));
        QVERIFY(!p->peak());
        // Reading the peak is a measurement too (value 3.0 again).
        const Bytes r = ask(*bus, read(7, 4, 121, 4));
        // Bytes 3 to 10 are the eight data bytes after slave, function and byte count; 40 08
        // followed by zeros is the double 3.0, because the sequence has cycled back to its start.
        QCOMPARE(hex(Bytes(r.begin() + 3, r.begin() + 11)), QString("40 08 00 00 00 00 00 00"));
    }

    // The script forms: a bare number, const:, ramp:start,step with an optional end (past the end
    // it wraps to start), and seq, which cycles. ramp:5,-2,0 gives 5, 3 and 1; the next step would
    // be -1, below the end, so it wraps to 5.
    void value_scripts_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("values");
        QTest::newRow("constant") << "12.5" << "12.5 12.5 12.5";
        QTest::newRow("const prefix") << "const:-3" << "-3 -3 -3";
        QTest::newRow("ramp") << "ramp:10,2.5" << "10 12.5 15 17.5";
        QTest::newRow("ramp wraps past its end") << "ramp:0,1,2" << "0 1 2 0 1 2 0";
        QTest::newRow("falling ramp wraps") << "ramp:5,-2,0" << "5 3 1 5 3";
        QTest::newRow("sequence cycles") << "seq:1,7,3" << "1 7 3 1 7";
    }

    // The script is asked for as many values as the expected string lists. QString::number prints
    // 12.5 and -3 in exactly the form of the expected text.
    void value_scripts() {
        QFETCH(QString, script);
        QFETCH(QString, values);
        ValueScript s = ValueScript::parse(script.toStdString());
        QStringList got;
        for (int i = 0; i < values.split(' ').size(); ++i) got << QString::number(s.next());
        QCOMPARE(got.join(' '), values);
    }

    // The parsed "noise:50,2,7" and noise(50, 2, 7) with the same seed 7 must give identical
    // values, each within 50 ± 2. Seed 8 must differ at least once in 200 draws.
    void noise_is_seeded_and_bounded() {
        ValueScript a = ValueScript::parse("noise:50,2,7"), b = ValueScript::noise(50, 2, 7),
                    c = ValueScript::noise(50, 2, 8);
        bool differs = false;
        for (int i = 0; i < 200; ++i) {
            const double x = a.next(), y = b.next(), z = c.next();
            QCOMPARE(x, y);
            QVERIFY(x >= 48.0 && x <= 52.0);
            differs |= x != z;
        }
        QVERIFY(differs);
    }

    // Each string must make parse throw std::invalid_argument: empty text, a word, ramp with one
    // or four numbers, noise with one, an empty seq, an unknown prefix, a bare list, and nan.
    void bad_scripts_data() {
        QTest::addColumn<QString>("script");
        for (const char* s : {"", "abc", "ramp:1", "ramp:1,2,3,4", "noise:1", "seq:", "wave:1", "1,2", "nan"})
            QTest::newRow(s) << s;
    }

    void bad_scripts() {
        QFETCH(QString, script);
        QVERIFY_EXCEPTION_THROWN(ValueScript::parse(script.toStdString()), std::invalid_argument);
    }

    // kRead1 followed by a function 10 write, fed one byte per call, must come out as two frames
    // cut at their own lengths.
    void assembler_cuts_frames() {
        FrameAssembler a;
        const Bytes two = bytes(QString(kRead1) + " 01 10 00 06 00 02 04 00 01 86 A0 40 5D");
        std::vector<Bytes> got;
        for (auto b : two)  // byte by byte, as a pseudo-terminal may deliver them
            for (auto& f : a.feed(Bytes{b})) got.push_back(f);
        QCOMPARE(int(got.size()), 2);
        QCOMPARE(hex(got[1]), QString("01 10 00 06 00 02 04 00 01 86 A0 40 5D"));
        // A function 2B frame has no length the assembler can tell from its layout, so feed holds
        // it. flush hands it back once, and a second flush is empty.
        QVERIFY(a.feed(bytes("01 2B 0E 01 00 70 77")).empty());
        QCOMPARE(hex(*a.flush()), QString("01 2B 0E 01 00 70 77"));
        QVERIFY(!a.flush());
    }
};

// No QApplication is created, because these tests use no Qt event loop.
QTEST_APPLESS_MAIN(TestSimBus)
#include "test_sim_bus.moc"
