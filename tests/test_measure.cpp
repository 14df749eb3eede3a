/*
 * Tests the measurement helpers read_measure and read_measure_broadcast, and the active profile's
 * command tables, against a simulated bus of probes that each hold a constant value. Each test
 * first picks a profile with set_active and then calls open_bus. open_bus builds a fresh SimBus
 * and a ModbusClient whose port factory returns RecordingPort objects, so every read time-out the
 * client sets is logged in timeouts_. The group tests check the readings, the largest time-out
 * requested, and that the port is back at the 0.05 s given to connect afterwards. cleanup
 * disconnects and drops the client after each test function.
 */
#include "core/profile.h"
#include "modbus/modbus_client.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace qwt;
using namespace qwt::sim;

namespace {

// Remembers every read time-out the client asks for.
class RecordingPort : public VirtualPort {
public:
    // The log is not owned and must outlive the port. Here it points at the fixture's timeouts_
    // member, so it does.
    RecordingPort(std::shared_ptr<SimBus> bus, std::vector<double>* log)
        : VirtualPort(std::move(bus)), log_(log) {}
    // The value is logged before it is passed on, so the log keeps every request in order,
    // including ones that are later restored.
    void set_timeout(double s) override {
        log_->push_back(s);
        VirtualPort::set_timeout(s);
    }

private:
    std::vector<double>* log_;
};

using Readings = std::vector<std::pair<int, double>>;

}  // namespace

class TestMeasure : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::shared_ptr<SimBus> bus_;
    std::vector<double> timeouts_;
    std::unique_ptr<ModbusClient> client_;

    // Each call replaces both the bus and the client, so probes from an earlier data row never
    // carry into the next. Every probe gets the same kind and a constant value.
    void open_bus(ProbeKind kind, const std::vector<std::pair<int, double>>& probes) {
        bus_ = std::make_shared<SimBus>(115200);
        for (const auto& [addr, v] : probes)
            bus_->add_probe(kind, addr)->set_value(ValueScript::constant(v));
        timeouts_.clear();
        // The lambda captures copies of the shared pointer and the log address rather than this,
        // so every port the client opens reaches the bus built by this call.
        auto bus = bus_;
        auto* log = &timeouts_;
        client_ = std::make_unique<ModbusClient>([bus, log](const std::string&) {
            return std::make_unique<RecordingPort>(bus, log);
        });
        // Connecting sets the 0.05 s time-out through the recording port. Clearing the log
        // afterwards leaves only the time-outs chosen by the call under test.
        client_->connect("sim", 115200, 8, 'N', 1, 0.05);
        timeouts_.clear();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The application directory points into the temporary directory, which is deleted after
        // the run, so any files the profile code writes there go with it.
        set_app_dir(dir_.path());
    }
    void cleanup() {
        if (client_) client_->disconnect();
        client_.reset();
    }

    void single_read_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<double>("value");
        QTest::newRow("transmittance raw 99500") << "transmittance" << 99.5;
        QTest::newRow("irradiance double") << "irradiance" << 12.5;
        QTest::newRow("luminance double") << "luminance" << 0.125;
    }
    void single_read() {
        QFETCH(QString, profile);
        QFETCH(double, value);
        set_active(profile);
        // Any name other than the first two maps to luminance.
        const ProbeKind kind = profile == "transmittance" ? ProbeKind::Transmittance
                               : profile == "irradiance"  ? ProbeKind::Irradiance
                                                          : ProbeKind::Luminance;
        open_bus(kind, {{5, value}});
        QCOMPARE(read_measure(*client_, 5, 0), value);
        // Only profiles that have a peak register get the second read.
        if (ACTIVE().peak_addr) {
            // The peak register is read the same way.
            QCOMPARE(read_measure(*client_, 5, 0, ACTIVE().peak_addr), value);
        }
        // A silent probe: the error reaches the caller.
        QVERIFY_EXCEPTION_THROWN(read_measure(*client_, 6, 0), ModbusError);
    }

    void group_read_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QVector<int>>("addrs");
        QTest::addColumn<QVector<int>>("present");  // probes on the bus: value = 10 x address
        QTest::addColumn<int>("wrong_slave");       // probe that answers as address-1 (0: none)
        // Each first_timeout equals 0.3 s plus 0.005 s times the highest listed address. For
        // example, {10, 11} gives 0.3 + 11 × 0.005 = 0.355, and {254, 1} gives 1.57.
        QTest::addColumn<double>("first_timeout");
        QTest::addColumn<Readings>("expected");

        const QString tm = "transmittance", ir = "irradiance";
        // The readings come out in ascending address order, not in the listed order 3, 1, 2.
        QTest::newRow("three in arrival order")
            << tm << QVector<int>{3, 1, 2} << QVector<int>{1, 2, 3} << 0 << 0.315
            << Readings{{1, 10}, {2, 20}, {3, 30}};
        QTest::newRow("doubles") << ir << QVector<int>{1, 2} << QVector<int>{1, 2} << 0 << 0.31
                                 << Readings{{1, 10}, {2, 20}};
        // The duplicate 3 counts only once. Probe 8 is on the bus but not listed, and it is absent
        // from the result.
        QTest::newRow("distinct addresses only")
            << tm << QVector<int>{3, 3, 7} << QVector<int>{3, 7, 8} << 0 << 0.335
            << Readings{{3, 30}, {7, 70}};
        QTest::newRow("one of three answers")
            << tm << QVector<int>{1, 2, 3} << QVector<int>{1} << 0 << 0.315 << Readings{{1, 10}};
        // Probe 2 answers as address 1. Address 1 therefore keeps its first place but holds 20,
        // and no separate entry for 2 remains.
        QTest::newRow("repeated address keeps first place, later value")
            << tm << QVector<int>{1, 2, 3} << QVector<int>{1, 2, 3} << 2 << 0.315
            << Readings{{1, 20}, {3, 30}};
        // Probe 9 is not listed, yet it answers before 10 and is kept, while 11 is left out. The
        // result holds no more entries than the two listed addresses.
        QTest::newRow("a stranger answering first takes a place")
            << tm << QVector<int>{10, 11} << QVector<int>{9, 10, 11} << 0 << 0.355
            << Readings{{9, 90}, {10, 100}};
        QTest::newRow("largest address 254")
            << ir << QVector<int>{254, 1} << QVector<int>{1, 254} << 0 << 1.57
            << Readings{{1, 10}, {254, 2540}};
    }
    void group_read() {
        QFETCH(QString, profile);
        QFETCH(QVector<int>, addrs);
        QFETCH(QVector<int>, present);
        QFETCH(int, wrong_slave);
        QFETCH(double, first_timeout);
        QFETCH(Readings, expected);
        set_active(profile);
        std::vector<std::pair<int, double>> probes;
        for (int a : present) probes.emplace_back(a, 10.0 * a);
        open_bus(profile == "transmittance" ? ProbeKind::Transmittance : ProbeKind::Irradiance,
                 probes);
        // An offset of -1 makes the probe reply as the address one below its own.
        if (wrong_slave) bus_->probe(wrong_slave)->add_fault(Fault::wrong_slave(-1));

        const Readings got = read_measure_broadcast(*client_, 255, std::vector<int>(addrs.begin(), addrs.end()));
        QCOMPARE(got, expected);
        QVERIFY(!timeouts_.empty());
        // The comparison uses a tolerance because the expected time-outs are decimal sums that
        // need not match exactly in floating point.
        QVERIFY(std::abs(*std::max_element(timeouts_.begin(), timeouts_.end()) - first_timeout) < 1e-9);
        // value_or(-1) turns an unset time-out into -1, which can never equal 0.05, so a port left
        // without a time-out fails this check.
        QCOMPARE(client_->port_timeout().value_or(-1), 0.05);  // restored
    }

    // Every row of the active profile's command tables is served by the
    // simulated instrument of that kind: the console can be tried on it.
    void tables_served_by_the_simulator_data() {
        QTest::addColumn<QString>("profile");
        QTest::newRow("transmittance") << "transmittance";
        QTest::newRow("irradiance") << "irradiance";
        QTest::newRow("luminance") << "luminance";
    }
    void tables_served_by_the_simulator() {
        QFETCH(QString, profile);
        set_active(profile);
        open_bus(profile == "transmittance" ? ProbeKind::Transmittance
                 : profile == "irradiance"  ? ProbeKind::Irradiance
                                            : ProbeKind::Luminance,
                 {{1, 50.0}});
        client_->silence_ms = 0.0;
        const Profile& a = ACTIVE();
        // Each read is wrapped so that a thrown error is reported as a failure carrying the table
        // row's name.
        auto check = [&](const QString& what, const std::function<std::size_t()>& read, std::size_t want) {
            try {
                QVERIFY2(read() == want, qPrintable(what));
            } catch (const std::exception& e) {
                QFAIL(qPrintable(what + ": " + QString::fromStdString(e.what())));
            }
        };
        // Separator rows are skipped. Every other coil row must return exactly one coil.
        for (const CommandEntry& e : *a.coil_commands) {
            if (e.is_separator()) continue;
            check(e.name, [&] { return client_->read_coils(1, *e.addr, 1).size(); }, 1);
        }
        for (const CommandEntry& e : *a.single_reg_commands) {
            // A row with a separate sync write address also has that register read, to show the
            // simulator serves it too.
            check(e.name, [&] { return client_->read_holding_registers(1, *e.addr, 1, 0).size(); }, 1);
            if (e.sync_write_addr)
                check(e.name, [&] { return client_->read_holding_registers(1, *e.sync_write_addr, 1, 0).size(); }, 1);
        }
        for (const RegisterEntry& r : *a.input_registers)
            check(r.name, [&] { return client_->read_input_registers(1, r.addr, r.count, 0).size(); },
                  std::size_t(r.count));
        for (const RegisterEntry& r : *a.holding_registers) {
            check(r.name, [&] { return client_->read_holding_registers(1, r.addr, r.count, 0).size(); },
                  std::size_t(r.count));
            // The write side is checked by reading it. The write address falls back to the read
            // address, and multi-write rows span two registers whatever their count says.
            const int wa = r.write_addr.value_or(r.addr);
            const int wn = r.multi_write ? 2 : r.count;
            check(r.name + " write", [&] { return client_->read_holding_registers(1, wa, wn, 0).size(); },
                  std::size_t(wn));
        }
    }

    void group_read_nobody_answers() {
        set_active("transmittance");
        // With no probes at all, the broadcast read must throw, and the time-out must still be
        // restored afterwards.
        open_bus(ProbeKind::Transmittance, {});
        QVERIFY_EXCEPTION_THROWN(read_measure_broadcast(*client_, 255, {1, 2}), ModbusError);
        QCOMPARE(client_->port_timeout().value_or(-1), 0.05);
    }
};

QTEST_GUILESS_MAIN(TestMeasure)
#include "test_measure.moc"
