/*
 * Merges several probe series into one CSV text with one row per distinct time stamp. The
 * constructor first brings each series into strictly ascending time order: records already in that
 * order are read in place, and anything else is copied, sorted and freed of repeats in a new log.
 * It then sets one cursor per series at that series' first stretch of records. write_lines
 * repeatedly takes the smallest time stamp among the cursor heads, and write_line emits that row
 * and consumes every head carrying that stamp. write_csv_export writes the header, then drives
 * write_lines in chunks into a QSaveFile, checking for cancellation between chunks.
 */
#include "records/csv_export.h"

#include "core/uniformity.h"
#include "records/csv_writer.h"

#include <QDateTime>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <limits>

namespace qwt {

namespace {

// Chunk size at which write_lines hands text back for writing; the buffer reserves 64 KiB more
// because the last line may overshoot.
constexpr std::size_t CHUNK_BYTES = 1 << 20;

// Time order, a repeated time stamp keeping the value recorded last.
void normalise(std::vector<std::pair<double, double>>& pts) {
    // The stable sort keeps equal stamps in recorded order, so the compaction below meets the
    // value recorded last last.
    const auto by_ts = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(pts.begin(), pts.end(), by_ts)) std::stable_sort(pts.begin(), pts.end(), by_ts);
    std::size_t w = 0;
    // w is the length of the kept prefix. For example, (1,a),(1,b),(2,c) becomes (1,b),(2,c).
    for (std::size_t r = 0; r < pts.size(); ++r) {
        if (w > 0 && pts[w - 1].first == pts[r].first)
            pts[w - 1].second = pts[r].second;
        else
            pts[w++] = pts[r];
    }
    pts.resize(w);
}

// Whole seconds and microseconds, rounded as the time stamp is shown.
std::pair<long long, long long> split_us(double ts) {
    // floor, not truncation, so a negative stamp still gets a non-negative fraction: -0.25 gives
    // -1 and 750000.
    double whole = std::floor(ts);
    long long us = std::llround((ts - whole) * 1e6);
    // Rounding can reach a whole second: 5.9999996 gives llround(999999.6) = 1000000, which is
    // carried to 6 and 0.
    if (us >= 1000000) {
        whole += 1;
        us -= 1000000;
    }
    return {static_cast<long long>(whole), us};
}

}  // namespace

void local_date_time(double ts, std::string& date, std::string& time) {
    const auto [sec, us] = split_us(ts);
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(sec);
    date = dt.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    time = dt.toString(QStringLiteral("HH:mm:ss")).toStdString();
    // Milliseconds are truncated, not rounded: 123999 µs is written as ".123".
    const long long ms = us / 1000;
    time += '.';
    time += char('0' + ms / 100);
    time += char('0' + ms / 10 % 10);
    time += char('0' + ms % 10);
}

CsvExporter::CsvExporter(std::vector<ExportSeries> series, CsvExportParams params) : p_(std::move(params)) {
    for (ExportSeries& s : series) {
        numbers_.push_back(s.number);
        // Only series given as records are checked. The test needs strict increase, so a repeated
        // stamp also sends the series down the copying path.
        bool ascending = s.points.empty();
        if (ascending) {
            const ProbeRecord* prev = nullptr;
            s.records.for_each_span([&](const ProbeRecord* r, std::size_t n) {
                // prev outlives each span, so the comparison also crosses span boundaries.
                for (std::size_t k = 0; k < n && ascending; prev = &r[k], ++k)
                    ascending = !prev || prev->ts < r[k].ts;
            });
        }
        if (ascending) {
            series_.push_back(std::move(s.records));
        } else {
            // Sorted and freed of repeats in a copy of our own.
            if (s.points.empty()) {
                s.points.reserve(s.records.size());
                for (const ProbeRecord& r : s.records) s.points.emplace_back(r.ts, r.value);
                // Resetting the view drops this series' hold on the cell's records once they are
                // copied.
                s.records = RecordView();
            }
            normalise(s.points);
            RecordLog log;
            // Rebuilt records carry alarm code 0; write_line judges alarms from p_.limits, not
            // from the records.
            for (const auto& pt : s.points) log.push_back(ProbeRecord{pt.first, pt.second, 0});
            // Swapping with an empty vector releases the pairs' memory, not just their size.
            std::vector<std::pair<double, double>>().swap(s.points);
            series_.push_back(log.snapshot());
        }
        // Counts records after repeats are removed, so progress reaches 1 exactly when every
        // record is written.
        total_ += series_.back().size();
    }
    cur_.resize(series_.size());
    for (std::size_t i = 0; i < series_.size(); ++i)
        if (!series_[i].empty()) {
            // An empty series keeps p == end == nullptr, so has_next is false for it from the
            // start.
            const std::size_t n = series_[i].span_at(0, cur_[i].p);
            cur_[i].end = cur_[i].p + n;
        }
    vals_.reserve(series_.size());
    // unif_ stays -1 when no key matches, an empty key included; if several keys match, the last
    // one wins.
    for (int i = 0; i < UNIF_ALGOS.size(); ++i)
        if (p_.unif_key == QLatin1String(UNIF_ALGOS[i].key)) unif_ = i;
}

// at counts the records consumed. Only when p reaches the end of its stretch and records remain is
// the next span fetched. An exhausted series keeps p == end.
void CsvExporter::advance(std::size_t i) {
    Cursor& c = cur_[i];
    ++c.at;
    if (++c.p != c.end || c.at >= series_[i].size()) return;
    const std::size_t n = series_[i].span_at(c.at, c.p);
    c.end = c.p + n;
}

void CsvExporter::write_header(std::string& out) const {
    // Both header lines have eight leading fields and then two per series, matching the value and
    // alarm pair of each data row.
    out.append(UTF8_BOM);
    CsvLineWriter w(out);
    for (const char* h : {"序号", "日期", "时间", "最大值", "最小值", "平均值", "均匀性", "告警数"})
        w.field(h);
    for (int number : numbers_) {
        w.field(std::to_string(number) + "号");
        w.empty();
    }
    w.end_line();
    for (int i = 0; i < 8; ++i) w.empty();
    const std::string unit = p_.unit_label.toStdString();
    for (std::size_t i = 0; i < series_.size(); ++i) {
        w.field(unit);
        w.field("告警");
    }
    w.end_line();
}

// An export with no records reports itself complete.
double CsvExporter::progress() const { return total_ ? double(done_) / double(total_) : 1.0; }

bool CsvExporter::write_lines(std::string& out, std::size_t min_bytes) {
    const std::size_t k = series_.size();
    // The last line written may carry out past min_bytes.
    while (out.size() < min_bytes) {
        // The next time stamp is the smallest at the heads of the series;
        // every line holds one field pair per series, so the linear scan
        // costs no more than writing the line.
        double ts = std::numeric_limits<double>::infinity();
        bool any = false;
        for (std::size_t i = 0; i < k; ++i) {
            if (has_next(i)) {
                ts = std::min(ts, cur_[i].p->ts);
                any = true;
            }
        }
        if (!any) return false;
        write_line(out, ts);
    }
    // Returns false also when this call happened to write the last record.
    return done_ < total_;
}

void CsvExporter::write_line(std::string& out, double ts) {
    const std::size_t k = series_.size();
    vals_.clear();
    double sum = 0.0, lo = 0.0, hi = 0.0;
    int alarms = 0;
    for (std::size_t i = 0; i < k; ++i) {
        if (has_next(i) && cur_[i].p->ts == ts) {
            const double v = cur_[i].p->value;
            // lo and hi are seeded from the first value at this stamp.
            if (vals_.empty()) lo = hi = v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
            vals_.push_back(v);
            // Adds 1 for each value that alert_status judges out of limits.
            alarms += alert_status(v, p_.limits) != ALERT_NONE;
        }
    }
    ++lines_;
    const auto [sec, us] = split_us(ts);
    // Date and time are formatted only when the second changes. The ".000" placeholder's last
    // three characters are overwritten with each line's milliseconds. The leading apostrophe is
    // one the importer strips.
    if (sec != cached_sec_) {
        cached_sec_ = sec;
        const QDateTime dt = QDateTime::fromSecsSinceEpoch(sec);
        date_ = "'" + dt.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
        time_ = "'" + dt.toString(QStringLiteral("HH:mm:ss")).toStdString() + ".000";
    }
    const long long ms = us / 1000;
    time_[time_.size() - 3] = char('0' + ms / 100);
    time_[time_.size() - 2] = char('0' + ms / 10 % 10);
    time_[time_.size() - 1] = char('0' + ms % 10);

    CsvLineWriter w(out);
    const int d = p_.decimals;
    w.integer(lines_);
    w.field_plain(date_);
    w.field_plain(time_);
    // ts came from some cursor head, so vals_ holds at least one value and the divisor is never 0.
    const double mean = sum / double(vals_.size());
    w.fixed(hi, d);
    w.fixed(lo, d);
    w.fixed(mean, d);
    std::optional<double> u;
    if (unif_ >= 0) u = uniformity_of(UNIF_ALGOS[unif_].key, vals_.data(), int(vals_.size()));
    // When no algorithm is chosen or uniformity_of gives no value, the cell is left empty.
    if (u) w.fixed(*u, d);
    else w.empty();
    w.integer(alarms);
    for (std::size_t i = 0; i < k; ++i) {
        if (has_next(i) && cur_[i].p->ts == ts) {
            // The value is read before advance, which moves p.
            const double v = cur_[i].p->value;
            advance(i);
            ++done_;
            w.fixed(v, d);
            const int code = alert_status(v, p_.limits);
            // Low writes 1 and high writes 2, the codes parse_csv_import reads back.
            if (code == ALERT_LOW) w.field_plain("1");
            else if (code == ALERT_HIGH) w.field_plain("2");
            else w.empty();
        } else {
            w.empty();
            w.empty();
        }
    }
    w.end_line();
}

CsvExportOutcome write_csv_export(const QString& path, CsvExporter& ex, JobControl* ctl) {
    CsvExportOutcome r;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        r.error = f.errorString();
        return r;
    }
    std::string buf;
    buf.reserve(CHUNK_BYTES + (1 << 16));
    ex.write_header(buf);
    bool more = true;
    while (more) {
        if (ctl && ctl->cancelled()) {
            // cancelWriting before commit discards the temporary file, so the target stays as it
            // was.
            f.cancelWriting();
            f.commit();
            r.cancelled = true;
            return r;
        }
        more = ex.write_lines(buf, CHUNK_BYTES);
        // A short write counts as a failure.
        if (f.write(buf.data(), qint64(buf.size())) != qint64(buf.size())) {
            r.error = f.errorString();
            f.cancelWriting();
            f.commit();
            return r;
        }
        buf.clear();
        if (ctl) ctl->set_progress(ex.progress());
    }
    // commit is the step that replaces the target; if it fails, the error is reported.
    if (!f.commit()) {
        r.error = f.errorString();
        return r;
    }
    r.ok = true;
    r.lines = ex.lines_written();
    return r;
}

}  // namespace qwt
