// A real mosquitto broker for the tests: started on a free loopback port
// with a configuration file written here, killed (SIGKILL) or stopped by
// the test, never a system service. Also a subscriber made with the same
// client library that records what arrives.
#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <csignal>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qwt::test {

inline int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

inline bool port_open(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(quint16(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

inline QString mosquitto_exe() {
    for (const QString& p : {QStringLiteral("/usr/sbin/mosquitto"), QStringLiteral("/usr/bin/mosquitto")})
        if (QFile::exists(p)) return p;
    return QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
}

class Broker {
public:
    // `extra` goes into the listener's section (TLS, password file).
    explicit Broker(const QString& dir, QString extra = QString(), bool persistence = false)
        : dir_(dir), extra_(std::move(extra)), persistence_(persistence), port_(free_port()) {}
    ~Broker() { kill(); }

    int port() const { return port_; }

    bool start() {
        const QString conf = QDir(dir_).filePath(QStringLiteral("mosquitto.conf"));
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        // Run as ourselves: the broker reads and writes files of the test's
        // private folder (started as root it would switch to "mosquitto").
        const passwd* pw = ::getpwuid(::geteuid());
        QString text = QStringLiteral("per_listener_settings false\nlog_dest stderr\nlog_type error\nlog_type warning\n");
        if (pw) text += QStringLiteral("user %1\n").arg(QString::fromLocal8Bit(pw->pw_name));
        if (persistence_)
            text += QStringLiteral("persistence true\npersistence_location %1/\nautosave_interval 1\n").arg(dir_);
        text += QStringLiteral("listener %1 127.0.0.1\n").arg(port_);
        text += extra_.isEmpty() ? QStringLiteral("allow_anonymous true\n") : extra_;
        f.write(text.toUtf8());
        f.close();
        proc_.setProgram(mosquitto_exe());
        proc_.setArguments({QStringLiteral("-c"), conf});
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start();
        if (!proc_.waitForStarted(10000)) return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (port_open(port_)) return true;
            if (proc_.state() != QProcess::Running) return false;
            QTest::qWait(20);
        }
        return false;
    }
    void kill() {
        if (proc_.state() == QProcess::NotRunning) return;
        proc_.kill();
        proc_.waitForFinished(10000);
    }
    // Stops the broker without closing its sockets: a broker that hangs.
    void freeze() {
        if (proc_.state() == QProcess::Running) ::kill(pid_t(proc_.processId()), SIGSTOP);
    }
    QString db_file() const { return QDir(dir_).filePath(QStringLiteral("mosquitto.db")); }

private:
    QString dir_, extra_;
    bool persistence_;
    int port_;
    QProcess proc_;
};

struct Received {
    QByteArray topic, payload;
    bool retained = false;
    int qos = 0;
    double latency_ms = 0;  // arrival against the payload's "timestamp", when it has one
};

// Subscribes to `filter` (QoS 1) and keeps every message; its own network
// thread. A persistent session (clean false) keeps QoS 1 messages for it
// while it is away.
class Subscriber {
public:
    Subscriber(int port, const QByteArray& filter, const QByteArray& id = QByteArray(), bool clean = true)
        : filter_(filter) {
        mosquitto_lib_init();
        m_ = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), clean, this);
        mosquitto_int_option(m_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
            auto* s = static_cast<Subscriber*>(self);
            if (rc == 0) mosquitto_subscribe(m, nullptr, s->filter_.constData(), 1);
        });
        mosquitto_subscribe_callback_set(m_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<Subscriber*>(self)->subscribed_ = true;
        });
        mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* s = static_cast<Subscriber*>(self);
            Received r{QByteArray(msg->topic), QByteArray(static_cast<const char*>(msg->payload), msg->payloadlen),
                       msg->retain, msg->qos, 0.0};
            if (s->timing_) {
                const int at = r.payload.indexOf("\"timestamp\": ");
                if (at >= 0) {
                    timespec ts{};
                    clock_gettime(CLOCK_REALTIME, &ts);
                    const double now = ts.tv_sec + ts.tv_nsec / 1e9;
                    r.latency_ms = (now - std::atof(r.payload.constData() + at + 13)) * 1000.0;
                }
            }
            ++s->count_;
            const int keep = s->keep_;
            if (keep == 0) return;
            if (keep > 0) r.payload.truncate(keep);
            std::lock_guard<std::mutex> g(s->mu_);
            s->got_.push_back(std::move(r));
        });
        mosquitto_reconnect_delay_set(m_, 1, 1, false);
        mosquitto_connect_async(m_, "127.0.0.1", port, 10);
        mosquitto_loop_start(m_);
    }
    ~Subscriber() {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, false);
        mosquitto_destroy(m_);
    }
    bool subscribed() const { return subscribed_; }
    // Notes how long each message with a time stamp took (bench).
    void set_timing(bool on) { timing_ = on; }
    // Keeps only the first `bytes` of each payload (0: counts only; -1: all).
    void set_keep(int bytes) { keep_ = bytes; }
    std::size_t count() const { return count_; }
    std::vector<Received> messages() const {
        std::lock_guard<std::mutex> g(mu_);
        return got_;
    }
    std::vector<Received> on(const QByteArray& topic) const {
        std::vector<Received> out;
        for (const Received& r : messages())
            if (r.topic == topic) out.push_back(r);
        return out;
    }

private:
    QByteArray filter_;
    mosquitto* m_ = nullptr;
    std::atomic<bool> subscribed_{false};
    std::atomic<bool> timing_{true};
    std::atomic<int> keep_{-1};
    std::atomic<std::size_t> count_{0};
    mutable std::mutex mu_;
    std::vector<Received> got_;
};

}  // namespace qwt::test
