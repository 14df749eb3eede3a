// A program that publishes like the real one does, for the tests that kill
// it: plant_publisher_helper QUEUE PORT COUNT [PROBES]
// (QWT_HELPER_CA=FILE in the environment: TLS, trusting that CA)
// Posts COUNT batches, prints "stored" once all of them are in the queue or
// acknowledged, "connected" once the broker has it, then waits to be killed.
#include "plant/mqtt_publisher.h"
#include "plant_fixture.h"

#include <QCoreApplication>
#include <cstdio>
#include <thread>

using namespace qwt;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) return 2;
    MqttPublisher::Options o;
    o.settings.mqtt_on = true;
    o.settings.host = QStringLiteral("127.0.0.1");
    o.settings.port = std::atoi(argv[2]);
    o.settings.station = QStringLiteral("helper");
    // TLS against a test CA, for the runs of the Windows build.
    const QString ca = qEnvironmentVariable("QWT_HELPER_CA");
    if (!ca.isEmpty()) {
        o.settings.tls = true;
        o.settings.ca_file = ca;
    }
    o.instrument = QStringLiteral("transmittance");
    o.queue_path = QString::fromLocal8Bit(argv[1]);
    o.retry_min = std::chrono::milliseconds(100);
    o.retry_max = std::chrono::milliseconds(300);
    const int count = std::atoi(argv[3]);
    const int probes = argc > 4 ? std::atoi(argv[4]) : 5;
    MqttPublisher pub(o, [](const QString& s) { std::fprintf(stderr, "%s\n", s.toUtf8().constData()); });
    const std::uint64_t first = pub.first_seq();
    for (int i = 0; i < count; ++i) pub.post_batch(first + i, test::make_snapshot(probes, 1765800000.0 + double(first + i)));
    bool stored = false, connected = false;
    for (;;) {
        const auto st = pub.status();
        if (!stored && st.queued + st.acked >= std::uint64_t(count)) {
            std::printf("stored\n");
            std::fflush(stdout);
            stored = true;
        }
        if (!connected && st.state == MqttPublisher::State::Connected) {
            std::printf("connected\n");
            std::fflush(stdout);
            connected = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
