// The on-disk queue of messages that have not reached the broker yet, and
// the batch sequence counter, in one SQLite database (WAL journal).
//
// Every queued message is committed as soon as it is made (a kill -9 loses
// nothing committed: the WAL is in the operating system's hands); the WAL
// is synced to the disk at least once a second, as the continuous recorder
// does, so a power cut loses at most the last second. Rows leave the queue
// only when the broker has acknowledged them.
//
// Not thread-safe: one thread uses it at a time.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qwt {

class Outbox {
public:
    enum Kind { BATCH = 1, ALARM = 2 };
    struct Row {
        std::int64_t id = 0;
        int kind = 0;
        QByteArray topic;
        QByteArray payload;
    };

    Outbox() = default;
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Opens or creates the database; false with the reason in `error`.
    bool open(const QString& path, QString* error);
    bool is_open() const { return db_ != nullptr; }

    // Numbers handed out ahead of the counter per durable write.
    static constexpr std::uint64_t SEQ_BLOCK = 600;
    // The sequence number the next batch gets (1 for a new database; after
    // an unclean stop, past every number that may have been used).
    std::uint64_t next_seq() const { return next_seq_; }
    // Numbers passed over at open after a power cut (0 otherwise).
    std::uint64_t skipped_at_open() const { return skipped_; }

    // One transaction around many adds and removes.
    void begin();
    // Commits; with `sync` the WAL is also forced to the disk.
    void commit(bool sync);

    // Queues a message; a batch takes `seq` and moves the counter past it.
    void add_batch(std::uint64_t seq, const QByteArray& topic, const QByteArray& payload);
    void add_alarm(const QByteArray& topic, const QByteArray& payload);
    // Only moves the counter (a batch that is not queued still uses its number).
    void note_seq(std::uint64_t seq);

    // Up to `max` rows with an id above `after`, oldest first.
    std::vector<Row> next(std::int64_t after, int max);
    // Removes every row up to and including `id`.
    void remove_through(std::int64_t id);

    // Keeps the queue's payload bytes within `limit` by removing the oldest
    // batches; returns how many went.
    std::uint64_t enforce_limit(std::uint64_t limit);

    std::uint64_t count() const { return count_; }
    std::uint64_t bytes() const { return bytes_; }
    // Batches removed by the bound over the queue's life.
    std::uint64_t dropped() const { return dropped_; }
    QString last_error() const { return error_; }

private:
    bool exec(const char* sql);
    bool prepare(sqlite3_stmt** st, const char* sql);
    void add(int kind, const QByteArray& topic, const QByteArray& payload);
    void set_meta(const char* key, std::uint64_t v);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* ins_ = nullptr;
    sqlite3_stmt* sel_ = nullptr;
    sqlite3_stmt* del_ = nullptr;
    sqlite3_stmt* meta_ = nullptr;
    std::uint64_t next_seq_ = 1;
    // Highest number that may have left: kept durable ahead of the counter,
    // so a restart after a power cut skips numbers rather than reuses them.
    std::uint64_t reserved_ = 0;
    std::uint64_t skipped_ = 0;
    std::uint64_t count_ = 0, bytes_ = 0, dropped_ = 0;
    bool in_tx_ = false;
    bool seq_dirty_ = false;
    QString error_;
};

}  // namespace qwt
