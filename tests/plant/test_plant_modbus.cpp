// The read-only Modbus TCP view against real clients (libmodbus, and
// mbpoll when installed): the registers against live_data.json, refused
// writes and unknown functions, unknown addresses, idle clients dropped,
// and the client limit.
#include "plant/modbus_view.h"
#include "plant/register_map.h"
#include "plant_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <modbus/modbus.h>

#include <QTcpSocket>
#include <cerrno>
#include <cmath>
#include <memory>
#include <vector>

using namespace qwt;
using namespace qwt::test;
namespace R = qwt::plant_regs;

namespace {

// Time limit in milliseconds for each QTRY wait and for each blocking socket or process wait in
// this file.
constexpr int DEADLINE = 30000;

// Owns a libmodbus TCP context pointed at the local port, with a 5 s response timeout; the
// destructor closes and frees the context.
struct Client {
    modbus_t* ctx = nullptr;
    explicit Client(int port) {
        ctx = modbus_new_tcp("127.0.0.1", port);
        modbus_set_response_timeout(ctx, 5, 0);
    }
    ~Client() {
        modbus_close(ctx);
        modbus_free(ctx);
    }
    bool connect() { return modbus_connect(ctx) == 0; }
    // Uses function 3 (holding registers) when fn is 3 and function 4 (input registers) for any
    // other value. The buffer holds at least one element so that data() is valid when n is 0. err
    // receives errno on failure and 0 otherwise. The vector is emptied unless exactly n registers
    // arrived, so callers only need to check size() or empty().
    std::vector<std::uint16_t> read(int fn, int addr, int n, int* err = nullptr) {
        std::vector<std::uint16_t> r(std::size_t(std::max(n, 1)));
        const int got = fn == 3 ? modbus_read_registers(ctx, addr, n, r.data())
                                : modbus_read_input_registers(ctx, addr, n, r.data());
        if (err) *err = got < 0 ? errno : 0;
        if (got != n) r.clear();
        return r;
    }
};

// The registers hold 32-bit floats, so the expected double from JSON is rounded the same way
// before comparing.
float as_float(double v) { return static_cast<float>(v); }

}  // namespace

class TestPlantModbus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void values_match_live_snapshot_data();
    void values_match_live_snapshot();
    void refused_requests_data();
    void refused_requests();
    void idle_client_dropped();
    void asking_client_stays();
    void hostile_client_blocks_nobody();
    void nine_clients_at_once();
    void mbpoll_reads_a_value();
};

// The same registers must read the same through both read functions.
void TestPlantModbus::values_match_live_snapshot_data() {
    QTest::addColumn<int>("fn");
    QTest::newRow("03 holding") << 3;
    QTest::newRow("04 input") << 4;
}

// What a PLC reads is what live_data.json says about the same batch.
void TestPlantModbus::values_match_live_snapshot() {
    QFETCH(int, fn);
    ModbusView::Options o;
    // Port 0 lets the system choose a free port, which view.port() then reports.
    o.port = 0;
    ModbusView view(o);
    QVERIFY(view.listening());
    // A snapshot of 100 probes, matching the 100 entries of the probes array in the JSON.
    LiveSnapshot s = make_snapshot(100, 1765800123.75, 3);
    // alert 1 must read back as R::BELOW in the probe's status register.
    s.probes[0].alert = 1;  // below
    // 4242 is the sequence number, which is read back from R::SEQ.
    view.update(4242, s);
    // The expected values come from snapshot_json of the same snapshot, the text written as
    // live_data.json.
    const QJsonObject j = QJsonDocument::fromJson(snapshot_json(s)).object();
    Client c(view.port());
    QVERIFY(c.connect());
    std::vector<std::uint16_t> r(R::COUNT);
    // Reads 100 registers at a time at addresses 0, 100, 200 and so on, since a single Modbus read
    // is limited to 125 registers.
    for (int at = 0; at < R::COUNT; at += 100) {  // at most 125 per request
        const auto part = c.read(fn, at, 100);
        QCOMPARE(int(part.size()), 100);
        std::copy(part.begin(), part.end(), r.begin() + at);
    }
    QCOMPARE(R::get_u32(&r[R::SEQ]), 4242u);
    // TIME holds whole seconds: the floor of the JSON timestamp, so a fraction of .75 is dropped.
    QCOMPARE(R::get_u32(&r[R::TIME]), std::uint32_t(std::floor(j.value("timestamp").toDouble())));
    QCOMPARE(R::get_float(&r[R::MAX]), as_float(j.value("max").toDouble()));
    QCOMPARE(R::get_float(&r[R::MIN]), as_float(j.value("min").toDouble()));
    QCOMPARE(R::get_float(&r[R::AVG]), as_float(j.value("avg").toDouble()));
    QCOMPARE(R::get_float(&r[R::UNIFORMITY]), as_float(j.value("uniformity").toDouble()));
    QCOMPARE(int(r[R::ALARM_COUNT]), j.value("alarm_count").toInt());
    const QJsonArray probes = j.value("probes").toArray();
    QCOMPARE(int(r[R::PROBE_COUNT]), probes.size());
    for (int k = 0; k < probes.size(); ++k) {
        const QJsonObject p = probes[k].toObject();
        QCOMPARE(int(r[R::ADDR + k]), p.value("addr").toInt());
        // Each probe value takes two registers, so probe k starts at VALUE + 2k.
        const float v = R::get_float(&r[R::VALUE + 2 * k]);
        // A null JSON value must read as NaN with status NO_VALUE; the alert is not consulted in
        // that case.
        if (p.value("value").isNull()) {
            QVERIFY(std::isnan(v));
            QCOMPARE(int(r[R::STATUS + k]), int(R::NO_VALUE));
        } else {
            QCOMPARE(v, as_float(p.value("value").toDouble()));
            const int alert = p.value("alert").toInt();
            // alert 1 maps to BELOW, alert 2 to ABOVE, and any other value to NORMAL.
            QCOMPARE(int(r[R::STATUS + k]), alert == 1 ? int(R::BELOW) : alert == 2 ? int(R::ABOVE) : int(R::NORMAL));
        }
    }
    // Word order: high word first, so 1.0f is 0x3F80 0x0000.
    LiveSnapshot one;
    one.avg = 1.0;
    view.update(1, one);
    const auto w = c.read(fn, R::AVG, 2);
    QCOMPARE(w.size(), std::size_t(2));
    QCOMPARE(w[0], std::uint16_t(0x3F80));
    QCOMPARE(w[1], std::uint16_t(0));
}

// what is a Modbus function code, except 103 and 104, which stand for functions 03 and 04 at a bad
// address. err is the libmodbus errno for the exception expected: illegal function or illegal data
// address.
void TestPlantModbus::refused_requests_data() {
    QTest::addColumn<int>("what");
    QTest::addColumn<int>("err");
    QTest::newRow("06 write register") << 6 << int(EMBXILFUN);
    QTest::newRow("16 write registers") << 16 << int(EMBXILFUN);
    QTest::newRow("05 write coil") << 5 << int(EMBXILFUN);
    QTest::newRow("15 write coils") << 15 << int(EMBXILFUN);
    QTest::newRow("22 mask write") << 22 << int(EMBXILFUN);
    QTest::newRow("23 read/write") << 23 << int(EMBXILFUN);
    QTest::newRow("01 read coils") << 1 << int(EMBXILFUN);
    QTest::newRow("03 past the end") << 103 << int(EMBXILADD);
    QTest::newRow("04 far away") << 104 << int(EMBXILADD);
}

void TestPlantModbus::refused_requests() {
    QFETCH(int, what);
    QFETCH(int, err);
    ModbusView::Options o;
    o.port = 0;
    ModbusView view(o);
    view.update(7, make_snapshot(5, 1765800000.0));
    // A copy of the registers taken before the request, to show afterwards that nothing changed.
    const auto before = view.registers();
    Client c(view.port());
    QVERIFY(c.connect());
    std::uint16_t regs[4] = {1, 2, 3, 4};
    std::uint8_t bits[4] = {1, 0, 1, 0};
    int rc = 0;
    switch (what) {
    case 6: rc = modbus_write_register(c.ctx, 0, 99); break;
    case 16: rc = modbus_write_registers(c.ctx, 100, 4, regs); break;
    case 5: rc = modbus_write_bit(c.ctx, 0, 1); break;
    case 15: rc = modbus_write_bits(c.ctx, 0, 4, bits); break;
    case 22: rc = modbus_mask_write_register(c.ctx, 0, 0, 0xFFFF); break;
    case 23: rc = modbus_write_and_read_registers(c.ctx, 0, 2, regs, 0, 2, regs); break;
    case 1: rc = modbus_read_bits(c.ctx, 0, 4, bits); break;
    // Starts two registers before the end and asks for four, so the last two lie past R::COUNT.
    case 103: rc = modbus_read_registers(c.ctx, R::COUNT - 2, 4, regs); break;
    case 104: rc = modbus_read_input_registers(c.ctx, 40000, 2, regs); break;
    }
    QCOMPARE(rc, -1);
    QCOMPARE(errno, err);
    QVERIFY(view.registers() == before);
    // The connection is still good for reads.
    QCOMPARE(c.read(3, R::SEQ, 2).size(), std::size_t(2));
}

void TestPlantModbus::idle_client_dropped() {
    ModbusView::Options o;
    o.port = 0;
    o.idle = std::chrono::milliseconds(300);
    ModbusView view(o);
    Client quiet(view.port());
    QVERIFY(quiet.connect());
    // One request is made first, so that the client shows up in client_count.
    QCOMPARE(quiet.read(3, 0, 2).size(), std::size_t(2));
    QTRY_COMPARE_WITH_TIMEOUT(view.client_count(), 1, DEADLINE);
    QTRY_COMPARE_WITH_TIMEOUT(view.client_count(), 0, DEADLINE);  // it said nothing for 300 ms
    // Once the server has dropped it, a read on the same context fails and returns an empty
    // vector.
    QVERIFY(quiet.read(3, 0, 2).empty());
    QCOMPARE(view.client_count(), 0);
}

// The idle time starts again with every request: a client that asks more
// often than that stays for longer than it.
void TestPlantModbus::asking_client_stays() {
    ModbusView::Options o;
    o.port = 0;
    // The loop below runs for 5000 ms with a request every 100 ms; if the idle time were counted
    // from the connection, the client would be dropped after 2000 ms.
    o.idle = std::chrono::milliseconds(2000);
    ModbusView view(o);
    Client busy(view.port());
    QVERIFY(busy.connect());
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        QCOMPARE(busy.read(4, 0, 2).size(), std::size_t(2));
        QTest::qWait(100);
    }
    QCOMPARE(view.client_count(), 1);
}

// A client that sends half a request and then nothing, or garbage, holds
// up nobody else and is closed.
void TestPlantModbus::hostile_client_blocks_nobody() {
    ModbusView::Options o;
    o.port = 0;
    ModbusView view(o);
    // Opens a plain TCP socket, writes the given bytes and keeps the socket open; it returns null
    // if connecting or writing fails within DEADLINE.
    const auto raw = [&](const QByteArray& bytes) {
        auto sock = std::make_unique<QTcpSocket>();
        sock->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(view.port()));
        if (!sock->waitForConnected(DEADLINE)) return std::unique_ptr<QTcpSocket>();
        sock->write(bytes);
        if (!sock->waitForBytesWritten(DEADLINE)) return std::unique_ptr<QTcpSocket>();
        return sock;
    };
    const auto half = raw(QByteArray::fromHex("000100000006"));        // a header, no body
    const auto junk = raw(QByteArray::fromHex("ffffffffffff0103"));    // a length far beyond any frame
    QVERIFY(half && junk);
    Client c(view.port());
    QVERIFY(c.connect());
    // Twenty reads of 14 registers succeed while both raw sockets are still connected.
    for (int i = 0; i < 20; ++i) QCOMPARE(c.read(3, 0, 14).size(), std::size_t(14));
    // Both are closed by the server (the half request once its bytes stop coming).
    QTRY_COMPARE_WITH_TIMEOUT(view.client_count(), 1, DEADLINE);
    QVERIFY(half->state() == QAbstractSocket::UnconnectedState || half->waitForDisconnected(DEADLINE));
}

void TestPlantModbus::nine_clients_at_once() {
    ModbusView::Options o;
    o.port = 0;
    ModbusView view(o);
    std::vector<std::unique_ptr<Client>> clients;
    // Eight clients fill the server up to its limit.
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<Client>(view.port()));
        QVERIFY(clients.back()->connect());
    }
    QTRY_COMPARE_WITH_TIMEOUT(view.client_count(), 8, DEADLINE);
    Client ninth(view.port());
    // The result of connect is not checked, because the connection is accepted before the server
    // closes it.
    ninth.connect();  // the kernel takes it; the server closes it at once
    QVERIFY(ninth.read(3, 0, 2).empty());
    for (auto& c : clients) QCOMPARE(c->read(3, 0, 2).size(), std::size_t(2));
    // Destroying the last client closes its connection, which frees a place for a new one.
    clients.pop_back();  // one leaves: a new one is served
    QTRY_COMPARE_WITH_TIMEOUT(view.client_count(), 7, DEADLINE);
    Client next(view.port());
    QVERIFY(next.connect());
    QCOMPARE(next.read(4, 0, 2).size(), std::size_t(2));
}

void TestPlantModbus::mbpoll_reads_a_value() {
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty()) QSKIP("mbpoll is not installed");
    ModbusView::Options o;
    o.port = 0;
    ModbusView view(o);
    LiveSnapshot s = make_snapshot(3, 1765800000.0);
    // 12.5 is exact as a float, so mbpoll prints it as 12.5 exactly.
    s.probes[0].value = 12.5;
    view.update(1, s);
    QProcess p;
    // Reference 101 (one-based) is register 100: probe 1's value; -B: high word first.
    p.start(mbpoll, {"-m", "tcp", "-p", QString::number(view.port()), "-a", "1", "-t", "4:float", "-B", "-r",
                     QString::number(R::VALUE + 1), "-c", "1", "-1", "127.0.0.1"});
    // -1 makes mbpoll poll once and exit, so the process finishes instead of polling until it is
    // killed.
    QVERIFY(p.waitForFinished(DEADLINE));
    const QByteArray out = p.readAllStandardOutput();
    // mbpoll labels the value with its one-based reference, here [101], followed by a tab and the
    // value.
    QVERIFY2(out.contains("[101]: \t12.5"), out.constData());
}

QTEST_GUILESS_MAIN(TestPlantModbus)
#include "test_plant_modbus.moc"
