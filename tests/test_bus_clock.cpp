// The transaction engine's deadline sleeps: never early, whatever timer the
// system sleeps on (absolute clock_nanosleep on Linux, a re-armed waitable
// timer on Windows), and at once for a deadline that has passed.
#include "modbus/bus_clock.h"

#include <QtTest>

#include <thread>
#include <vector>

using namespace qwt;

class TestBusClock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void never_early_data() {
        QTest::addColumn<double>("seconds");
        QTest::newRow("0.2 ms") << 0.0002;
        QTest::newRow("1 ms") << 0.001;
        QTest::newRow("3.5 ms: a character time at 9600 Bd") << 0.0035;
        QTest::newRow("20 ms") << 0.020;
        QTest::newRow("120 ms") << 0.120;
    }

    void never_early() {
        QFETCH(double, seconds);
        for (int i = 0; i < 5; ++i) {
            const BusClock::time_point deadline = bus_after(bus_now(), seconds);
            sleep_until(deadline);
            const BusClock::time_point woke = bus_now();
            QVERIFY2(woke >= deadline,
                     qPrintable(QStringLiteral("woke %1 us early")
                                    .arg(std::chrono::duration_cast<std::chrono::microseconds>(deadline - woke).count())));
        }
    }

    // Several threads sleep at once, each on its own timer.
    void threads_sleep_apart() {
        std::vector<std::thread> ts;
        std::atomic<int> early{0};
        for (int t = 0; t < 4; ++t) {
            ts.emplace_back([&early, t] {
                FineTimerSlack fine;
                for (int i = 0; i < 10; ++i) {
                    const auto deadline = bus_after(bus_now(), 0.001 * (t + 1));
                    sleep_until(deadline);
                    if (bus_now() < deadline) ++early;
                }
            });
        }
        for (std::thread& t : ts) t.join();
        QCOMPARE(early.load(), 0);
    }

    void past_deadline_returns() {
        const BusClock::time_point start = bus_now();
        sleep_until(start - std::chrono::seconds(5));
        sleep_until(BusClock::time_point{});
        // Generous bound: only a sleep of the (absurd) distance would exceed it.
        QVERIFY(bus_now() - start < std::chrono::seconds(2));
    }
};

QTEST_GUILESS_MAIN(TestBusClock)
#include "test_bus_clock.moc"
