// Per-probe link health: counters against the simulated bus with faults
// injected, silences, ordering and the cycle times.
#include "acquisition/link_health.h"
#include "acquisition/net_poll_thread.h"
#include "modbus/modbus_client.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <memory>

using namespace qwt;
using namespace qwt::sim;

// Exercises LinkHealth both through a running poll thread over the simulated bus and by feeding it
// outcomes directly with chosen clock times.
class TestLinkHealth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fault_counts_data() {
        QTest::addColumn<int>("fault");  // index into the list below
        QTest::addColumn<QString>("counter");
        // Each fault on probe 2 should put every one of its requests into exactly one counter,
        // named here.
        QTest::newRow("clean") << 0 << "answered";
        QTest::newRow("silent") << 1 << "timeouts";
        QTest::newRow("bad CRC") << 2 << "framing";
        QTest::newRow("truncated") << 3 << "framing";
        QTest::newRow("exception reply") << 4 << "exceptions";
    }
    // Probe 2 misbehaves one way; probe 1 beside it stays clean.
    void fault_counts() {
        QFETCH(int, fault);
        QFETCH(QString, counter);
        auto bus = std::make_shared<SimBus>(115200);
        bus->add_probe(ProbeKind::Transmittance, 1)->set_value(ValueScript::constant(90.0));
        bus->add_probe(ProbeKind::Transmittance, 2)->set_value(ValueScript::constant(91.0));
        const Fault faults[] = {Fault::late(0), Fault::silent(), Fault::bad_crc(), Fault::truncate(),
                                Fault::exception(4)};
        // Row 0 adds nothing, so the "clean" case has no fault at all.
        if (fault > 0) bus->probe(2)->add_fault(faults[fault]);
        ModbusClient client([bus](const std::string&) { return std::make_unique<VirtualPort>(bus); });
        client.connect("sim", 115200, 8, 'N', 1, 0.3);
        auto health = std::make_shared<LinkHealth>();
        NetPollThread t(client, [] { return QVector<int>{1, 2}; }, 30, true);
        t.health = health;
        t.start();
        // Waits, for up to 30 s, until probe 2 has been asked at least six times and three poll
        // cycles are recorded.
        QTRY_VERIFY_WITH_TIMEOUT(health->probe(2, 0).total() >= 6 && health->recent_cycles().size() >= 3, 30000);
        t.stop();
        QVERIFY(t.wait(5000));
        const ProbeHealth p2 = health->probe(2, wall_clock_now());
        const std::map<QString, std::uint64_t> got{{"answered", p2.answered},
                                                   {"timeouts", p2.timeouts},
                                                   {"framing", p2.framing},
                                                   {"exceptions", p2.exceptions}};
        // The expected counter must equal the total and every other counter must be zero.
        for (const auto& [name, n] : got)
            QVERIFY2(name == counter ? n == p2.total() : n == 0,
                     qPrintable(QStringLiteral("%1 = %2 of %3").arg(name).arg(n).arg(p2.total())));
        const ProbeHealth p1 = health->probe(1, wall_clock_now());
        QCOMPARE(p1.failures(), std::uint64_t(0));
        QVERIFY(p1.answered >= 6);
        // The reply time has to lie inside the 0.3 s port time-out given to connect.
        QVERIFY(p1.last_ms && *p1.last_ms > 0 && *p1.last_ms < 300);
        // A probe that never answered has no last reply time.
        if (counter != "answered") QVERIFY(!p2.last_ms);
    }

    // Silences: from the last answer to the next, and one still going on
    // counts up to now. The worst probe comes first; reset starts over.
    void silences_and_order() {
        LinkHealth h;
        h.record(1, LinkOutcome::Answered, 5, 100.0);
        h.record(1, LinkOutcome::Timeout, 0, 101.0);
        h.record(1, LinkOutcome::Timeout, 0, 102.0);
        h.record(1, LinkOutcome::Answered, 6, 103.5);  // 3.5 s without an answer
        h.record(2, LinkOutcome::Answered, 5, 100.0);
        h.record(3, LinkOutcome::Framing, 0, 100.0);   // never answered
        QCOMPARE(h.probe(1, 200.0).longest_silence_s, 3.5);
        QCOMPARE(*h.probe(1, 200.0).last_ms, 6.0);
        // Probe 3 never answered, so its silence runs from its only record at 100.0 up to now,
        // 110.0: 10 s.
        QCOMPARE(h.probe(3, 110.0).longest_silence_s, 10.0);
        // Address 7 is configured but was never recorded, so it comes last with zero requests.
        const std::vector<ProbeHealth> rows = h.table({2, 1, 3, 7}, 110.0);
        QCOMPARE(int(rows.size()), 4);
        QCOMPARE(rows[0].addr, 3);
        QCOMPARE(rows[1].addr, 1);
        QCOMPARE(rows[3].total(), std::uint64_t(0));  // configured, never asked
        const QJsonObject j = QJsonDocument::fromJson(h.to_json({1, 2, 3}, 100, 110.0)).object();
        QCOMPARE(j.value("probes").toArray().first().toObject().value("addr").toInt(), 3);
        // The framing count is reported under the key crc_framing.
        QCOMPARE(j.value("probes").toArray().first().toObject().value("crc_framing").toInt(), 1);
        h.reset();
        QCOMPARE(h.probe(1, 200.0).total(), std::uint64_t(0));
    }

    void cycle_over_interval() {
        LinkHealth h;
        // With no cycles recorded, the interval cannot be exceeded.
        QVERIFY(!h.over_interval(100));
        // Only the last CYCLES_KEPT cycles are kept, however many are recorded.
        for (int i = 0; i < 30; ++i) h.record_cycle(80);
        QVERIFY(!h.over_interval(100));
        QCOMPARE(int(h.recent_cycles().size()), LinkHealth::CYCLES_KEPT);
        // A full window of 130 ms cycles pushes out every 80 ms one, so the mean is exactly 130
        // and over the 100 ms interval.
        for (int i = 0; i < LinkHealth::CYCLES_KEPT; ++i) h.record_cycle(130);
        QVERIFY(h.over_interval(100));
        QCOMPARE(*h.mean_cycle_ms(), 130.0);
    }
};

QTEST_GUILESS_MAIN(TestLinkHealth)
#include "test_link_health.moc"
