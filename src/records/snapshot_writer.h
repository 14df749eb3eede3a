// Files that other programs read and that only matter in their newest form
// (live_data.json, link_health.json): the window thread hands the bytes
// over and goes on; a writer thread replaces each file atomically. While a
// write is under way newer contents of the same file replace the waiting
// ones, so at most one write per file is in flight and one waits. A write
// that fails (on Windows a reader holding the file blocks the replace) is
// tried again after a while unless newer contents come first, so the last
// contents land even when nothing more is posted.
#pragma once
#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qwt {

class SnapshotWriter {
public:
    // Writes `bytes` to `path` in one atomic replace; false with a reason in
    // `error` when it could not.
    using WriteFn = std::function<bool(const QString& path, const QByteArray& bytes, QString* error)>;
    // Called on the writer thread at the first failure of a file (path and
    // reason), and once it is written again (path, empty reason).
    using StateFn = std::function<void(const QString& path, const QString& error)>;

    explicit SnapshotWriter(StateFn on_state = StateFn(), WriteFn write = WriteFn(), int retry_ms = RETRY_MS);
    // Writes what is waiting, for at most CLOSE_WAIT_MS.
    ~SnapshotWriter();
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;

    // Never waits for the disk.
    void post(const QString& path, QByteArray bytes);
    // The same, with the bytes made on the writer thread when their turn
    // comes: contents that newer ones replace before then are never made.
    using MakeFn = std::function<QByteArray()>;
    void post(const QString& path, MakeFn make);

    // Waits until everything posted so far has been written (or has
    // failed once; its retry comes later); false when that took longer than
    // `timeout_ms`.
    bool flush(int timeout_ms);
    // Tries failed contents once more, flushes, then ends the thread; later
    // posts are dropped. A disk that hangs longer than `timeout_ms` is left
    // to finish on its own.
    bool close(int timeout_ms = CLOSE_WAIT_MS);

    static constexpr int CLOSE_WAIT_MS = 2000;
    static constexpr int RETRY_MS = 1000;

private:
    struct State;
    static void run(std::shared_ptr<State> st);

    std::shared_ptr<State> st_;
    std::thread thread_;
};

}  // namespace qwt
