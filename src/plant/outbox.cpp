/*
 * Keeps the message queue and the batch sequence counter in one SQLite database. open creates the
 * tables, prepares four statements that are reused for every call, loads the meta values and the
 * row totals, and after an unclean stop on a new boot moves the counter past its durable
 * reservation. add_batch and add_alarm insert rows and keep count_ and bytes_ in step with them;
 * note_seq moves the counter and, whenever it passes the reservation, writes a new block and syncs
 * before it returns. next and remove_through walk and trim the queue by id, and enforce_limit
 * removes the oldest batches to keep it within a byte bound. begin and commit put work into one
 * transaction, and commit also stores next_seq when it has changed.
 */
#include "plant/outbox.h"

#include <QFile>
#include <QSysInfo>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace qwt {

namespace {

// This boot of the machine as a number (0 where the system does not say):
// after a crash of the program alone, what it committed is still on disk.
std::uint64_t boot_key() {
#ifdef Q_OS_WIN
    // Windows gives no boot id: the boot time, to ten seconds, stands in for
    // it. A clock set meanwhile only makes this look like a new boot, which
    // skips numbers and never reuses one.
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const std::uint64_t now_ms = ((std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10000;
    // Boot time in ten-second units, plus one so the key is never 0: a now_ms of 1,000,050,000
    // with 50,000 ms of uptime gives 1,000,000,000 / 10000 + 1 = 100,001.
    return (now_ms - GetTickCount64()) / 10000 + 1;
#else
    const QByteArray id = QSysInfo::bootUniqueId();
    QByteArray hex;
    for (char c : id)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex.append(c);
    bool ok = false;
    // Fifteen hex digits are 60 bits, so the value always fits in 64 bits; an id with no hex
    // digits fails to parse and gives 0.
    const std::uint64_t key = hex.left(15).toULongLong(&ok, 16);
    return ok ? key : 0;
#endif
}

}  // namespace

Outbox::~Outbox() {
    if (!db_) return;
    // A clean close hands back the numbers reserved but not used.
    if (reserved_ >= next_seq_) {
        reserved_ = next_seq_ - 1;
        set_meta("seq_reserved", reserved_);
    }
    // Forces next_seq into the meta table on this final commit.
    seq_dirty_ = true;
    commit(true);
    for (sqlite3_stmt* s : {ins_, sel_, del_, meta_}) sqlite3_finalize(s);
    sqlite3_close(db_);
}

bool Outbox::exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
    // sqlite3_exec may leave msg null, and then the connection's own error text is used instead.
    error_ = QString::fromUtf8(msg ? msg : sqlite3_errmsg(db_));
    sqlite3_free(msg);
    return false;
}

bool Outbox::prepare(sqlite3_stmt** st, const char* sql) {
    if (sqlite3_prepare_v2(db_, sql, -1, st, nullptr) == SQLITE_OK) return true;
    error_ = QString::fromUtf8(sqlite3_errmsg(db_));
    return false;
}

bool Outbox::open(const QString& path, QString* error) {
    const auto fail = [&] {
        if (error) *error = error_;
        if (db_) {
            for (sqlite3_stmt* s : {ins_, sel_, del_, meta_}) sqlite3_finalize(s);
            ins_ = sel_ = del_ = meta_ = nullptr;
            sqlite3_close(db_);
            db_ = nullptr;
        }
        return false;
    };
    // NOMUTEX opens the connection without SQLite's own locking, in keeping with the one-thread
    // rule of the class.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        error_ = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        return fail();
    }
    // Waits up to 2 s for a lock held by another connection before a statement reports that the
    // database is busy.
    sqlite3_busy_timeout(db_, 2000);
    // WAL with synchronous=NORMAL makes each commit cheap but not synced. AUTOINCREMENT never
    // reuses an id, even after deletes, so a larger id always means a newer row.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") ||
        !exec("CREATE TABLE IF NOT EXISTS queue(id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL,"
              " topic BLOB NOT NULL, payload BLOB NOT NULL)") ||
        !exec("CREATE TABLE IF NOT EXISTS meta(k TEXT PRIMARY KEY, v INTEGER NOT NULL)"))
        return fail();
    if (!prepare(&ins_, "INSERT INTO queue(kind, topic, payload) VALUES(?, ?, ?)") ||
        !prepare(&sel_, "SELECT id, kind, topic, payload FROM queue WHERE id > ? ORDER BY id LIMIT ?") ||
        !prepare(&del_, "DELETE FROM queue WHERE id <= ?") ||
        !prepare(&meta_, "INSERT OR REPLACE INTO meta(k, v) VALUES(?, ?)"))
        return fail();
    sqlite3_stmt* st = nullptr;
    std::uint64_t boot = 0;
    if (!prepare(&st, "SELECT k, v FROM meta")) return fail();
    // Keys that are not recognised are ignored, and a missing key leaves its field at the default.
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QByteArray k(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        const auto v = static_cast<std::uint64_t>(sqlite3_column_int64(st, 1));
        if (k == "next_seq") next_seq_ = v;
        if (k == "dropped") dropped_ = v;
        if (k == "seq_reserved") reserved_ = v;
        if (k == "boot") boot = v;
    }
    sqlite3_finalize(st);
    // coalesce makes the byte total 0 rather than NULL when the table is empty.
    if (!prepare(&st, "SELECT count(*), coalesce(sum(length(payload) + length(topic)), 0) FROM queue")) return fail();
    if (sqlite3_step(st) == SQLITE_ROW) {
        count_ = static_cast<std::uint64_t>(sqlite3_column_int64(st, 0));
        bytes_ = static_cast<std::uint64_t>(sqlite3_column_int64(st, 1));
    }
    sqlite3_finalize(st);
    if (next_seq_ == 0) next_seq_ = 1;
    // Not closed cleanly, and the machine restarted since (a power cut): what
    // was not synced is gone, and numbers up to the reservation may have
    // been sent. A crash of the program alone left its commits on disk.
    const std::uint64_t this_boot = boot_key();
    // If the program stopped uncleanly on another boot, for example with next_seq 100, reserved
    // 699 and different boot keys, then skipped_ = 600 and next_seq = 700. A key of 0 on either
    // side is treated as a new boot.
    if (reserved_ >= next_seq_ && (boot == 0 || this_boot == 0 || boot != this_boot)) {
        skipped_ = reserved_ + 1 - next_seq_;
        next_seq_ = reserved_ + 1;
        seq_dirty_ = true;
    }
    // Records the current boot so that the next open can compare against it.
    set_meta("boot", this_boot);
    return true;
}

void Outbox::begin() {
    if (!db_ || in_tx_) return;
    // in_tx_ is set only when BEGIN succeeded, so commit issues COMMIT only for a transaction that
    // really began.
    in_tx_ = exec("BEGIN");
}

void Outbox::commit(bool sync) {
    if (!db_) return;
    if (seq_dirty_) {
        // next_seq is written before the COMMIT, so it becomes durable together with the rows of
        // the same transaction.
        set_meta("next_seq", next_seq_);
        seq_dirty_ = false;
    }
    if (in_tx_) {
        in_tx_ = false;
        exec("COMMIT");
    }
    // With synchronous=NORMAL a WAL commit is not synced; a full checkpoint
    // syncs the WAL and the database file.
    if (sync) sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void Outbox::set_meta(const char* key, std::uint64_t v) {
    sqlite3_reset(meta_);
    // SQLITE_STATIC does not copy the key; the callers here pass string literals, which outlive
    // the step.
    sqlite3_bind_text(meta_, 1, key, -1, SQLITE_STATIC);
    sqlite3_bind_int64(meta_, 2, static_cast<sqlite3_int64>(v));
    if (sqlite3_step(meta_) != SQLITE_DONE) error_ = QString::fromUtf8(sqlite3_errmsg(db_));
}

void Outbox::add(int kind, const QByteArray& topic, const QByteArray& payload) {
    if (!db_) return;
    sqlite3_reset(ins_);
    sqlite3_bind_int(ins_, 1, kind);
    // SQLITE_STATIC binds the QByteArrays' memory without a copy, and they stay alive until
    // sqlite3_step finishes within this call.
    sqlite3_bind_blob(ins_, 2, topic.constData(), topic.size(), SQLITE_STATIC);
    sqlite3_bind_blob(ins_, 3, payload.constData(), payload.size(), SQLITE_STATIC);
    if (sqlite3_step(ins_) != SQLITE_DONE) {
        error_ = QString::fromUtf8(sqlite3_errmsg(db_));
        return;
    }
    // The counters change only after a successful insert.
    ++count_;
    bytes_ += std::uint64_t(topic.size() + payload.size());
}

void Outbox::add_batch(std::uint64_t seq, const QByteArray& topic, const QByteArray& payload) {
    add(BATCH, topic, payload);
    note_seq(seq);
}

void Outbox::add_alarm(const QByteArray& topic, const QByteArray& payload) { add(ALARM, topic, payload); }

void Outbox::note_seq(std::uint64_t seq) {
    // An older number never moves the counter back: with next_seq 50, seq 49 changes nothing and
    // seq 50 makes it 51.
    if (seq + 1 > next_seq_) {
        next_seq_ = seq + 1;
        seq_dirty_ = true;
    }
    if (next_seq_ - 1 > reserved_) {
        // Durable before any number of the new block leaves.
        reserved_ = next_seq_ - 1 + SEQ_BLOCK;
        set_meta("seq_reserved", reserved_);
        const bool was_in_tx = in_tx_;
        commit(true);
        // Reopens the transaction the caller had begun, so the caller's later commit still has one
        // to close.
        if (was_in_tx) begin();
    }
}

std::vector<Outbox::Row> Outbox::next(std::int64_t after, int max) {
    std::vector<Row> rows;
    if (!db_ || max <= 0) return rows;
    sqlite3_reset(sel_);
    sqlite3_bind_int64(sel_, 1, after);
    sqlite3_bind_int(sel_, 2, max);
    while (sqlite3_step(sel_) == SQLITE_ROW) {
        Row r;
        r.id = sqlite3_column_int64(sel_, 0);
        r.kind = sqlite3_column_int(sel_, 1);
        // The blob pointers become invalid at the next step or reset, so each value is copied into
        // its own QByteArray.
        r.topic = QByteArray(static_cast<const char*>(sqlite3_column_blob(sel_, 2)), sqlite3_column_bytes(sel_, 2));
        r.payload = QByteArray(static_cast<const char*>(sqlite3_column_blob(sel_, 3)), sqlite3_column_bytes(sel_, 3));
        rows.push_back(std::move(r));
    }
    // The reset ends the read, so the statement holds no snapshot of the database between calls.
    sqlite3_reset(sel_);
    return rows;
}

void Outbox::remove_through(std::int64_t id) {
    if (!db_) return;
    // The counters follow the rows that really go.
    sqlite3_stmt* st = nullptr;
    // Counts the rows before they are deleted, so the counters fall by what actually goes; the min
    // keeps them from wrapping below zero.
    if (prepare(&st, "SELECT count(*), coalesce(sum(length(payload) + length(topic)), 0) FROM queue WHERE id <= ?")) {
        sqlite3_bind_int64(st, 1, id);
        if (sqlite3_step(st) == SQLITE_ROW) {
            count_ -= std::min<std::uint64_t>(count_, sqlite3_column_int64(st, 0));
            bytes_ -= std::min<std::uint64_t>(bytes_, sqlite3_column_int64(st, 1));
        }
        sqlite3_finalize(st);
    }
    sqlite3_reset(del_);
    sqlite3_bind_int64(del_, 1, id);
    if (sqlite3_step(del_) != SQLITE_DONE) error_ = QString::fromUtf8(sqlite3_errmsg(db_));
}

std::uint64_t Outbox::enforce_limit(std::uint64_t limit) {
    if (!db_ || bytes_ <= limit) return 0;
    std::uint64_t gone = 0;
    sqlite3_stmt* sel = nullptr;
    sqlite3_stmt* del = nullptr;
    // Only kind 1 (BATCH) rows are candidates, oldest first, read 256 at a time.
    if (!prepare(&sel, "SELECT id, length(payload) + length(topic) FROM queue WHERE kind = 1 ORDER BY id LIMIT 256") ||
        !prepare(&del, "DELETE FROM queue WHERE id = ?")) {
        sqlite3_finalize(sel);
        return 0;
    }
    while (bytes_ > limit) {
        // Read first, then delete: rows are not removed under a running select.
        std::vector<std::pair<sqlite3_int64, std::uint64_t>> victims;
        sqlite3_reset(sel);
        while (sqlite3_step(sel) == SQLITE_ROW)
            victims.emplace_back(sqlite3_column_int64(sel, 0), static_cast<std::uint64_t>(sqlite3_column_int64(sel, 1)));
        sqlite3_reset(sel);
        if (victims.empty()) break;  // only alarm events left: they stay
        for (const auto& [id, len] : victims) {
            if (bytes_ <= limit) break;
            sqlite3_reset(del);
            sqlite3_bind_int64(del, 1, id);
            if (sqlite3_step(del) != SQLITE_DONE) break;
            bytes_ -= std::min(bytes_, len);
            --count_;
            ++gone;
        }
    }
    sqlite3_finalize(sel);
    sqlite3_finalize(del);
    // The lifetime total is stored only when something was removed.
    if (gone) {
        dropped_ += gone;
        set_meta("dropped", dropped_);
    }
    return gone;
}

}  // namespace qwt
