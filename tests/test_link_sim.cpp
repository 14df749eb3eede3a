// The Modbus master against the simulated bus through the in-process port:
// every function code, the line faults it must ride out or report, group
// reads, rate and address changes, a vanishing port; then a few of the same
// over a real pseudo-terminal served by qwt-bus-sim.
#include "modbus/modbus_client.h"
#include "sim/sim_bus.h"
#include "modbus/tty_port.h"
#include "sim/virtual_port.h"
#include "sim_process.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

using namespace qwt;
using namespace qwt::sim;

Q_DECLARE_METATYPE(QVector<qwt::sim::Fault>)

namespace {

// A bus of transmittance probes 1-3 (values 100, 99.5, 98) and an irradiance
// probe 7 (12.5), with a connected client that counts its attempts.
struct Link {
    std::shared_ptr<SimBus> bus;
    ModbusClient client;
    int failed_attempts = 0;
    QStringList errors;

    explicit Link(int baud = 115200, double timeout = 0.1)
        : bus(std::make_shared<SimBus>(baud)),
          client([b = bus](const std::string&) { return std::make_unique<VirtualPort>(b); }) {
        bus->add_probe(ProbeKind::Transmittance, 1)->set_value(ValueScript::constant(100.0));
        bus->add_probe(ProbeKind::Transmittance, 2)->set_value(ValueScript::constant(99.5));
        bus->add_probe(ProbeKind::Transmittance, 3)->set_value(ValueScript::constant(98.0));
        bus->add_probe(ProbeKind::Irradiance, 7)->set_value(ValueScript::constant(12.5));
        client.silence_ms = 3.0;
        client.connect("SIM", baud, 8, 'N', 1, timeout);
        client.set_frame_debug_callback(
            [this](const std::string&, const std::string&, const std::string& err, std::optional<double>) {
                if (!err.empty()) errors << QString::fromStdString(err);
                if (err.rfind("尝试", 0) == 0) ++failed_attempts;
            });
    }
};

// Outcome of a call as text: the value, or "error: <message>".
QString outcome(const std::function<QString()>& f) {
    try {
        return f();
    } catch (const ModbusError& e) {
        return "error: " + QString::fromStdString(e.what());
    }
}

QString regs(const Registers& r) {
    QStringList s;
    for (auto v : r) s << QString::number(v);
    return s.join(',');
}

}  // namespace

class TestLinkSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void every_function_code_data() {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<double>("write_turnaround");
        QTest::newRow("echoing adapter, prompt write replies") << true << 0.0;
        QTest::newRow("no echo, writes committed before the reply") << false << 0.03;
    }

    void every_function_code() {
        QFETCH(bool, echo);
        QFETCH(double, write_turnaround);
        Link l;
        if (echo) l.bus->add_fault(Fault::echo());
        l.bus->set_write_turnaround(write_turnaround);
        auto p1 = l.bus->probe(1);
        struct Case {
            const char* what;
            std::function<QString()> call;
            QString expected;
        };
        const Case cases[] = {
            {"04 u32", [&] { return QString::number(l.client.read_input_u32(1, 4)); }, "100000"},
            {"04 i32", [&] { return QString::number(l.client.read_input_i32(1, 29)); }, "-1234"},
            {"04 u16", [&] { return regs(l.client.read_input_registers(1, 33, 1)); }, "0"},
            {"04 double", [&] { return QString::number(l.client.read_input_double(7, 80)); }, "12.5"},
            {"03", [&] { return regs(l.client.read_holding_registers(1, 44, 1)); }, "272"},
            {"03 u32", [&] { return QString::number(l.client.read_u32(2, 35)); }, "26080002"},
            {"03 i32", [&] { return QString::number(l.client.read_i32(7, 76)); }, "20240007"},
            {"01", [&] { return QString::number(l.client.read_coils(1, 0, 2).size()) + ":" +
                                QString::number(l.client.read_coils(1, 0, 2)[0]); }, "2:1"},
            {"06 masked", [&] {
                 l.client.write_single_register(1, 11, 70000);
                 return QString::number(*p1->holding(11)); }, "4464"},
            {"05 off", [&] {
                 l.client.write_coil(1, 23, 0);
                 return QString::number(l.client.read_coils(1, 23)[0]); }, "0"},
            {"05 trigger 0xFF00", [&] {
                 l.client.write_coil(7, 96, 0xFF00);
                 return QString::number(bool(l.bus->probe(7)->peak())); }, "0"},
            {"16", [&] {
                 l.client.write_multiple_registers(1, 24, {1, 2});
                 return regs(l.client.read_holding_registers(1, 24, 2)); }, "1,2"},
            {"16 u32", [&] {
                 l.client.write_u32(1, 6, 123456);
                 return QString::number(l.client.read_u32(1, 6)); }, "123456"},
            {"exception 02", [&] { return regs(l.client.read_holding_registers(1, 3, 1, 0)); },
             "error: ModBus 异常 0x02: 非法数据地址"},
            {"exception 03", [&] { l.client.write_single_register(1, 22, 9); return QString(); },
             "error: ModBus 异常 0x03: 非法数据值"},
        };
        for (const auto& c : cases) QVERIFY2(outcome(c.call) == c.expected,
                                             qPrintable(QString(c.what) + ": " + outcome(c.call)));
    }

    void line_faults_data() {
        QTest::addColumn<QVector<Fault>>("faults");
        QTest::addColumn<int>("retries");
        QTest::addColumn<QString>("result");  // value, or the start of the error
        QTest::addColumn<int>("failed_attempts");
        auto row = [](const char* name, const QVector<Fault>& f, int retries, const char* result,
                      int failed) { QTest::newRow(name) << f << retries << result << failed; };
        row("full echo", {Fault::echo()}, 3, "100000", 0);
        // An echo that breaks off after five bytes is no reply: the reply
        // behind it is found.
        row("partial echo once", {Fault::partial_echo(5).once()}, 3, "100000", 0);
        row("partial echo always", {Fault::partial_echo(5)}, 1, "100000", 0);
        row("echo in two pieces", {Fault::echo_in_two(5, 40)}, 0, "100000", 0);
        // Noise before the reply is skipped, the reply kept.
        row("garbage once", {Fault::garbage(3).once()}, 3, "100000", 0);
        row("garbage always", {Fault::garbage(3)}, 1, "100000", 0);
        row("glitch byte", {Fault::glitch()}, 0, "100000", 0);
        row("glitch byte equal to the slave address", {Fault::glitch(0x01)}, 0, "100000", 0);
        row("glitch byte, echo", {Fault::glitch(0x00), Fault::echo()}, 0, "100000", 0);
        row("swapped crc", {Fault::swap_crc()}, 0, "100000", 0);
        row("bad crc once", {Fault::bad_crc().once()}, 3, "100000", 1);
        row("bad crc always", {Fault::bad_crc()}, 2,
            "error: CRC 校验失败: 期望=0x5CC8 收到=0xF992\n  请求帧=0x010400040002300A\n"
            "  响应帧=0x010404000186A092F9", 3);
        row("truncated", {Fault::truncate(3)}, 1, "error: 响应帧不完整: 期望 9 字节 实际 6 字节", 2);
        row("exception", {Fault::exception(4)}, 1, "error: ModBus 异常 0x04: 从机故障", 2);
        row("exception once", {Fault::exception(6).once()}, 3, "100000", 1);
        row("silent", {Fault::silent()}, 1, "error: 响应超时或无数据(in_waiting=0, pre=)", 2);
        row("wrong slave", {Fault::wrong_slave(1)}, 0, "error: 响应超时或无数据", 1);
        row("late within the time-out", {Fault::late(40)}, 0, "100000", 0);
        row("late past the time-out", {Fault::late(250)}, 0, "error: 响应超时或无数据", 1);
    }

    void line_faults() {
        QFETCH(QVector<Fault>, faults);
        QFETCH(int, retries);
        QFETCH(QString, result);
        QFETCH(int, failed_attempts);
        Link l;
        for (const Fault& f : faults) l.bus->add_fault(f);
        const QString got = outcome([&] { return QString::number(l.client.read_input_u32(1, 4, retries)); });
        QVERIFY2(got.startsWith(result), qPrintable(got));
        QCOMPARE(l.failed_attempts, failed_attempts);
        if (failed_attempts > retries) QVERIFY(l.errors.last().startsWith("最终失败: ") || retries == 0);
        // The link is still usable once the fault is gone.
        l.bus->clear_faults();
        QCOMPARE(l.client.read_input_u32(1, 4, 0), 100000u);
    }

    // A reply that comes after its request was given up must not answer a
    // later request: RTU frames carry nothing to tell them apart. Probe 3
    // answers 180 ms late while a read waits 100 ms; before, the next read
    // took the earlier reply for its own: the address register's 3 for
    // register 11, or the group read's measurement for the next one.
    void late_reply_answers_no_later_request_data() {
        QTest::addColumn<bool>("group");
        QTest::newRow("read, then read") << false;
        QTest::newRow("group read, then read") << true;
    }
    void late_reply_answers_no_later_request() {
        QFETCH(bool, group);
        Link l;
        l.bus->remove_probe(7);
        auto p3 = l.bus->probe(3);
        p3->set_value(ValueScript::ramp(10.0, 1.0));
        p3->add_fault(Fault::late(180));
        QString second;
        if (group) {
            // Probes 1 and 2 answer; 3 comes too late for the collection.
            QCOMPARE(int(l.client.broadcast_read_input_u32(255, 4, 3, 0.1).size()), 2);
            second = outcome([&] { return QString::number(l.client.read_input_u32(3, 4, 0)); });
        } else {
            QVERIFY(outcome([&] { return regs(l.client.read_holding_registers(3, 21, 1, 0)); })
                        .startsWith("error: 响应超时或无数据"));
            second = outcome([&] { return regs(l.client.read_holding_registers(3, 11, 1, 0)); });
        }
        QVERIFY2(second.startsWith("error: 响应超时或无数据"), qPrintable(second));
        // In time again: its own answer, the late one heard out and dropped.
        p3->clear_faults();
        if (group)
            QCOMPARE(l.client.read_input_u32(3, 4, 0), 12000u);  // its third measurement
        else
            QCOMPARE(regs(l.client.read_holding_registers(3, 11, 1, 0)), QString("30"));
        QVERIFY2(!l.errors.filter("丢弃迟到的数据").isEmpty(), qPrintable(l.errors.join('\n')));
    }

    // Frames on the bus for one write under line faults: it goes out again
    // only after complete silence, and a reply that comes late, while the
    // line is listened to before a resend, confirms it.
    void write_frames_on_the_bus_data() {
        QTest::addColumn<QVector<Fault>>("faults");
        QTest::addColumn<QString>("result");  // "1", or the start of the error
        QTest::addColumn<int>("frames");
        auto row = [](const char* name, const QVector<Fault>& f, const char* result, int frames) {
            QTest::newRow(name) << f << result << frames;
        };
        row("prompt reply", {}, "1", 1);
        row("garbled reply", {Fault::bad_crc()}, "error: 写入未确认", 1);
        row("reply cut short", {Fault::truncate(3)}, "error: 写入未确认", 1);
        row("exception", {Fault::exception(4)}, "error: ModBus 异常 0x04", 1);
        row("glitch byte before the reply", {Fault::glitch()}, "1", 1);
        row("reply just past the time-out", {Fault::late(120).once()}, "1", 1);
        row("silent once", {Fault::silent().once()}, "1", 2);
        row("silent", {Fault::silent()}, "error: 响应超时或无数据", 4);
    }
    void write_frames_on_the_bus() {
        QFETCH(QVector<Fault>, faults);
        QFETCH(QString, result);
        QFETCH(int, frames);
        Link l;
        l.client.set_adapter_echo(false);
        for (const Fault& f : faults) l.bus->probe(1)->add_fault(f);
        const auto before = l.bus->requests();
        const QString got = outcome([&] { return QString::number(l.client.write_single_register(1, 11, 45)); });
        QVERIFY2(got.startsWith(result), qPrintable(got));
        QCOMPARE(int(l.bus->requests() - before), frames);
    }

    void group_read_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QString>("silent");
        QTest::addColumn<QString>("answers");
        QTest::newRow("all answer") << 115200 << false << "" << "1=100000 2=99500 3=98000";
        QTest::newRow("one silent") << 115200 << false << "2" << "1=100000 3=98000";
        QTest::newRow("first silent, echo, 9600") << 9600 << true << "1" << "2=99500 3=98000";
    }

    void group_read() {
        QFETCH(int, baud);
        QFETCH(bool, echo);
        QFETCH(QString, silent);
        QFETCH(QString, answers);
        Link l(baud);
        l.bus->remove_probe(7);  // another kind would answer with an exception
        if (echo) l.bus->add_fault(Fault::echo());
        if (!silent.isEmpty()) l.bus->probe(silent.toInt())->add_fault(Fault::silent());
        QStringList got;
        for (const auto& [who, v] : l.client.broadcast_read_input_u32(255, 4, 3, 0.3))
            got << QString("%1=%2").arg(who).arg(v);
        QCOMPARE(got.join(' '), answers);
        QCOMPARE(*l.client.port_timeout(), 0.1);
    }

    void group_read_nobody_answers() {
        Link l;
        l.bus->add_fault(Fault::silent());
        QVERIFY_EXCEPTION_THROWN(l.client.broadcast_read_input_u32(255, 4, 3, 0.1), ModbusError);
        // Writes to the group address are not carried out and get no reply.
        l.bus->clear_faults();
        QVERIFY_EXCEPTION_THROWN(l.client.write_single_register(255, 11, 5), ModbusError);
        QCOMPARE(*l.bus->probe(1)->holding(11), std::uint16_t(30));
    }

    void rate_and_address_changes() {
        Link l(57600);
        QVERIFY(l.client.write_single_register(1, 22, 5));  // answered at the old rate
        QVERIFY_EXCEPTION_THROWN(l.client.read_input_u32(1, 4, 0), ModbusError);
        l.client.connect("SIM", 115200, 8, 'N', 1, 0.1);
        QCOMPARE(l.client.read_input_u32(1, 4, 0), 100000u);
        QVERIFY(l.client.write_single_register(1, 21, 9));
        QCOMPARE(l.client.read_input_u32(9, 4, 0), 100000u);
    }

    // A 05/06 reply repeats the request byte for byte, so a prompt reply
    // behind an adapter that does not echo looks like an echo. Once a read has
    // shown how the adapter behaves, the write must be judged by the truth:
    // carried out and answered is success, a silent slave is failure.
    void prompt_write_reply_judged_by_the_adapter_data() {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("ok");
        QTest::newRow("no echo, slave answers") << false << false << true;
        QTest::newRow("echo, slave answers") << true << false << true;
        QTest::newRow("no echo, slave silent") << false << true << false;
        QTest::newRow("echo, slave silent") << true << true << false;
    }

    void prompt_write_reply_judged_by_the_adapter() {
        QFETCH(bool, echo);
        QFETCH(bool, silent);
        QFETCH(bool, ok);
        Link l;
        if (echo) l.bus->add_fault(Fault::echo());
        l.bus->set_write_turnaround(0.0);
        QCOMPARE(l.client.read_input_u32(1, 4, 0), 100000u);  // learns the adapter
        if (silent) l.bus->probe(1)->add_fault(Fault::silent());
        const QString got = outcome([&] {
            return QString::number(l.client.write_single_register(1, 11, 45));
        });
        QCOMPARE(got.startsWith("error: 响应超时或无数据"), !ok);
        if (ok) {
            QCOMPARE(regs(l.client.read_holding_registers(1, 11, 1)), QString("45"));
            QVERIFY(l.client.write_coil(1, 23, 0));
        }
    }

    // The transmittance tester is read with a 25 ms time-out; the simulated
    // one must answer its writes within that at every rate, as the device does.
    void default_write_reply_within_the_transmittance_time_out() {
        for (int baud : {4800, 57600, 115200}) {
            Link l(baud, 0.025);
            // As after a connection: a read has shown the adapter.
            QCOMPARE(l.client.read_input_u32(1, 4, 0), 100000u);
            QVERIFY(l.client.write_single_register(1, 11, 45));
            QVERIFY(l.client.write_coil(1, 23, 0));
            QVERIFY(l.client.write_u32(1, 6, 100400));
            QVERIFY2(l.failed_attempts == 0, qPrintable(l.errors.join('\n')));
        }
    }

    void vanishing_port_passes_port_error() {
        Link l;
        l.bus->probe(1)->add_fault(Fault::vanish(4).once());
        QVERIFY_EXCEPTION_THROWN(l.client.read_input_u32(1, 4), PortError);
        QCOMPARE(l.failed_attempts, 0);  // not retried
        QVERIFY_EXCEPTION_THROWN(l.client.read_input_u32(1, 4), PortError);
        l.client.connect("SIM", 115200, 8, 'N', 1, 0.1);
        QCOMPARE(l.client.read_input_u32(1, 4), 100000u);
    }

    // Two readers share the client while the port is closed and reopened
    // under them: every call either reads the right value or fails as a
    // link failure, and no transaction runs on a port being replaced.
    void reconnect_under_running_readers() {
        Link l(115200, 0.05);
        std::atomic<bool> stop{false};
        std::atomic<int> good{0}, bad{0};
        auto reader = [&](int slave, std::uint32_t want) {
            while (!stop) {
                try {
                    if (l.client.read_input_u32(slave, 4, 0) == want) ++good;
                    else ++bad;
                } catch (const ModbusError& e) {
                    // A closed port, or a reply cut off by the reconnect.
                    if (e.code() != 0) ++bad;
                } catch (const SerialError&) {
                    ++bad;  // used a port that was being closed
                }
            }
        };
        std::thread a(reader, 1, 100000u), b(reader, 2, 99500u);
        for (int i = 0; i < 20; ++i) {
            QTest::qSleep(5);
            l.client.disconnect();
            QVERIFY(!l.client.is_open());
            QTest::qSleep(2);
            l.client.connect("SIM", 115200, 8, 'N', 1, 0.05);
            QVERIFY(l.client.is_open());
        }
        // Both readers get through after the last reconnect, however slow
        // the machine is.
        const int good_before = good.load();
        QElapsedTimer waited;
        waited.start();
        while (good.load() < good_before + 2 && waited.elapsed() < 20000) QTest::qSleep(5);
        stop = true;
        a.join();
        b.join();
        QCOMPARE(bad.load(), 0);
        QVERIFY(good > 0);
    }

    void default_factory_finds_a_registered_bus() {
        auto bus = std::make_shared<SimBus>(19200);
        bus->add_probe(ProbeKind::Luminance, 4)->set_value(ValueScript::sequence({250.0, 260.0}));
        register_sim_bus("SIM-REGISTERED", bus);
        ModbusClient client;
        client.connect("SIM-REGISTERED", 19200, 8, 'N', 1, 0.2);
        QCOMPARE(client.read_input_double(4, 80), 250.0);
        QCOMPARE(client.read_input_double(4, 121), 260.0);  // the peak
        unregister_virtual_port("SIM-REGISTERED");
    }

    void over_a_pseudo_terminal() {
        SimProcess sim({"--addresses", "1-3", "--baud", "19200", "--value", "ramp:10,1", "--echo",
                        "--silent", "2"});
        QVERIFY(sim.path().startsWith("/dev/"));
        ModbusClient client([](const std::string&) { return std::make_unique<TtyPort>(); });
        client.connect(sim.path().toStdString(), 19200, 8, 'N', 1, 0.2);
        // Known echo: on a loaded machine the simulator's echo may come in
        // pieces, which must not cost a retry (every read takes the ramp on).
        client.set_adapter_echo(true);
        QCOMPARE(client.read_input_u32(1, 4), 10000u);
        QCOMPARE(client.read_input_u32(1, 4), 11000u);
        QVERIFY(client.write_single_register(3, 11, 45));
        QCOMPARE(client.read_holding_registers(3, 11, 1), Registers{45});
        QVERIFY(client.write_coil(3, 23, 0));
        QCOMPARE(client.read_coils(3, 23), std::vector<int>{0});
        QVERIFY(client.write_u32(3, 6, 100400));
        QCOMPARE(client.read_u32(3, 6), 100400u);
        const auto group = client.broadcast_read_input_u32(255, 4, 3, 0.3);
        QCOMPARE(int(group.size()), 2);
        QCOMPARE(group[0].first, 1);
        QCOMPARE(group[0].second, 12000u);
        QCOMPARE(group[1].first, 3);
        QVERIFY_EXCEPTION_THROWN(client.read_input_u32(2, 4, 0), ModbusError);
        // Another rate than the bus's: no answer.
        client.connect(sim.path().toStdString(), 9600, 8, 'N', 1, 0.1);
        QVERIFY_EXCEPTION_THROWN(client.read_input_u32(1, 4, 0), ModbusError);
    }

    // The other end of the terminal goes away (an unplugged adapter): the
    // next transaction fails with a port error naming that, not with a
    // time-out and not with a stale errno's text.
    void hang_up_over_a_pseudo_terminal() {
        SimProcess sim({"--addresses", "1", "--baud", "19200", "--value", "100"});
        QVERIFY(sim.path().startsWith("/dev/"));
        ModbusClient client([](const std::string&) { return std::make_unique<TtyPort>(); });
        client.connect(sim.path().toStdString(), 19200, 8, 'N', 1, 0.2);
        QCOMPARE(client.read_input_u32(1, 4, 3), 100000u);
        int attempts_failed = 0;
        client.set_frame_debug_callback([&](const std::string&, const std::string&,
                                            const std::string& err, std::optional<double>) {
            if (err.rfind("尝试", 0) == 0) ++attempts_failed;
        });
        sim.process().terminate();
        QVERIFY(sim.process().waitForFinished(5000));
        errno = ENOENT;  // what a failed lookup elsewhere may have left behind
        try {
            client.read_input_u32(1, 4, 3);
            QFAIL("read through a hung-up terminal succeeded");
        } catch (const PortError& e) {
            const QString what = QString::fromUtf8(e.what());
            QVERIFY2(!what.contains("No such file"), qPrintable(what));
            QVERIFY2(what.contains(sim.path()), qPrintable(what));
        }
        QCOMPARE(attempts_failed, 0);  // a dead port is not retried
    }
};

QTEST_GUILESS_MAIN(TestLinkSim)
#include "test_link_sim.moc"
