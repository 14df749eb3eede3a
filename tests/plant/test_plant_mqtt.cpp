// The MQTT side of the plant link against a real mosquitto broker: topics
// and retained values, the queue across a kill -9 and a broker outage, the
// last will, TLS with a CA made here (and a client certificate where the
// broker requires one), a refused password, and the bound.
#include "plant/mqtt_publisher.h"
#include "plant/plant_messages.h"
#include "broker_process.h"
#include "plant_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <set>

using namespace qwt;
using namespace qwt::test;

namespace {

constexpr int DEADLINE = 30000;
const double T0 = 1765800000.0;
const QByteArray BASE = "qwt/st1/transmittance/";

MqttPublisher::Options options(const QTemporaryDir& dir, int port) {
    MqttPublisher::Options o;
    o.settings.mqtt_on = true;
    o.settings.host = QStringLiteral("127.0.0.1");
    o.settings.port = port;
    o.settings.station = QStringLiteral("st1");
    o.instrument = QStringLiteral("transmittance");
    o.queue_path = dir.filePath(QStringLiteral("queue.sqlite"));
    o.retry_min = std::chrono::milliseconds(100);
    o.retry_max = std::chrono::milliseconds(500);
    return o;
}

std::vector<qint64> seqs_of(const std::vector<Received>& msgs) {
    std::vector<qint64> out;
    for (const Received& r : msgs)
        out.push_back(QJsonDocument::fromJson(r.payload).object().value(QStringLiteral("seq")).toVariant().toLongLong());
    return out;
}

// Every number from `first` to `last` arrived, in order; a number may come
// again only right after a lost connection (QoS 1 resends what was not
// acknowledged), never before a later one is first seen... so the numbers
// seen for the first time are exactly first..last in order.
void check_in_order(const std::vector<qint64>& seqs, qint64 first, qint64 last, int max_repeats) {
    std::vector<qint64> firsts;
    std::set<qint64> seen;
    int repeats = 0;
    for (qint64 s : seqs) {
        if (seen.insert(s).second)
            firsts.push_back(s);
        else
            ++repeats;
    }
    QCOMPARE(qint64(firsts.size()), last - first + 1);
    for (std::size_t i = 0; i < firsts.size(); ++i) QCOMPARE(firsts[i], first + qint64(i));
    QVERIFY2(repeats <= max_repeats, qPrintable(QStringLiteral("%1 repeats").arg(repeats)));
}

QString helper_exe() { return QStringLiteral(QWT_PLANT_HELPER); }

// Runs the helper and waits for one of its lines.
bool wait_line(QProcess& p, const QByteArray& line) {
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < DEADLINE) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
        if (out.contains(line + '\n')) return true;
        if (p.state() == QProcess::NotRunning) return false;
    }
    return false;
}

// A CA made here, a server certificate it signs for 127.0.0.1, a client
// certificate and key it signs for a station, and an unrelated CA.
struct TestPki {
    const QTemporaryDir& dir;
    bool ok = false;
    QString path(const char* n) const { return dir.filePath(QLatin1String(n)); }
    bool ossl(const QStringList& args) const {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(DEADLINE) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    bool signed_cert(const char* name, const char* subject, const char* ext) const {
        const QString n = QLatin1String(name);
        {
            QFile f(path("ext.cnf"));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
            f.write(ext);
        }
        return ossl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", subject, "-keyout", dir.filePath(n + ".key"),
                     "-out", dir.filePath(n + ".csr")}) &&
               ossl({"x509", "-req", "-in", dir.filePath(n + ".csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"),
                     "-CAcreateserial", "-days", "2", "-extfile", path("ext.cnf"), "-out", dir.filePath(n + ".crt")});
    }
    explicit TestPki(const QTemporaryDir& d) : dir(d) {
        ok = ossl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=qwt test CA",
                   "-keyout", path("ca.key"), "-out", path("ca.crt")}) &&
             signed_cert("srv", "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1,DNS:localhost\n") &&
             signed_cert("client", "/CN=station st1", "extendedKeyUsage=clientAuth\n") &&
             ossl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=other CA", "-keyout",
                   path("other.key"), "-out", path("other.crt")});
    }
};

}  // namespace

class TestPlantMqtt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(!mosquitto_exe().isEmpty(), "mosquitto is not installed (scripts/install-deps)"); }
    void topics_and_retained_values();
    void sequence_and_queue_survive_kill();
    void last_will_on_kill();
    void password_checked_data();
    void password_checked();
    void tls_with_test_ca();
    void tls_client_certificate();
    void broker_restarted_during_sampling();
    void bound_drops_oldest_batches();
};

void TestPlantMqtt::topics_and_retained_values() {
    QTemporaryDir dir;
    Broker broker(dir.path());
    QVERIFY(broker.start());
    Subscriber sub(broker.port(), "qwt/#");
    QTRY_VERIFY_WITH_TIMEOUT(sub.subscribed(), DEADLINE);
    LogSink log;
    {
        MqttPublisher pub(options(dir, broker.port()), std::ref(log));
        QCOMPARE(pub.first_seq(), std::uint64_t(1));
        QTRY_VERIFY_WITH_TIMEOUT(pub.status().state == MqttPublisher::State::Connected, DEADLINE);
        for (int i = 0; i < 3; ++i) pub.post_batch(1 + i, make_snapshot(12, T0 + i, i));
        AlarmEvent e{T0 + 1.5, QStringLiteral("6号"), 95.0, 90.0, QStringLiteral("超上限")};
        pub.post_alarm(e, 6);
        QTRY_COMPARE_WITH_TIMEOUT(sub.on(BASE + "batch").size(), std::size_t(3), DEADLINE);
        QTRY_COMPARE_WITH_TIMEOUT(sub.on(BASE + "alarm").size(), std::size_t(1), DEADLINE);
        QTRY_VERIFY_WITH_TIMEOUT(!sub.on(BASE + "probe/12").empty(), DEADLINE);
        QTRY_COMPARE_WITH_TIMEOUT(pub.status().queued, std::uint64_t(0), DEADLINE);

        // The batch: live_data.json's members in order, with the number in front.
        const auto batches = sub.on(BASE + "batch");
        QCOMPARE(batches[0].qos, 1);
        QCOMPARE(batches[0].payload, batch_json(1, make_snapshot(12, T0, 0)));
        QVERIFY(batches[0].payload.startsWith("{\"seq\": 1, \"timestamp\": "));
        const QJsonObject b = QJsonDocument::fromJson(batches[2].payload).object();
        QCOMPARE(b.keys().size(), 9);
        QCOMPARE(b.value(QStringLiteral("seq")).toInt(), 3);
        QCOMPARE(b.value(QStringLiteral("probes")).toArray().size(), 12);
        const QJsonObject a = QJsonDocument::fromJson(sub.on(BASE + "alarm")[0].payload).object();
        QCOMPARE(a.value(QStringLiteral("event")).toString(), QStringLiteral("above"));
        QCOMPARE(a.value(QStringLiteral("addr")).toInt(), 6);
        QCOMPARE(a.value(QStringLiteral("limit")).toDouble(), 90.0);
        QCOMPARE(sub.on(BASE + "status").back().payload, QByteArray("online"));
        // A probe without a value says so; the others carry the last batch's value.
        QCOMPARE(sub.on(BASE + "probe/4").back().payload, QByteArray("null"));
        QCOMPARE(sub.on(BASE + "probe/1").back().payload, json_number(20.0 + 0.002));

        // A late subscriber gets the retained status and probe values at once.
        Subscriber late(broker.port(), "qwt/#");
        QTRY_VERIFY_WITH_TIMEOUT(!late.on(BASE + "probe/12").empty(), DEADLINE);
        QTRY_VERIFY_WITH_TIMEOUT(!late.on(BASE + "status").empty(), DEADLINE);
        QVERIFY(late.on(BASE + "status")[0].retained);
        QCOMPARE(late.on(BASE + "status")[0].payload, QByteArray("online"));
        QVERIFY(late.on(BASE + "probe/12")[0].retained);
        QVERIFY(late.on(BASE + "batch").empty());
    }
    // A clean close says "offline" itself.
    QTRY_COMPARE_WITH_TIMEOUT(sub.on(BASE + "status").back().payload, QByteArray("offline"), DEADLINE);
    QVERIFY(log.contains(QStringLiteral("[转发] 已连接代理 127.0.0.1:%1").arg(broker.port())));
}

// Batches stored while no broker was there survive a kill -9 of the
// program; the next run sends them first, in order, and goes on numbering.
void TestPlantMqtt::sequence_and_queue_survive_kill() {
    QTemporaryDir dir;
    const QString queue = dir.filePath(QStringLiteral("q.sqlite"));
    Broker broker(dir.path());  // not started yet
    {
        QProcess helper;
        helper.start(helper_exe(), {queue, QString::number(broker.port()), QStringLiteral("40")});
        QVERIFY(wait_line(helper, "stored"));
        ::kill(pid_t(helper.processId()), SIGKILL);
        helper.waitForFinished(DEADLINE);
    }
    QVERIFY(broker.start());
    Subscriber sub(broker.port(), "qwt/helper/transmittance/batch");
    QTRY_VERIFY_WITH_TIMEOUT(sub.subscribed(), DEADLINE);
    QProcess helper;
    helper.start(helper_exe(), {queue, QString::number(broker.port()), QStringLiteral("5")});
    QTRY_COMPARE_WITH_TIMEOUT(sub.messages().size(), std::size_t(45), DEADLINE);
    check_in_order(seqs_of(sub.messages()), 1, 45, 0);
    // The original time stamps travel with the stored batches.
    QCOMPARE(QJsonDocument::fromJson(sub.messages()[0].payload).object().value(QStringLiteral("timestamp")).toDouble(),
             T0 + 1);
    ::kill(pid_t(helper.processId()), SIGKILL);
    helper.waitForFinished(DEADLINE);
}

void TestPlantMqtt::last_will_on_kill() {
    QTemporaryDir dir;
    Broker broker(dir.path());
    QVERIFY(broker.start());
    Subscriber sub(broker.port(), "qwt/helper/transmittance/status");
    QTRY_VERIFY_WITH_TIMEOUT(sub.subscribed(), DEADLINE);
    QProcess helper;
    helper.start(helper_exe(), {dir.filePath(QStringLiteral("q.sqlite")), QString::number(broker.port()), QStringLiteral("1")});
    QVERIFY(wait_line(helper, "connected"));
    QTRY_VERIFY_WITH_TIMEOUT(!sub.messages().empty() && sub.messages().back().payload == "online", DEADLINE);
    ::kill(pid_t(helper.processId()), SIGKILL);
    helper.waitForFinished(DEADLINE);
    QTRY_VERIFY_WITH_TIMEOUT(sub.messages().back().payload == "offline", DEADLINE);
    // It stays: a subscriber that comes later learns it too.
    Subscriber late(broker.port(), "qwt/helper/transmittance/status");
    QTRY_VERIFY_WITH_TIMEOUT(!late.messages().empty(), DEADLINE);
    QCOMPARE(late.messages()[0].payload, QByteArray("offline"));
    QVERIFY(late.messages()[0].retained);
}

void TestPlantMqtt::password_checked_data() {
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right") << QByteArray("s3cret-pw\n") << true;
    QTest::newRow("wrong") << QByteArray("not-the-pw\n") << false;
}

void TestPlantMqtt::password_checked() {
    QFETCH(QByteArray, secret);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString pwfile = dir.filePath(QStringLiteral("broker.passwd"));
    QVERIFY(QFile(pwfile).open(QIODevice::WriteOnly));
    QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_passwd"),
                               {QStringLiteral("-b"), pwfile, QStringLiteral("station"), QStringLiteral("s3cret-pw")}),
             0);
    Broker broker(dir.path(), QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(pwfile));
    QVERIFY(broker.start());
    const QString mine = dir.filePath(QStringLiteral("mine.txt"));
    {
        QFile f(mine);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(secret);
    }
    auto o = options(dir, broker.port());
    o.settings.user = QStringLiteral("station");
    o.settings.password_file = mine;
    LogSink log;
    MqttPublisher pub(o, std::ref(log));
    pub.post_batch(1, make_snapshot(3, T0));
    if (accepted) {
        QTRY_VERIFY_WITH_TIMEOUT(pub.status().state == MqttPublisher::State::Connected, DEADLINE);
        QTRY_COMPARE_WITH_TIMEOUT(pub.status().queued, std::uint64_t(0), DEADLINE);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("拒绝连接")), DEADLINE);
        QVERIFY(log.contains(QStringLiteral("[转发] 代理 127.0.0.1:%1 拒绝连接：未获授权（用户名或密码错误）").arg(broker.port())));
        QCOMPARE(pub.status().state, MqttPublisher::State::Connecting);
        QCOMPARE(pub.status().queued, std::uint64_t(1));  // kept for later
    }
    for (const QString& l : log.lines()) {
        QVERIFY(!l.contains(QStringLiteral("s3cret")));
        QVERIFY(!l.contains(QStringLiteral("not-the-pw")));
    }
}

void TestPlantMqtt::tls_with_test_ca() {
    QTemporaryDir dir;
    const TestPki pki(dir);
    QVERIFY(pki.ok);
    Broker broker(dir.path(), QStringLiteral("allow_anonymous true\ncafile %1\ncertfile %2\nkeyfile %3\n")
                                  .arg(pki.path("ca.crt"), pki.path("srv.crt"), pki.path("srv.key")));
    QVERIFY(broker.start());
    {
        auto o = options(dir, broker.port());
        o.settings.tls = true;
        o.settings.ca_file = pki.path("other.crt");
        o.queue_path = pki.path("q1.sqlite");
        LogSink log;
        MqttPublisher pub(o, std::ref(log));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("的 TLS 连接失败：")), DEADLINE);
        QVERIFY2(log.contains(QStringLiteral("certificate verify failed")), qPrintable(log.lines().join('\n')));
        QVERIFY(pub.status().state != MqttPublisher::State::Connected);
    }
    auto o = options(dir, broker.port());
    o.settings.tls = true;
    o.settings.ca_file = pki.path("ca.crt");
    LogSink log;
    MqttPublisher pub(o, std::ref(log));
    QTRY_VERIFY_WITH_TIMEOUT(pub.status().state == MqttPublisher::State::Connected, DEADLINE);
    pub.post_batch(1, make_snapshot(4, T0));
    QTRY_COMPARE_WITH_TIMEOUT(pub.status().acked, std::uint64_t(1), DEADLINE);
}

// A broker that requires a client certificate: the station with the
// certificate and key the plant's CA signed publishes; one without them
// is turned away, and the log says it was the TLS handshake.
void TestPlantMqtt::tls_client_certificate() {
    QTemporaryDir dir;
    const TestPki pki(dir);
    QVERIFY(pki.ok);
    Broker broker(dir.path(), QStringLiteral("allow_anonymous true\nrequire_certificate true\ncafile %1\n"
                                             "certfile %2\nkeyfile %3\n")
                                  .arg(pki.path("ca.crt"), pki.path("srv.crt"), pki.path("srv.key")));
    QVERIFY(broker.start());
    Subscriber none(broker.port(), "#");  // a plain client is not even let in
    {
        auto o = options(dir, broker.port());
        o.settings.tls = true;
        o.settings.ca_file = pki.path("ca.crt");
        o.queue_path = pki.path("q1.sqlite");
        LogSink log;
        MqttPublisher pub(o, std::ref(log));
        pub.post_batch(1, make_snapshot(4, T0));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("的 TLS 连接失败：")), DEADLINE);
        QVERIFY2(log.contains(QStringLiteral("[转发] 与代理 127.0.0.1:%1 的 TLS 连接失败：").arg(broker.port())) &&
                     log.contains(QStringLiteral("（请检查 CA 证书、客户端证书和私钥）")),
                 qPrintable(log.lines().join('\n')));
        QVERIFY(pub.status().state != MqttPublisher::State::Connected);
        QTRY_COMPARE_WITH_TIMEOUT(pub.status().queued, std::uint64_t(1), DEADLINE);  // kept for later
    }
    auto o = options(dir, broker.port());
    o.settings.tls = true;
    o.settings.ca_file = pki.path("ca.crt");
    o.settings.cert_file = pki.path("client.crt");
    o.settings.key_file = pki.path("client.key");
    LogSink log;
    MqttPublisher pub(o, std::ref(log));
    QTRY_VERIFY_WITH_TIMEOUT(pub.status().state == MqttPublisher::State::Connected, DEADLINE);
    for (int i = 0; i < 3; ++i) pub.post_batch(2 + i, make_snapshot(4, T0 + 1 + i));
    QTRY_COMPARE_WITH_TIMEOUT(pub.status().acked, std::uint64_t(3), DEADLINE);
    QTRY_COMPARE_WITH_TIMEOUT(pub.status().queued, std::uint64_t(0), DEADLINE);
    QVERIFY(log.contains(QStringLiteral("[转发] 已连接代理 127.0.0.1:%1").arg(broker.port())));
    QVERIFY(!none.subscribed());
}

// Sampling goes on at 50 batches/s while the broker hangs, is killed and is
// started again; the subscriber's persistent session gets every number, in
// order, and the hand-over never waits for the broker.
void TestPlantMqtt::broker_restarted_during_sampling() {
    QTemporaryDir dir;
    Broker broker(dir.path(), QString(), true);
    QVERIFY(broker.start());
    auto sub = std::make_unique<Subscriber>(broker.port(), BASE + "batch", "qwt-test-sub", false);
    QTRY_VERIFY_WITH_TIMEOUT(sub->subscribed(), DEADLINE);
    // The broker has saved the subscription before it is killed.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(broker.db_file()), DEADLINE);
    LogSink log;
    MqttPublisher pub(options(dir, broker.port()), std::ref(log));
    std::uint64_t seq = 1;
    QElapsedTimer post_cost;
    qint64 worst_ns = 0;
    const auto post = [&] {
        post_cost.start();
        pub.post_batch(seq, make_snapshot(100, T0 + seq * 0.02, int(seq)));
        worst_ns = std::max(worst_ns, post_cost.nsecsElapsed());
        ++seq;
        QTest::qWait(20);
    };
    while (sub->messages().size() < 50) post();
    // The broker hangs: what was sent waits for its acknowledgement, the
    // rest waits in the queue, and sampling goes on.
    broker.freeze();
    for (int i = 0; i < 50; ++i) post();
    // The publisher thread reports what it queued when it gets to it.
    QTRY_VERIFY_WITH_TIMEOUT(pub.status().queued > std::uint64_t(MqttPublisher::WINDOW), DEADLINE);
    // Then it dies: the messages that were never acknowledged go again.
    broker.kill();
    for (int i = 0; i < 50; ++i) post();  // nowhere to go but the queue
    QTRY_VERIFY_WITH_TIMEOUT(pub.status().state != MqttPublisher::State::Connected, DEADLINE);
    QVERIFY(pub.status().queued > 0);
    QVERIFY(broker.start());
    QElapsedTimer t;
    t.start();
    while (pub.status().state != MqttPublisher::State::Connected && t.elapsed() < DEADLINE) post();
    for (int i = 0; i < 50; ++i) post();
    const std::uint64_t last = seq - 1;
    QTRY_COMPARE_WITH_TIMEOUT(pub.status().queued, std::uint64_t(0), DEADLINE);
    QTRY_VERIFY_WITH_TIMEOUT(!sub->messages().empty() && seqs_of(sub->messages()).back() == qint64(last), DEADLINE);
    // Repeats are possible only for what was awaiting its acknowledgement
    // when the broker died.
    check_in_order(seqs_of(sub->messages()), 1, qint64(last), MqttPublisher::WINDOW);
    QVERIFY(log.contains(QStringLiteral("[转发] 与代理的连接中断，数据暂存本地队列")));
    qInfo("hand-over worst case %.1f us over %llu batches", worst_ns / 1000.0, (unsigned long long)last);
    // A machine this loaded may preempt the window thread now and then; a
    // hand-over that waited for the broker would take seconds.
    QVERIFY(worst_ns < 50'000'000);
}

void TestPlantMqtt::bound_drops_oldest_batches() {
    QTemporaryDir dir;
    Broker broker(dir.path());
    QVERIFY(broker.start());
    Subscriber sub(broker.port(), BASE + "batch");
    QTRY_VERIFY_WITH_TIMEOUT(sub.subscribed(), DEADLINE);
    const int n = 400;  // about 4.4 kB each with 100 probes
    std::uint64_t dropped = 0;
    auto o = options(dir, free_port());  // no broker there
    o.settings.queue_mb = 1;
    {
        LogSink log;
        MqttPublisher pub(o, std::ref(log));
        const std::uint64_t one = batch_json(1, make_snapshot(100, T0)).size();
        for (int i = 1; i <= n; ++i) pub.post_batch(i, make_snapshot(100, T0 + i));
        QTRY_VERIFY_WITH_TIMEOUT(pub.status().dropped > 0, DEADLINE);
        QTRY_COMPARE_WITH_TIMEOUT(pub.status().queued + pub.status().dropped, std::uint64_t(n), DEADLINE);
        QVERIFY(pub.status().queued * one <= o.settings.queue_bytes());
        dropped = pub.status().dropped;
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("共丢弃最早的 %1 批数据").arg(dropped)), DEADLINE);
    }
    o.settings.port = broker.port();
    MqttPublisher pub(o);
    QCOMPARE(pub.first_seq(), std::uint64_t(n + 1));
    QTRY_COMPARE_WITH_TIMEOUT(pub.status().queued, std::uint64_t(0), DEADLINE);
    QTRY_COMPARE_WITH_TIMEOUT(sub.messages().size(), std::size_t(n - dropped), DEADLINE);
    check_in_order(seqs_of(sub.messages()), qint64(dropped) + 1, n, 0);
}

QTEST_GUILESS_MAIN(TestPlantMqtt)
#include "test_plant_mqtt.moc"
