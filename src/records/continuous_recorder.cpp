/*
 * Writes queued measurement batches and alarm events to CSV on a writer thread. append calls only
 * push onto queue_ or alarm_queue_ under m_ and bump queued_seq_. run wakes at least every 200 ms,
 * moves both queues into local deques and does all formatting and I/O without the lock.
 * write_batches groups batches into the open file or opens one via open_for, and fail closes the
 * file and holds off writing until retry_at_. done_seq_ records how far each pass got, which drain
 * waits on.
 */
#include "records/continuous_recorder.h"

#include "core/uniformity.h"
#include "records/csv_writer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qwt {

namespace {

// Whole seconds and milliseconds (cut), as the export shows a time stamp.
std::pair<long long, long long> split_ms(double ts) {
    // Rounding to microseconds first lets a time a hair below a whole second carry. 5.9999996
    // gives 999999.6 µs, which rounds to 1000000 and becomes (6, 0). 12.3456 gives (12, 345), the
    // milliseconds cut, not rounded.
    double whole = std::floor(ts);
    long long us = std::llround((ts - whole) * 1e6);
    if (us >= 1000000) {
        whole += 1;
        us -= 1000000;
    }
    return {static_cast<long long>(whole), us / 1000};
}

long long local_day(double ts) {
    return QDateTime::fromSecsSinceEpoch(split_ms(ts).first).date().toJulianDay();
}

std::vector<int> numbers_of(const std::vector<RecordedProbe>& probes) {
    std::vector<int> n;
    n.reserve(probes.size());
    for (const RecordedProbe& p : probes) n.push_back(p.number);
    return n;
}

const char* const ALARMS_FILE = "alarms.csv";

}  // namespace

ContinuousRecorder::ContinuousRecorder(const QString& folder, StateFn on_state)
    : folder_(folder), on_state_(std::move(on_state)) {
    thread_ = std::thread([this] { run(); });
}

ContinuousRecorder::~ContinuousRecorder() {
    {
        std::lock_guard<std::mutex> g(m_);
        // The writer sees stop_ on its next wake; its last pass writes what is queued unless it is
        // still waiting to retry, then syncs and closes before join returns.
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void ContinuousRecorder::append(double ts, std::vector<RecordedProbe> probes, const RecorderFormat& fmt) {
    {
        std::lock_guard<std::mutex> g(m_);
        queue_.push_back(Batch{ts, std::move(probes), fmt});
        ++queued_seq_;
    }
    // The writer wakes on its own within its short wait; no need to signal
    // every batch at a 30 ms interval.
}

void ContinuousRecorder::append_alarm(const AlarmEvent& ev) {
    {
        std::lock_guard<std::mutex> g(m_);
        alarm_queue_.push_back(ev);
        ++queued_seq_;
    }
}

void ContinuousRecorder::drain() {
    std::unique_lock<std::mutex> lk(m_);
    // Only work queued up to now counts, and the notify wakes the writer without its 200 ms wait.
    // done_seq_ reaches want after a pass that took everything up to want, whether it wrote,
    // failed or was still waiting.
    const std::uint64_t want = queued_seq_;
    cv_.notify_all();
    drained_cv_.wait(lk, [&] { return done_seq_ >= want || stop_; });
}

std::uint64_t ContinuousRecorder::bytes_written() const {
    std::lock_guard<std::mutex> g(m_);
    return bytes_;
}

QString ContinuousRecorder::current_file() const {
    std::lock_guard<std::mutex> g(m_);
    return current_;
}

bool ContinuousRecorder::failing() const {
    std::lock_guard<std::mutex> g(m_);
    return failing_;
}

void ContinuousRecorder::set_retry_after(std::chrono::milliseconds d) {
    std::lock_guard<std::mutex> g(m_);
    retry_after_ = d;
}

// The file is closed before taking m_, since close_file touches only writer-thread state.
// on_state_ hears only the first failure of a run of failures; each later one just pushes
// retry_at_ forward.
void ContinuousRecorder::fail(const QString& error) {
    close_file();
    bool first = false;
    {
        std::lock_guard<std::mutex> g(m_);
        first = !failing_;
        failing_ = true;
        retry_at_ = Clock::now() + retry_after_;
    }
    if (first && on_state_) on_state_(error);
}

void ContinuousRecorder::run() {
    std::deque<Batch> pending;
    std::deque<AlarmEvent> alarms;
    for (;;) {
        bool stopping = false;
        std::uint64_t seq = 0;
        {
            std::unique_lock<std::mutex> lk(m_);
            cv_.wait_for(lk, std::chrono::milliseconds(200));
            stopping = stop_;
            seq = queued_seq_;
            while (!queue_.empty()) {
                pending.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            while (!alarm_queue_.empty()) {
                alarms.push_back(std::move(alarm_queue_.front()));
                alarm_queue_.pop_front();
            }
        }
        const auto now = Clock::now();
        bool waiting;
        {
            std::lock_guard<std::mutex> g(m_);
            // During a failure pause nothing is written, and pending keeps growing up to
            // MAX_BACKLOG.
            waiting = failing_ && now < retry_at_;
        }
        if (!waiting) {
            const bool was_failing = failing();
            // Alarms are written only once every batch has been; a batch failure leaves both
            // deques for the next try.
            const bool ok = write_batches(pending) && write_alarms(alarms);
            // Data goes to disk at most once per SYNC_EVERY, and always on the last pass before
            // stopping.
            if (ok && file_ && dirty_ && (stopping || now - last_sync_ >= SYNC_EVERY)) {
                if (!sync_file(file_.get())) fail(file_ ? file_->errorString() : QString());
            }
            // Recovery is reported once, with empty text, after a pass that wrote everything while
            // failing_ had been set.
            if (ok && was_failing && !failing()) {
                if (on_state_) on_state_(QString());
            }
        }
        while (pending.size() > MAX_BACKLOG) pending.pop_front();
        while (alarms.size() > MAX_BACKLOG) alarms.pop_front();
        {
            std::lock_guard<std::mutex> g(m_);
            done_seq_ = seq;
        }
        drained_cv_.notify_all();
        if (stopping) break;
    }
    if (file_ && dirty_) sync_file(file_.get());
    close_file();
}

bool ContinuousRecorder::open_for(const Batch& b) {
    close_file();
    if (!QDir().mkpath(folder_)) {
        fail(QStringLiteral("cannot create folder %1").arg(folder_));
        return false;
    }
    const QDateTime start = QDateTime::fromSecsSinceEpoch(split_ms(b.ts).first);
    const QString stem = QDir(folder_).filePath(start.toString(QStringLiteral("yyyyMMdd_HHmmss")));
    QString path = stem + QStringLiteral(".csv");
    // Two files started in the same second get _2, _3 and so on; NewOnly still refuses a file that
    // appears meanwhile.
    for (int n = 2; QFileInfo::exists(path); ++n) path = stem + QStringLiteral("_%1.csv").arg(n);
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        fail(f->errorString() + QStringLiteral(": ") + path);
        return false;
    }
    file_ = std::move(f);
    numbers_ = numbers_of(b.probes);
    day_ = local_day(b.ts);
    row_ = 0;
    cached_sec_ = -1;
    {
        std::lock_guard<std::mutex> g(m_);
        current_ = path;
        // failing_ is cleared here, but the recovery call to on_state_ is left to run.
        failing_ = false;
    }
    // The export's two header lines.
    std::string h;
    h.append(UTF8_BOM);
    CsvLineWriter w(h);
    for (const char* t : {"序号", "日期", "时间", "最大值", "最小值", "平均值", "均匀性", "告警数"}) w.field(t);
    // Each probe takes two columns, value and alarm: the first line names the probe once, and the
    // second puts unit and alarm title under them after eight empty summary columns.
    for (int n : numbers_) {
        w.field(std::to_string(n) + "号");
        w.empty();
    }
    w.end_line();
    for (int i = 0; i < 8; ++i) w.empty();
    const std::string unit = b.fmt.unit_label.toStdString();
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
        w.field(unit);
        w.field("告警");
    }
    w.end_line();
    // The header goes in front of the lines buffered for this file, so it reaches the disk in the
    // same write.
    buf_.insert(0, h);
    return true;
}

void ContinuousRecorder::close_file() {
    if (!file_) return;
    file_->close();
    file_.reset();
    numbers_.clear();
    dirty_ = false;
}

bool ContinuousRecorder::sync_file(QFile* f) {
    if (!f->flush()) return false;
#ifdef Q_OS_WIN
    // The C runtime's descriptor leads to the system handle whose data and
    // metadata go to the disk.
    FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(f->handle())));
#else
    ::fsync(f->handle());
#endif
    last_sync_ = Clock::now();
    dirty_ = false;
    return true;
}

void ContinuousRecorder::format_line(const Batch& b, std::string& out) {
    vals_.clear();
    double sum = 0.0, lo = 0.0, hi = 0.0;
    int alarms = 0;
    for (const RecordedProbe& p : b.probes) {
        // Probes without a value are left out of max, min, average, uniformity and the alarm
        // count; the caller formats only batches with a value, so vals_ is not empty at the
        // average.
        if (!p.value) continue;
        const double v = *p.value;
        if (vals_.empty()) lo = hi = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        vals_.push_back(v);
        alarms += alert_status(v, b.fmt.limits) != ALERT_NONE;
    }
    const auto [sec, ms] = split_ms(b.ts);
    // The date and time texts are rebuilt only when the whole second changes; otherwise only the
    // last three characters are rewritten: ms 45 gives .045.
    if (sec != cached_sec_) {
        cached_sec_ = sec;
        const QDateTime dt = QDateTime::fromSecsSinceEpoch(sec);
        date_ = "'" + dt.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
        time_ = "'" + dt.toString(QStringLiteral("HH:mm:ss")).toStdString() + ".000";
    }
    time_[time_.size() - 3] = char('0' + ms / 100);
    time_[time_.size() - 2] = char('0' + ms / 10 % 10);
    time_[time_.size() - 1] = char('0' + ms % 10);
    const int d = b.fmt.decimals;
    CsvLineWriter w(out);
    w.integer(++row_);
    w.field_plain(date_);
    w.field_plain(time_);
    w.fixed(hi, d);
    w.fixed(lo, d);
    w.fixed(sum / double(vals_.size()), d);
    std::optional<double> u;
    if (!b.fmt.unif_key.isEmpty()) {
        const QByteArray key = b.fmt.unif_key.toLatin1();
        // The key goes as a Latin-1 C string; an empty key or a metric not given leaves the field
        // empty.
        u = uniformity_of(key.constData(), vals_.data(), int(vals_.size()));
    }
    if (u) w.fixed(*u, d);
    else w.empty();
    w.integer(alarms);
    for (const RecordedProbe& p : b.probes) {
        // A probe without a value still fills its two columns with empties so later probes stay
        // under their headers.
        if (!p.value) {
            w.empty();
            w.empty();
            continue;
        }
        w.fixed(*p.value, d);
        const int code = alert_status(*p.value, b.fmt.limits);
        // ALERT_LOW is written as 1, ALERT_HIGH as 2, anything else as an empty field.
        if (code == ALERT_LOW) w.field_plain("1");
        else if (code == ALERT_HIGH) w.field_plain("2");
        else w.empty();
    }
    w.end_line();
}

bool ContinuousRecorder::write_batches(std::deque<Batch>& pending) {
    while (!pending.empty()) {
        buf_.clear();
        std::size_t taken = 0;
        // Lines for the open file, up to the first batch that needs a new one.
        for (const Batch& b : pending) {
            const bool any = std::any_of(b.probes.begin(), b.probes.end(),
                                         [](const RecordedProbe& p) { return bool(p.value); });
            // A batch fits only with the same probe numbers, in the same order, and the same local
            // day as the open file.
            const bool fits = file_ && numbers_of(b.probes) == numbers_ && local_day(b.ts) == day_;
            if (!fits) {
                // A batch that does not fit ends this group, or, if it comes first, opens its own
                // file: three batches with the day changing at the third are written in two
                // passes.
                if (taken > 0) break;
                if (!open_for(b)) return false;
            }
            if (any) format_line(b, buf_);  // a batch without values has no line
            // Counted as taken either way, so it leaves pending after the write.
            ++taken;
            if (buf_.size() > (1 << 20)) break;
        }
        if (!buf_.empty()) {
            const qint64 n = file_->write(buf_.data(), qint64(buf_.size()));
            // A short write or failed flush keeps every batch of the group in pending for the
            // retry.
            if (n != qint64(buf_.size()) || !file_->flush()) {
                fail(file_->errorString());
                return false;
            }
            dirty_ = true;
            std::lock_guard<std::mutex> g(m_);
            bytes_ += std::uint64_t(n);
        }
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(taken));
    }
    return true;
}

bool ContinuousRecorder::write_alarms(std::deque<AlarmEvent>& pending) {
    if (pending.empty()) return true;
    if (!QDir().mkpath(folder_)) {
        fail(QStringLiteral("cannot create folder %1").arg(folder_));
        return false;
    }
    QFile f(QDir(folder_).filePath(QLatin1String(ALARMS_FILE)));
    const bool fresh = !f.exists() || f.size() == 0;
    // The alarms file is opened, appended to and synced on every pass that has events; a missing
    // or empty file first gets the BOM and header.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        fail(f.errorString() + QStringLiteral(": ") + f.fileName());
        return false;
    }
    std::string out;
    if (fresh) {
        out.append(UTF8_BOM);
        CsvLineWriter w(out);
        for (const char* t : {"日期", "时间", "探头", "数值", "限值", "类型"}) w.field(t);
        w.end_line();
    }
    for (const AlarmEvent& e : pending) {
        std::string date, time;
        const auto [sec, ms] = split_ms(e.ts);
        const QDateTime dt = QDateTime::fromSecsSinceEpoch(sec);
        CsvLineWriter w(out);
        w.field_plain("'" + dt.toString(QStringLiteral("yyyy-MM-dd")).toStdString());
        w.field_plain("'" + dt.toString(QStringLiteral("HH:mm:ss")).toStdString() + "." +
                      std::to_string(1000 + ms).substr(1));
        w.field(e.probe.toStdString());
        w.fixed(e.value, 6);
        w.fixed(e.limit, 6);
        w.field(e.kind.toStdString());
        w.end_line();
    }
    if (f.write(out.data(), qint64(out.size())) != qint64(out.size()) || !sync_file(&f)) {
        fail(f.errorString());
        return false;
    }
    {
        std::lock_guard<std::mutex> g(m_);
        bytes_ += out.size();
        failing_ = false;
    }
    pending.clear();
    return true;
}

// ---- alarm events ----

int& AlarmEventTracker::state_of(const QString& probe) {
    // Linear search by label; a label seen first starts at ALERT_NONE, so a probe already in alarm
    // on its first batch yields a crossing event.
    for (auto& [p, s] : state_)
        if (p == probe) return s;
    state_.emplace_back(probe, ALERT_NONE);
    return state_.back().second;
}

std::vector<AlarmEvent> AlarmEventTracker::update(double ts,
                                                  const std::vector<std::tuple<QString, double, int>>& codes,
                                                  std::optional<std::pair<double, int>> avg,
                                                  const AlertLimits& lim) {
    std::vector<AlarmEvent> out;
    auto step = [&](const QString& probe, double v, int code) {
        int& st = state_of(probe);
        if (code == st) return;
        const int crossed = code != ALERT_NONE ? code : st;
        // crossed is the side entered, or the side left when code returns to normal, so a return
        // event carries the limit it came back from.
        const double limit = crossed == ALERT_HIGH ? lim.high : lim.low;
        if (st != ALERT_NONE && code != ALERT_NONE)  // straight from one side to the other
            out.push_back(AlarmEvent{ts, probe, v, st == ALERT_HIGH ? lim.high : lim.low, QStringLiteral("恢复")});
        out.push_back(AlarmEvent{ts, probe, v, limit,
                                 code == ALERT_HIGH  ? QStringLiteral("超上限")
                                 : code == ALERT_LOW ? QStringLiteral("超下限")
                                                     : QStringLiteral("恢复")});
        st = code;
    };
    for (const auto& [probe, v, code] : codes) step(probe, v, code);
    if (avg) step(QStringLiteral("平均值"), avg->first, avg->second);
    return out;
}

}  // namespace qwt
