// What the real-time tab shares with its background threads, and the owner
// that makes sure none of those threads outlives the tab.
#pragma once
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QVector>
#include <atomic>
#include <memory>

namespace qwt {

class NetPollThread;

// Written on the window thread, read by the poll threads each cycle.
struct AcqShared {
    void set_addrs(const QVector<int>& a) {
        QMutexLocker l(&m_);
        addrs_ = a;
    }
    QVector<int> addrs() const {
        QMutexLocker l(&m_);
        return addrs_;
    }
    std::atomic<bool> peak{false};
    // Set when the tab goes away: a running connection attempt gives up.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

private:
    mutable QMutex m_;
    QVector<int> addrs_;
};

// Parent of the tab's threads. Dropping a thread waits a bounded time; a
// thread still busy after that deletes itself when it ends. Destruction
// stops and waits for every thread still alive.
class AcqThreads : public QObject {
    Q_OBJECT
public:
    explicit AcqThreads(std::shared_ptr<AcqShared> shared, QObject* parent);
    ~AcqThreads() override;

    // Stops `t`, waits up to `ms`, and deletes it now or when it ends.
    static void drop(NetPollThread* t, unsigned long ms = 2000);
    // Stops and waits for everything (used before the tab is discarded).
    void shutdown();

private:
    std::shared_ptr<AcqShared> shared_;
};

}  // namespace qwt
