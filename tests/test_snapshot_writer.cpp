// The background writer of the snapshot files: the newest contents win,
// readers only ever see whole files, failures are told once per run of
// failures and tried again, and closing waits for what is still to be
// written.
#include "records/live_snapshot.h"
#include "records/snapshot_writer.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace qwt;

namespace {

// A write function that records what it is given and can be held at the
// start of a write until released.
struct Recorder : std::enable_shared_from_this<Recorder> {
    std::mutex m;
    std::condition_variable cv;
    QStringList written;  // "path=bytes", in the order written
    bool hold = false;
    int entered = 0;
    QList<bool> results;  // consumed one per write; true when empty

    SnapshotWriter::WriteFn fn() {
        // Owned by the writer's thread too: it may outlive the test's hold.
        return [self = shared_from_this()](const QString& path, const QByteArray& bytes, QString* error) {
            Recorder& r = *self;
            std::unique_lock<std::mutex> lk(r.m);
            ++r.entered;
            r.cv.notify_all();
            r.cv.wait(lk, [&] { return !r.hold; });
            r.written << path + "=" + QString::fromUtf8(bytes);
            const bool ok = r.results.isEmpty() ? true : r.results.takeFirst();
            if (!ok && error) *error = QStringLiteral("disk full");
            return ok;
        };
    }
    void wait_entered(int n) {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return entered >= n; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> g(m);
            hold = false;
        }
        cv.notify_all();
    }
    QStringList got() {
        std::lock_guard<std::mutex> g(m);
        return written;
    }
};

constexpr int NEVER = 3600 * 1000;  // no retry within a test

// What the writer tells, as "path:reason", from its thread.
struct Heard {
    std::mutex m;
    QStringList told;
    SnapshotWriter::StateFn fn() {
        return [this](const QString& path, const QString& error) {
            std::lock_guard<std::mutex> g(m);
            told << path + ":" + error;
        };
    }
    QStringList list() {
        std::lock_guard<std::mutex> g(m);
        return told;
    }
};

}  // namespace

class TestSnapshotWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // While one write is under way, newer contents replace the waiting ones
    // of the same file; another file keeps its own turn.
    void newest_wins() {
        auto rec = std::make_shared<Recorder>();
        rec->hold = true;
        SnapshotWriter w({}, rec->fn());
        w.post("a", "1");
        rec->wait_entered(1);
        w.post("a", "2");
        w.post("b", "1");
        w.post("a", "3");
        w.post("b", "2");
        rec->release();
        QVERIFY(w.flush(30000));
        QCOMPARE(rec->got(), (QStringList{"a=1", "a=3", "b=2"}));
    }

    // Contents made on the writer thread are made only when written: those
    // replaced while they wait cost nothing.
    void replaced_contents_are_never_made() {
        auto rec = std::make_shared<Recorder>();
        rec->hold = true;
        SnapshotWriter w({}, rec->fn());
        auto made = std::make_shared<std::atomic<int>>(0);
        auto maker = [made](QByteArray b) {
            return SnapshotWriter::MakeFn([made, b] {
                ++*made;
                return b;
            });
        };
        w.post("a", maker("1"));
        rec->wait_entered(1);
        for (int i = 2; i <= 50; ++i) w.post("a", maker(QByteArray::number(i)));
        rec->release();
        QVERIFY(w.flush(30000));
        QCOMPARE(rec->got(), (QStringList{"a=1", "a=50"}));
        QCOMPARE(made->load(), 2);
    }

    // A reader that looks at any moment finds a whole JSON document.
    void readers_see_whole_files() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("live_data.json"));
        SnapshotWriter w;
        std::atomic<bool> done{false};
        std::thread poster([&] {
            for (int i = 0; i < 400; ++i) {
                LiveSnapshot s;
                s.timestamp = 1700000000.0 + i;
                for (int k = 0; k < (i % 7) * 15 + 1; ++k) s.probes.append({k + 1, 0.5 * k, 0});
                w.post(path, snapshot_json(s));
                if (i % 50 == 0) w.flush(30000);
            }
            w.flush(30000);
            done = true;
        });
        int reads = 0;
        while (!done || reads == 0) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {  // not written yet
                if (done) break;
                continue;
            }
            const QByteArray bytes = f.readAll();
            QJsonParseError err;
            QJsonDocument::fromJson(bytes, &err);
            if (err.error != QJsonParseError::NoError) {
                done = true;
                poster.join();
                QFAIL(bytes.constData());
            }
            ++reads;
        }
        poster.join();
        // On Windows the reader may have held the file at the last replace:
        // the writer tries again once it has let go.
        const auto last = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) && f.readAll().startsWith("{\"timestamp\": 1700000399.0");
        };
        QTRY_VERIFY_WITH_TIMEOUT(last(), 30000);
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
    }

    // The first failure of a file is told, then nothing until it is written
    // again, which is told too; each file on its own.
    void failures_told_once_per_run_data() {
        QTest::addColumn<QList<bool>>("results");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("all fine") << QList<bool>{true, true, true} << QStringList{};
        QTest::newRow("one run") << QList<bool>{false, false, false, false} << QStringList{"a:disk full"};
        QTest::newRow("fails, recovers, fails again")
            << QList<bool>{true, false, false, true, true, false}
            << QStringList{"a:disk full", "a:", "a:disk full"};
    }
    void failures_told_once_per_run() {
        QFETCH(QList<bool>, results);
        QFETCH(QStringList, told);
        auto rec = std::make_shared<Recorder>();
        rec->results = results;
        Heard heard;
        SnapshotWriter w(heard.fn(), rec->fn(), NEVER);
        for (int i = 0; i < results.size(); ++i) {
            w.post("a", QByteArray::number(i));
            QVERIFY(w.flush(30000));  // every one is written, none replaced
        }
        QCOMPARE(rec->got().size(), results.size());
        QCOMPARE(heard.list(), told);
    }

    // A real failure (the folder is gone) is told with the system's reason,
    // and the file is written once the folder is back.
    void missing_folder() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/live_data.json"));
        Heard heard;
        SnapshotWriter w(heard.fn(), {}, NEVER);
        for (int i = 0; i < 3; ++i) {
            w.post(path, "{}");
            QVERIFY(w.flush(30000));
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        w.post(path, "{\"x\": 1}");
        QVERIFY(w.flush(30000));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("{\"x\": 1}"));
        const QStringList told = heard.list();
        QCOMPARE(told.size(), 2);
        QVERIFY(told[0] != path + ":");
        QCOMPARE(told[1], path + ":");
    }

    // Failed contents are written again by themselves, told as recovered;
    // newer contents replace them instead; closing gives them a last try.
    void failed_contents_tried_again() {
        {
            auto rec = std::make_shared<Recorder>();
            rec->results = {false, false};
            Heard heard;
            SnapshotWriter w(heard.fn(), rec->fn(), 1);
            w.post("a", "1");
            QTRY_COMPARE_WITH_TIMEOUT(rec->got(), (QStringList{"a=1", "a=1", "a=1"}), 30000);
            QCOMPARE(heard.list(), (QStringList{"a:disk full", "a:"}));
        }
        {
            auto rec = std::make_shared<Recorder>();
            rec->results = {false, false};
            SnapshotWriter w({}, rec->fn(), NEVER);
            w.post("a", "1");
            QVERIFY(w.flush(30000));
            w.post("a", "2");  // fails too: its retry is the one closing tries
            QVERIFY(w.flush(30000));
            QVERIFY(w.close(30000));
            QCOMPARE(rec->got(), (QStringList{"a=1", "a=2", "a=2"}));
        }
    }

    // Closing writes what is still waiting before it returns; posts after
    // it are dropped.
    void close_waits_for_last_write() {
        auto rec = std::make_shared<Recorder>();
        rec->hold = true;
        SnapshotWriter w({}, rec->fn());
        w.post("a", "1");
        rec->wait_entered(1);
        w.post("a", "2");
        std::thread releaser([rec] { rec->release(); });
        QVERIFY(w.close(30000));
        releaser.join();
        QCOMPARE(rec->got(), (QStringList{"a=1", "a=2"}));
        w.post("a", "3");
        QCOMPARE(rec->got(), (QStringList{"a=1", "a=2"}));
    }

    // A disk that hangs does not hang the close: it gives up after its
    // time-out and the write finishes on its own.
    void close_gives_up_on_a_hung_disk() {
        auto rec = std::make_shared<Recorder>();
        rec->hold = true;
        auto w = std::make_unique<SnapshotWriter>(SnapshotWriter::StateFn(), rec->fn());
        w->post("a", "1");
        rec->wait_entered(1);
        QVERIFY(!w->close(50));
        w.reset();
        rec->release();
        QTRY_COMPARE_WITH_TIMEOUT(rec->got(), QStringList{"a=1"}, 30000);
    }
};

QTEST_GUILESS_MAIN(TestSnapshotWriter)
#include "test_snapshot_writer.moc"
