// The poll thread against the simulated bus: one-at-a-time and group-read
// cycles, leaving out and retrying silent probes, logging once per failure
// run, the short read time-out and its restore, and stopping.
#include "acquisition/net_poll_thread.h"
#include "core/profile.h"
#include "modbus/modbus_client.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"

#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>
#include <memory>

using namespace qwt;
using namespace qwt::sim;

namespace {
struct Batch {
    QVector<int> addrs;
    ProbeValues values;
    bool record;
};

// Collects batches and log lines delivered to the test's thread.
struct Recorder : QObject {
    QVector<Batch> batches;
    QStringList lines;
    QMutex m;
    QStringList thread_lines() {
        QMutexLocker l(&m);
        return lines;
    }
    NetPollThread::LogFn log_fn() {
        return [this](const QString& s) {
            QMutexLocker l(&m);
            lines.append(s);
        };
    }
    void attach(NetPollThread& t) {
        QObject::connect(&t, &NetPollThread::batch_values, this,
                         [this](const QVector<int>& a, const ProbeValues& v, double, bool r) {
                             batches.append({a, v, r});
                         });
    }
};
}  // namespace

class TestNetPollThread : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::shared_ptr<SimBus> bus_;
    std::unique_ptr<ModbusClient> client_;

    void open_bus(const std::vector<std::pair<int, double>>& probes,
                  ProbeKind kind = ProbeKind::Transmittance) {
        bus_ = std::make_shared<SimBus>(115200);
        for (const auto& [addr, v] : probes)
            bus_->add_probe(kind, addr)->set_value(ValueScript::constant(v));
        auto bus = bus_;
        client_ = std::make_unique<ModbusClient>(
            [bus](const std::string&) { return std::make_unique<VirtualPort>(bus); });
        client_->timeout = 0.3;
        client_->connect("sim", 115200, 8, 'N', 1, 0.3);
    }

    static NetPollThread::BroadcastReader group_reader(ModbusClient& c, QVector<QVector<int>>* asked) {
        return [&c, asked](const QVector<int>& active) {
            asked->append(active);
            std::map<int, double> m;
            for (const auto& [a, v] : read_measure_broadcast(c, 255, std::vector<int>(active.begin(), active.end())))
                m[a] = v;
            return m;
        };
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        set_app_dir(dir_.path());
        set_active(QStringLiteral("transmittance"));
    }

    // Cycle by cycle: which cycles ask a silent probe, and when it is logged.
    void group_bookkeeping_data() {
        QTest::addColumn<QVector<int>>("addrs");
        QTest::addColumn<QString>("answers");  // per cycle: '1' probe 5 answers, '0' silent
        QTest::addColumn<QString>("asked");    // per cycle: '1' probe 5 joins the request
        QTest::addColumn<int>("log_lines");
        // Silent throughout: asked 1..3, left out 4..12, retried on 13 and 23.
        QTest::newRow("silent") << QVector<int>{1, 5} << QString(25, '0')
                                << "1110000000001000000000100" << 1;
        // Answers on its retry: asked every cycle again, a new silence logs again.
        QTest::newRow("answers on retry")
            << QVector<int>{1, 5} << "0000000000001000000000"
            << "1110000000001111000000" << 2;
        // Two cells with one address: counted twice per cycle.
        QTest::newRow("duplicate address") << QVector<int>{5, 5} << QString(4, '0') << "1100"
                                           << 1;
    }
    void group_bookkeeping() {
        QFETCH(QVector<int>, addrs);
        QFETCH(QString, answers);
        QFETCH(QString, asked);
        QFETCH(int, log_lines);
        ModbusClient c;
        Recorder rec;
        NetPollThread t(c, [] { return QVector<int>(); }, 100, true, {}, rec.log_fn());
        QString got;
        for (int i = 0; i < answers.size(); ++i) {
            const QVector<int> active = t._active_addrs(addrs);
            got.append(active.contains(5) ? QLatin1Char('1') : QLatin1Char('0'));
            std::map<int, double> m{{1, 50.0}};
            if (answers[i] == QLatin1Char('1')) m[5] = 55.0;
            t._update_bcast_fail(active, m);
        }
        QCOMPARE(got, asked);
        QCOMPARE(rec.lines.size(), log_lines);
        QCOMPARE(rec.lines.first(), QStringLiteral("[组网] 探头地址 5 连续 3 次无应答，已忽略"));
    }

    // A real run in group-read mode: silent probe 5 is left out after three
    // cycles, the others keep their values, and nothing is sent once all are out.
    void group_read_run() {
        open_bus({{1, 91.5}, {2, 92.25}, {5, 95.0}});
        bus_->probe(5)->add_fault(Fault::silent());
        QVector<QVector<int>> asked;
        Recorder rec;
        NetPollThread t(*client_, [] { return QVector<int>{1, 5, 2}; }, 30, true, {},
                        rec.log_fn(), group_reader(*client_, &asked));
        rec.attach(t);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.batches.size() >= 5, 20000);
        t.stop();
        QVERIFY(t.wait(5000));
        QCOMPARE(asked[0], (QVector<int>{1, 5, 2}));
        QCOMPARE(asked[3], (QVector<int>{1, 2}));
        const Batch& b = rec.batches[3];
        QCOMPARE(b.addrs, (QVector<int>{1, 5, 2}));
        QCOMPARE(b.values.size(), 3);
        QCOMPARE(*b.values[0], 91.5);
        QVERIFY(!b.values[1]);
        QCOMPARE(*b.values[2], 92.25);
        QVERIFY(b.record);
        QCOMPARE(rec.thread_lines().count(QStringLiteral("[组网] 探头地址 5 连续 3 次无应答，已忽略")), 1);
    }

    // Probe 1 silent is left out while probe 2 answers; once probe 2 is no
    // longer configured the cycles send nothing except probe 1's retries.
    void all_left_out_sends_nothing() {
        open_bus({{1, 50.0}, {2, 60.0}});
        bus_->probe(1)->add_fault(Fault::silent());
        std::atomic<int> cycle{0};
        QVector<QPair<int, QVector<int>>> calls;  // (cycle, active)
        QVector<QVector<int>> asked;
        auto inner = group_reader(*client_, &asked);
        Recorder rec;
        NetPollThread t(
            *client_,
            [&cycle] { return ++cycle > 5 ? QVector<int>{1} : QVector<int>{1, 2}; }, 30, true,
            {}, rec.log_fn(), [&](const QVector<int>& active) {
                calls.append({cycle.load(), active});
                return inner(active);
            });
        rec.attach(t);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.batches.size() >= 10, 20000);
        t.stop();
        QVERIFY(t.wait(5000));
        QCOMPARE(calls[3].second, QVector<int>{2});
        for (const auto& [c, active] : calls) {
            if (c <= 5) continue;
            QCOMPARE((c - 3) % 10, 0);  // only retries after the switch
            QCOMPARE(active, QVector<int>{1});
        }
        for (int i = 5; i < rec.batches.size(); ++i) QVERIFY(!rec.batches[i].values.value(0));
    }

    void group_read_failure_logged_every_cycle() {
        ModbusClient c;
        Recorder rec;
        NetPollThread t(c, [] { return QVector<int>{1, 2}; }, 30, true, {}, rec.log_fn(),
                        [](const QVector<int>&) -> std::map<int, double> {
                            throw std::runtime_error("port gone");
                        });
        rec.attach(t);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.batches.size() >= 4, 10000);
        t.stop();
        QVERIFY(t.wait(5000));
        QVERIFY(rec.thread_lines().count(QStringLiteral("[组网] 广播读取失败：port gone")) >= 4);
        QCOMPARE(rec.batches[0].values.size(), 2);
        QVERIFY(!rec.batches[0].values[0] && !rec.batches[0].values[1]);
        // Whole-read failures are not a probe's silence: nobody is left out.
        QVERIFY(t._skip_rounds.empty());
    }

    // One at a time: every address every cycle, one log line per failure run,
    // the 0.05 s time-out while running and the old one restored after.
    void polling_run() {
        open_bus({{1, 10.0}, {5, 55.5}});
        std::atomic<bool> silent{false};
        auto probe5 = bus_->probe(5);
        Recorder rec;
        NetPollThread t(*client_, [] { return QVector<int>{1, 5}; }, 30, false, {},
                        rec.log_fn());
        rec.attach(t);
        std::optional<double> seen_timeout;
        connect(&t, &NetPollThread::batch_values, &rec, [&](auto&&...) {
            if (!seen_timeout) seen_timeout = client_->port_timeout();
            const int n = rec.batches.size();
            // Silent after batch 2, answering after batch 5, silent again after 10.
            if (n == 2 || n == 10) probe5->add_fault(Fault::silent());
            if (n == 5) probe5->clear_faults();
        });
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.batches.size() >= 14, 30000);
        t.stop();
        QVERIFY(t.wait(5000));
        QCOMPARE(*seen_timeout, 0.05);
        QCOMPARE(*client_->port_timeout(), 0.3);
        QCOMPARE(client_->timeout.load(), 0.3);
        for (const Batch& b : rec.batches) {
            QCOMPARE(b.values.size(), 2);
            QCOMPARE(*b.values[0], 10.0);
            QVERIFY(!b.record);
        }
        int answered = 0, missing = 0;
        for (const Batch& b : rec.batches) (b.values[1] ? answered : missing)++;
        QVERIFY(answered >= 3 && missing >= 2);
        QCOMPARE(rec.thread_lines().filter(QRegularExpression(QStringLiteral("^\\[组网\\] 读探头地址 5 失败："))).size(), 2);
    }

    // A thread that outlived its bounded wait may still run when the next one
    // starts; whichever ends last, the client gets its own time-outs back.
    void overlapping_threads_restore_the_original_time_outs_data() {
        QTest::addColumn<bool>("first_ends_first");
        QTest::newRow("first ends first") << true;
        QTest::newRow("second ends first") << false;
    }
    void overlapping_threads_restore_the_original_time_outs() {
        QFETCH(bool, first_ends_first);
        open_bus({{1, 10.0}});
        NetPollThread a(*client_, [] { return QVector<int>{1}; }, 30, true);
        NetPollThread b(*client_, [] { return QVector<int>{1}; }, 30, false);
        const auto end_both = qScopeGuard([&] {
            a.stop();
            b.stop();
            a.wait();
            b.wait();
        });
        Recorder ra, rb;
        ra.attach(a);
        rb.attach(b);
        a.start();
        QTRY_VERIFY_WITH_TIMEOUT(!ra.batches.isEmpty(), 5000);
        b.start();
        QTRY_VERIFY_WITH_TIMEOUT(!rb.batches.isEmpty(), 5000);
        NetPollThread& first = first_ends_first ? a : b;
        NetPollThread& second = first_ends_first ? b : a;
        first.stop();
        QVERIFY(first.wait(5000));
        QCOMPARE(*client_->port_timeout(), 0.05);  // the other one still runs
        second.stop();
        QVERIFY(second.wait(5000));
        QCOMPARE(*client_->port_timeout(), 0.3);
        QCOMPARE(client_->timeout.load(), 0.3);
    }

    // An unplugged adapter is no silent probe: the thread ends by itself and
    // says so once, with the port's own message, in either mode.
    void vanishing_port_ends_the_thread_data() {
        QTest::addColumn<bool>("group");
        QTest::newRow("one at a time") << false;
        QTest::newRow("group read") << true;
    }
    void vanishing_port_ends_the_thread() {
        QFETCH(bool, group);
        open_bus({{1, 10.0}, {2, 20.0}});
        QVector<QVector<int>> asked;
        Recorder rec;
        NetPollThread t(*client_, [] { return QVector<int>{1, 2}; }, 30, true, {}, rec.log_fn(),
                        group ? group_reader(*client_, &asked) : NetPollThread::BroadcastReader());
        rec.attach(t);
        QStringList lost;
        connect(&t, &NetPollThread::port_lost, &rec, [&](const QString& c) { lost << c; });
        const auto end = qScopeGuard([&] {
            t.stop();
            t.wait();
        });
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.batches.size() >= 2, 10000);
        bus_->probe(1)->add_fault(Fault::vanish(0));
        QVERIFY(t.wait(10000));  // no stop() asked for
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
        QCOMPARE(lost.first(), QStringLiteral("device disconnected: sim"));
        QCOMPARE(rec.thread_lines(), QStringList());  // no probe and no group read blamed
        QCOMPARE(*client_->port_timeout(), 0.3);
    }

    // A probe answering NaN or an infinity ("no data" register patterns) gives
    // no value; each run of such answers is logged once, and in group-read
    // mode the probe still answers, so it is not left out.
    void non_finite_readings_are_failures_data() {
        QTest::addColumn<bool>("group");
        QTest::newRow("polling") << false;
        QTest::newRow("group read") << true;
    }
    void non_finite_readings_are_failures() {
        QFETCH(bool, group);
        set_active(QStringLiteral("irradiance"));  // a double-valued instrument
        const auto restore = qScopeGuard([] { set_active(QStringLiteral("transmittance")); });
        open_bus({{1, 10.0}, {5, 0.0}}, ProbeKind::Irradiance);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Per measurement of probe 5: three NaN, two good, two -inf, then good.
        bus_->probe(5)->set_value(ValueScript::custom([=](std::uint64_t i) {
            if (i < 3) return nan;
            if (i == 5 || i == 6) return -inf;
            return 55.5;
        }));
        QVector<QVector<int>> asked;
        Recorder rec;
        NetPollThread t(*client_, [] { return QVector<int>{1, 5}; }, 30, true, {}, rec.log_fn(),
                        group ? group_reader(*client_, &asked) : NetPollThread::BroadcastReader());
        rec.attach(t);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.batches.size() >= 9, 20000);
        t.stop();
        QVERIFY(t.wait(5000));
        QString got;
        for (int i = 0; i < 9; ++i) {
            const Batch& b = rec.batches[i];
            QCOMPARE(*b.values[0], 10.0);
            if (b.values[1]) {
                QVERIFY(std::isfinite(*b.values[1]));
                got.append(QLatin1Char('1'));
            } else {
                got.append(QLatin1Char('0'));
            }
        }
        QCOMPARE(got, QStringLiteral("000110011"));
        const QStringList lines = rec.thread_lines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("[组网] 读探头地址 5 失败：无效读数 nan"));
        QCOMPARE(lines[1], QStringLiteral("[组网] 读探头地址 5 失败：无效读数 -inf"));
        if (group) {
            for (int i = 0; i < 9; ++i) QVERIFY(asked[i].contains(5));
        }
    }

    // A probe that always answers just past the read time-out: each answer
    // comes while the next cycle waits for its own, and would be taken for
    // it (same slave, function and length). Such a probe has no value, and
    // never the value it measured for an earlier request.
    void reply_past_the_time_out_is_no_value() {
        open_bus({{1, 0.0}, {2, 20.0}});
        bus_->probe(1)->set_value(ValueScript::ramp(1.0, 1.0));
        bus_->probe(1)->add_fault(Fault::late(95));
        Recorder rec;
        NetPollThread t(*client_, [] { return QVector<int>{1}; }, 30, true, {}, rec.log_fn());
        rec.attach(t);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.batches.size() >= 6, 20000);
        t.stop();
        QVERIFY(t.wait(5000));
        for (const Batch& b : rec.batches)
            QVERIFY2(!b.values.value(0), qPrintable(QString::number(b.values.value(0).value_or(-1))));
        QCOMPARE(rec.thread_lines().filter(QStringLiteral("读探头地址 1 失败")).size(), 1);
        // Once it answers in time, every value is the one measured for that cycle.
        bus_->probe(1)->clear_faults();
        const double measured = double(bus_->probe(1)->measurements());
        Recorder later;
        NetPollThread u(*client_, [] { return QVector<int>{1, 2}; }, 30, true, {}, later.log_fn());
        later.attach(u);
        u.start();
        QTRY_VERIFY_WITH_TIMEOUT(later.batches.size() >= 4, 20000);
        u.stop();
        QVERIFY(u.wait(5000));
        for (int i = 0; i < later.batches.size(); ++i) {
            QCOMPARE(*later.batches[i].values[0], measured + 1 + i);
            QCOMPARE(*later.batches[i].values[1], 20.0);
        }
    }

    // An adapter that passes its echo on in two pieces, the second after
    // more than the read time-out: the first piece is the echo still
    // arriving, not a reply, in either mode.
    void echo_in_two_pieces_is_no_reply_data() {
        QTest::addColumn<bool>("group");
        QTest::newRow("polling") << false;
        QTest::newRow("group read") << true;
    }
    void echo_in_two_pieces_is_no_reply() {
        QFETCH(bool, group);
        open_bus({{2, 20.0}, {5, 50.0}});
        bus_->add_fault(Fault::echo_in_two(5, 90));
        QVector<QVector<int>> asked;
        Recorder rec;
        NetPollThread t(*client_, [] { return QVector<int>{2, 5}; }, 100, true, {}, rec.log_fn(),
                        group ? group_reader(*client_, &asked) : NetPollThread::BroadcastReader());
        rec.attach(t);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.batches.size() >= 5, 30000);
        t.stop();
        QVERIFY(t.wait(5000));
        for (const Batch& b : rec.batches) {
            QCOMPARE(b.values.value(0).value_or(-1), 20.0);
            QCOMPARE(b.values.value(1).value_or(-1), 50.0);
        }
        QCOMPARE(rec.thread_lines(), QStringList());
    }

    void stop_during_long_wait() {
        ModbusClient c;  // not connected: every read fails at once
        Recorder rec;
        NetPollThread t(c, [] { return QVector<int>{}; }, 10000, true);
        rec.attach(t);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.batches.size() == 1, 5000);
        t.stop();
        // The wait is cut into steps: the thread ends long before the interval.
        QVERIFY(t.wait(3000));
        QCOMPARE(rec.batches.size(), 1);
    }

    void own_reader_used() {
        ModbusClient c;
        Recorder rec;
        NetPollThread t(c, [] { return QVector<int>{3, 4}; }, 30, true,
                        [](int a) -> double {
                            if (a == 4) throw std::runtime_error("nope");
                            return a * 1.5;
                        },
                        rec.log_fn());
        rec.attach(t);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.batches.size() >= 3, 5000);
        t.stop();
        QVERIFY(t.wait(3000));
        QCOMPARE(*rec.batches[0].values[0], 4.5);
        QVERIFY(!rec.batches[0].values[1]);
        QCOMPARE(rec.thread_lines(), QStringList{QStringLiteral("[组网] 读探头地址 4 失败：nope")});
    }
};

QTEST_GUILESS_MAIN(TestNetPollThread)
#include "test_net_poll_thread.moc"
