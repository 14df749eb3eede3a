#include "records/snapshot_writer.h"

#include "records/live_snapshot.h"

#include <QHash>
#include <QStringList>
#include <chrono>

namespace qwt {

struct SnapshotWriter::State {
    std::mutex m;
    std::condition_variable cv;
    QHash<QString, MakeFn> waiting;
    QStringList order;          // paths with waiting bytes, oldest first
    bool writing = false;
    bool stop = false;
    bool reporting = true;      // cleared once the owner has gone
    QHash<QString, bool> failing;
    WriteFn write;
    StateFn on_state;
};

SnapshotWriter::SnapshotWriter(StateFn on_state, WriteFn write) : st_(std::make_shared<State>()) {
    st_->on_state = std::move(on_state);
    st_->write = write ? std::move(write) : WriteFn([](const QString& p, const QByteArray& b, QString* e) {
        return write_atomically(p, b, e);
    });
    thread_ = std::thread(&SnapshotWriter::run, st_);
}

SnapshotWriter::~SnapshotWriter() { close(); }

void SnapshotWriter::post(const QString& path, QByteArray bytes) {
    post(path, MakeFn([b = std::move(bytes)] { return b; }));
}

void SnapshotWriter::post(const QString& path, MakeFn make) {
    {
        std::lock_guard<std::mutex> g(st_->m);
        if (st_->stop) return;
        auto it = st_->waiting.find(path);
        if (it == st_->waiting.end()) {
            st_->waiting.insert(path, std::move(make));
            st_->order.append(path);
        } else {
            *it = std::move(make);  // the older contents are out of date
        }
    }
    st_->cv.notify_all();
}

bool SnapshotWriter::flush(int timeout_ms) {
    std::unique_lock<std::mutex> lk(st_->m);
    return st_->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                            [this] { return st_->order.isEmpty() && !st_->writing; });
}

bool SnapshotWriter::close(int timeout_ms) {
    if (!thread_.joinable()) return true;
    const bool done = flush(timeout_ms);
    {
        std::lock_guard<std::mutex> g(st_->m);
        st_->stop = true;
        if (!done) {
            // The thread may outlive this object: it reports to nobody.
            st_->reporting = false;
        }
    }
    st_->cv.notify_all();
    if (done)
        thread_.join();
    else
        thread_.detach();
    return done;
}

void SnapshotWriter::run(std::shared_ptr<State> st) {
    std::unique_lock<std::mutex> lk(st->m);
    for (;;) {
        st->cv.wait(lk, [&] { return st->stop || !st->order.isEmpty(); });
        if (st->order.isEmpty()) return;  // stopped with nothing left
        const QString path = st->order.takeFirst();
        const MakeFn make = st->waiting.take(path);
        st->writing = true;
        lk.unlock();
        QString error;
        bool ok = false;
        try {
            ok = st->write(path, make(), &error);
        } catch (...) {
            error = QStringLiteral("unexpected error");
        }
        lk.lock();
        st->writing = false;
        // Only a change is reported: the first failure, and the recovery.
        const bool was_failing = st->failing.value(path, false);
        if (ok == was_failing) {
            st->failing[path] = !ok;
            if (st->reporting && st->on_state) {
                try {
                    st->on_state(path, ok ? QString() : (error.isEmpty() ? QStringLiteral("?") : error));
                } catch (...) {
                }
            }
        }
        st->cv.notify_all();
    }
}

}  // namespace qwt
