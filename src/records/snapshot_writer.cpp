/*
 * Runs one writer thread over the shared State. post puts a maker for a path into waiting and
 * order under the mutex. run takes the oldest path, makes and writes its bytes with the lock
 * released, then files failures for a timed retry and reports changes of state. flush waits on the
 * same condition variable until order is empty and no write is under way, and close queues every
 * retry, flushes, sets stop, then joins or detaches. The thread holds its own shared_ptr to State,
 * so a detached thread keeps State alive after the object is gone.
 */
#include "records/snapshot_writer.h"

#include "records/live_snapshot.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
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
    // True for a path whose last write failed; a path not in the hash counts as not failing.
    QHash<QString, bool> failing;
    // Failed contents that nothing newer has replaced, and when to try again.
    struct Retry {
        QByteArray bytes;
        std::chrono::steady_clock::time_point at;
    };
    QHash<QString, Retry> retry;
    std::chrono::milliseconds retry_after{SnapshotWriter::RETRY_MS};

    void queue(const QString& path, MakeFn make) {
        auto it = waiting.find(path);
        // A path that is already waiting keeps its place in order, so each path appears in order
        // at most once.
        if (it == waiting.end()) {
            waiting.insert(path, std::move(make));
            order.append(path);
        } else {
            *it = std::move(make);  // the older contents are out of date
        }
    }
    // Due retries (all of them when `all`) wait their turn like new
    // contents; returns when the next one is due.
    std::chrono::steady_clock::time_point queue_retries(bool all) {
        auto next = std::chrono::steady_clock::time_point::max();
        const auto now = std::chrono::steady_clock::now();
        for (auto it = retry.begin(); it != retry.end();) {
            if (!all && it->at > now) {
                next = std::min(next, it->at);
                ++it;
                continue;
            }
            // A path that is already waiting keeps its newer contents, and the old retry is
            // dropped without being queued.
            if (!waiting.contains(it.key())) queue(it.key(), MakeFn([b = it->bytes] { return b; }));
            it = retry.erase(it);
        }
        return next;
    }
    WriteFn write;
    StateFn on_state;
};

SnapshotWriter::SnapshotWriter(StateFn on_state, WriteFn write, int retry_ms) : st_(std::make_shared<State>()) {
    st_->on_state = std::move(on_state);
    st_->retry_after = std::chrono::milliseconds(retry_ms);
    // Without a write function, write_atomically is used.
    st_->write = write ? std::move(write) : WriteFn([](const QString& p, const QByteArray& b, QString* e) {
        return write_atomically(p, b, e);
    });
    // The thread gets its own copy of st_, so State lives as long as either this object or the
    // thread.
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
        st_->retry.remove(path);  // out of date too
        st_->queue(path, std::move(make));
    }
    st_->cv.notify_all();
}

bool SnapshotWriter::flush(int timeout_ms) {
    std::unique_lock<std::mutex> lk(st_->m);
    // run notifies after each write, which wakes this wait to test the condition again.
    return st_->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                            [this] { return st_->order.isEmpty() && !st_->writing; });
}

bool SnapshotWriter::close(int timeout_ms) {
    // A second close, such as the destructor's after an explicit close, finds the thread gone and
    // returns at once.
    if (!thread_.joinable()) return true;
    {
        // A reader may have let go by now: one last try, without the wait.
        std::lock_guard<std::mutex> g(st_->m);
        st_->queue_retries(true);
    }
    st_->cv.notify_all();
    const bool done = flush(timeout_ms);
    {
        std::lock_guard<std::mutex> g(st_->m);
        // From here on post drops new contents, and run returns once order is empty.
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
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lk(st->m);
    for (;;) {
        // Due retries join order first; next_retry is when the earliest pending one falls due, or
        // max when none is pending.
        const auto next_retry = st->queue_retries(false);
        if (st->order.isEmpty()) {
            if (st->stop) return;  // nothing left
            if (next_retry == Clock::time_point::max())
                st->cv.wait(lk, [&] { return st->stop || !st->order.isEmpty(); });
            else
                st->cv.wait_until(lk, next_retry);
            // A wake at the deadline, by a post or by stop loops back so that due retries get
            // queued.
            continue;
        }
        const QString path = st->order.takeFirst();
        const MakeFn make = st->waiting.take(path);
        // writing stays true while the lock is released, so flush cannot return between taking the
        // path off order and finishing its write.
        st->writing = true;
        lk.unlock();
        QString error;
        bool ok = false;
        QByteArray bytes;
        bool made = false;
        try {
            // The maker runs here with the lock released, so post never waits for it.
            bytes = make();
            made = true;
            ok = st->write(path, bytes, &error);
        } catch (...) {
            error = QStringLiteral("unexpected error");
        }
        lk.lock();
        st->writing = false;
        // A failed write becomes a retry only when its bytes were made, the writer is not stopping
        // and no newer contents wait for that path; an exception from make leaves nothing to
        // retry.
        if (!ok && made && !st->stop && !st->waiting.contains(path))
            st->retry.insert(path, {bytes, Clock::now() + st->retry_after});
        // Only a change is reported: the first failure, and the recovery.
        const bool was_failing = st->failing.value(path, false);
        // ok equals was_failing only on a change: a first failure (false, false) or a recovery
        // (true, true). Three failures in a row are reported once.
        if (ok == was_failing) {
            st->failing[path] = !ok;
            if (st->reporting && st->on_state) {
                try {
                    // An empty reason means recovery, so a failure without text is reported as
                    // "?".
                    st->on_state(path, ok ? QString() : (error.isEmpty() ? QStringLiteral("?") : error));
                } catch (...) {
                }
            }
        }
        st->cv.notify_all();
    }
}

}  // namespace qwt
