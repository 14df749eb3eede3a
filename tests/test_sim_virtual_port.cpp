// The in-process port on the simulated bus: bytes take their wire time,
// reads wait for them within the time-out, buffers discard what they should.
#include "sim/sim_frame.h"
#include "sim/virtual_port.h"

#include <QElapsedTimer>
#include <QtTest>

#include <chrono>

using namespace qwt;
using namespace qwt::sim;
using Clock = std::chrono::steady_clock;

namespace {

// Same spaced hex form for comparisons.
QString hex(const Bytes& b) { return QString::fromStdString(hex_spaced(b)); }
const Bytes kRead1 = from_hex("01 04 00 04 00 02 30 0A");
const Bytes kReply1 = from_hex("01 04 04 00 01 86 A0 C8 5C");

// Seconds elapsed since t0, as a double.
double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A bus with transmittance probes 1, 2 and 3, valued 100, 99 and 98, and a port opened on it.
// port_baud -1 means the port uses the bus rate.
struct Rig {
    // bus is declared before port, so it is built first and port(bus) receives a bus that already
    // exists.
    std::shared_ptr<SimBus> bus;
    VirtualPort port;
    explicit Rig(int bus_baud = 115200, int port_baud = -1, double timeout = 0.2)
        : bus(std::make_shared<SimBus>(bus_baud)), port(bus) {
        for (int a : {1, 2, 3}) bus->add_probe(ProbeKind::Transmittance, a)->set_value(ValueScript::constant(101 - a));
        port.open("SIM", port_baud < 0 ? bus_baud : port_baud, 8, 'N', 1, timeout);
    }
};

}  // namespace

class TestSimVirtualPort : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reply_is_paced_data() {
        QTest::addColumn<int>("baud");
        QTest::newRow("9600") << 9600;
        QTest::newRow("115200") << 115200;
    }

    // 8 request bytes plus 9 reply bytes make 17 character times, and with the turnaround that is
    // the least the exchange can take. After all 9 bytes are read, nothing is left waiting.
    void reply_is_paced() {
        QFETCH(int, baud);
        Rig r(baud);
        const auto t0 = Clock::now();
        r.port.write(kRead1);
        const Bytes got = r.port.read(9);
        const double took = since(t0);
        QCOMPARE(hex(got), hex(kReply1));
        // Never sooner than the request and the reply take on the wire.
        QVERIFY2(took >= 17 * SimBus::char_time(baud) + r.bus->turnaround(), qPrintable(QString::number(took)));
        QCOMPARE(r.port.in_waiting(), std::size_t(0));
    }

    // At 4800 baud, bytes may be waiting only after the 8 request bytes have crossed the wire.
    // flush returns only once they have, leaving no output pending.
    void nothing_arrives_before_its_time() {
        Rig r(4800);
        const auto t0 = Clock::now();
        r.port.write(kRead1);
        const std::size_t early = r.port.in_waiting();
        const double took = since(t0);
        // Bytes can only be waiting once the request has crossed the wire.
        QVERIFY(early == 0 || took >= 8 * SimBus::char_time(4800));
        r.port.flush();
        QVERIFY(since(t0) >= 8 * SimBus::char_time(4800));
        QCOMPARE(r.port.out_waiting(), std::size_t(0));
    }

    void echo_comes_before_the_reply_data() {
        QTest::addColumn<int>("keep");
        QTest::newRow("full echo") << 0;
        QTest::newRow("partial echo") << 5;
    }

    // With keep 0 the full 8-byte echo comes back, otherwise only its first 5 bytes. Either way
    // the 9-byte reply follows on its own.
    void echo_comes_before_the_reply() {
        QFETCH(int, keep);
        Rig r;
        r.bus->add_fault(keep ? Fault::partial_echo(keep) : Fault::echo());
        r.port.write(kRead1);
        const std::size_t n = keep ? std::size_t(keep) : kRead1.size();
        QCOMPARE(hex(r.port.read(n)), hex(Bytes(kRead1.begin(), kRead1.begin() + n)));
        QCOMPARE(hex(r.port.read(9)), hex(kReply1));
    }

    // The adapter passes its echo on in two pieces; the reply comes behind
    // the second, never before it.
    void echo_in_two_pieces() {
        // The 0.5 s time-out leaves room for the 60 ms pause between the echo's two pieces.
        Rig r(115200, -1, 0.5);
        r.bus->add_fault(Fault::echo_in_two(5, 60));
        r.port.write(kRead1);
        QCOMPARE(hex(r.port.read(5)), hex(Bytes(kRead1.begin(), kRead1.begin() + 5)));
        const auto t0 = Clock::now();
        QCOMPARE(hex(r.port.read(3)), hex(Bytes(kRead1.begin() + 5, kRead1.end())));
        // 0.05 s rather than 0.06 s gives a margin while still showing that the second piece
        // waited for the pause.
        QVERIFY(since(t0) >= 0.05);
        QCOMPARE(hex(r.port.read(9)), hex(kReply1));
    }

    // Asking for 50 bytes when only 9 come means the read runs to its full 0.05 s time-out and
    // returns what arrived. With a zero time-out, a read returns at once, empty.
    void read_returns_what_arrived_at_its_time_out() {
        Rig r(115200, -1, 0.05);
        r.port.write(kRead1);
        const auto t0 = Clock::now();
        QCOMPARE(hex(r.port.read(50)), hex(kReply1));
        QVERIFY(since(t0) >= 0.05);
        r.port.set_timeout(0.0);
        QVERIFY(r.port.read(1).empty());
        QCOMPARE(r.port.timeout(), 0.0);
    }

    void reset_input_discards_only_what_arrived() {
        Rig r(4800, -1, 0.3);
        // 200 garbage bytes ahead of the reply keep the line busy for ~0.4 s.
        r.bus->probe(1)->add_fault(Fault::garbage(Bytes(200, 0x55)));
        r.port.write(kRead1);
        // One byte is read, so that the line is known to be busy with garbage before the reset.
        QCOMPARE(r.port.read(1).size(), std::size_t(1));
        // Wait until more bytes have arrived, however slow the machine is.
        QElapsedTimer waited;
        waited.start();
        while (r.port.in_waiting() == 0 && waited.elapsed() < 10000) QTest::qSleep(1);
        QVERIFY(r.port.in_waiting() > 0);
        r.port.reset_input_buffer();
        Bytes rest;
        for (Bytes b; !(b = r.port.read(300)).empty();) rest.insert(rest.end(), b.begin(), b.end());
        QVERIFY(!rest.empty());
        // Fewer than 208 bytes remain, which is 200 garbage bytes plus 9 reply bytes minus the 1
        // already read. This proves bytes were discarded, while the reply, still on the wire,
        // arrives whole at the end.
        QVERIFY(rest.size() < 208);
        QCOMPARE(hex(Bytes(rest.end() - 9, rest.end())), hex(kReply1));
    }

    // 25 copies of the 8-byte request make 200 bytes. After the output reset, at most one byte is
    // still pending. Requests that went out are answered with whole 9-byte replies, fewer than 25
    // of them.
    void reset_output_drops_unsent_bytes() {
        Rig r(4800, -1, 0.3);
        Bytes many;
        for (int i = 0; i < 25; ++i) many.insert(many.end(), kRead1.begin(), kRead1.end());
        r.port.write(many);
        r.port.reset_output_buffer();
        QVERIFY(r.port.out_waiting() <= 1);
        const std::size_t got = r.port.read(25 * 9).size();
        QVERIFY(got < 25 * 9);
        QCOMPARE(got % 9, std::size_t(0));
    }

    // A request split over two writes is still one frame. A 2B frame ends only when the line goes
    // quiet, and then gets exception 01.
    void frames_split_or_ended_by_silence() {
        Rig r;
        // Split over two writes: still one request.
        r.port.write(Bytes(kRead1.begin(), kRead1.begin() + 3));
        r.port.write(Bytes(kRead1.begin() + 3, kRead1.end()));
        QCOMPARE(hex(r.port.read(9)), hex(kReply1));
        // A function without a fixed layout ends with the line going quiet.
        r.port.write(from_hex("01 2B 0E 01 00 70 77"));
        QCOMPARE(hex(r.port.read(5)), QString("01 AB 01 9E F0"));
    }

    // At 19200 baud, all three probes answer group address FF back to back: 27 bytes in address
    // order, each 9-byte reply with a valid CRC.
    void group_read_answers_back_to_back() {
        Rig r(19200, -1, 0.3);
        r.port.write(from_hex("FF 04 00 04 00 02 25 D4"));
        const Bytes all = r.port.read(27);
        QCOMPARE(all.size(), std::size_t(27));
        for (int i = 0; i < 3; ++i) {
            const Bytes one(all.begin() + 9 * i, all.begin() + 9 * (i + 1));
            QCOMPARE(int(one[0]), i + 1);
            QVERIFY(crc_ok(one));
        }
    }

    void wrong_rate_or_framing_gets_no_answer_data() {
        QTest::addColumn<int>("port_baud");
        QTest::addColumn<char>("parity");
        QTest::newRow("rate") << 19200 << 'N';
        QTest::newRow("parity") << 9600 << 'E';
    }

    // The bus runs at 9600 with no parity. A port at another rate, or with even parity, gets no
    // reply within 0.08 s.
    void wrong_rate_or_framing_gets_no_answer() {
        QFETCH(int, port_baud);
        QFETCH(char, parity);
        auto bus = std::make_shared<SimBus>(9600);
        bus->add_probe(ProbeKind::Transmittance, 1);
        VirtualPort port(bus);
        port.open("SIM", port_baud, 8, parity, 1, 0.08);
        port.write(kRead1);
        QVERIFY(port.read(9).empty());
    }

    // vanish(3).once() makes the port disappear mid-reply. After that, read, in_waiting and write
    // all throw SerialError, yet the port reports open until close. Because the fault fired once,
    // a new open is answered normally.
    void vanishing_port_throws() {
        Rig r;
        r.bus->probe(1)->add_fault(Fault::vanish(3).once());
        r.port.write(kRead1);
        QVERIFY_EXCEPTION_THROWN(r.port.read(9), SerialError);
        QVERIFY_EXCEPTION_THROWN(r.port.in_waiting(), SerialError);
        QVERIFY_EXCEPTION_THROWN(r.port.write(kRead1), SerialError);
        QVERIFY(r.port.is_open());
        r.port.close();
        QVERIFY(!r.port.is_open());
        // Plugged in again: a new open works.
        r.port.open("SIM", 115200, 8, 'N', 1, 0.2);
        r.port.write(kRead1);
        QCOMPARE(hex(r.port.read(9)), hex(kReply1));
    }

    // Writing to a port that was never opened throws. With the bus marked not present, open throws
    // and the port stays closed.
    void closed_or_unplugged() {
        auto bus = std::make_shared<SimBus>(9600);
        VirtualPort port(bus);
        QVERIFY_EXCEPTION_THROWN(port.write(kRead1), SerialError);
        bus->set_present(false);
        QVERIFY_EXCEPTION_THROWN(port.open("SIM", 9600, 8, 'N', 1, 0.1), SerialError);
        QVERIFY(!port.is_open());
    }
};

// No QApplication is needed, because timing is measured with steady_clock and QElapsedTimer only.
QTEST_APPLESS_MAIN(TestSimVirtualPort)
#include "test_sim_virtual_port.moc"
