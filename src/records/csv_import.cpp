#include "records/csv_import.h"

#include "records/csv_reader.h"
#include "records/decimal_text.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <unordered_map>

namespace qwt {

namespace {

// Digits of [b, e) as a number of 1 to `max_len` digits.
bool digits(std::string_view s, std::size_t b, std::size_t e, std::size_t max_len, int& out) {
    if (e <= b || e - b > max_len || e > s.size()) return false;
    int v = 0;
    for (std::size_t i = b; i < e; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

std::string_view strip_apostrophes(std::string_view s) {
    while (!s.empty() && s.front() == '\'') s.remove_prefix(1);
    return s;
}

// "{k}号" with k in decimal digits; k above INT_MAX reads as INT_MAX.
std::optional<int> probe_number(std::string_view h) {
    static constexpr std::string_view HAO{"号"};
    if (h.size() <= HAO.size() || h.substr(h.size() - HAO.size()) != HAO) return std::nullopt;
    h.remove_suffix(HAO.size());
    long long k = 0;
    for (char c : h) {
        if (c < '0' || c > '9') return std::nullopt;
        k = std::min<long long>(k * 10 + (c - '0'), 0x7fffffff);
    }
    return int(k);
}

}  // namespace

std::optional<double> LocalStampReader::read(std::string_view date, std::string_view time) {
    date = strip_apostrophes(date);
    time = strip_apostrophes(time);
    int y, mo, d, h, mi, s;
    // Date: four-digit year, month and day of one or two digits.
    const std::size_t d1 = date.find('-');
    const std::size_t d2 = d1 == std::string_view::npos ? d1 : date.find('-', d1 + 1);
    if (d2 == std::string_view::npos || !digits(date, 0, d1, 4, y) || d1 != 4 ||
        !digits(date, d1 + 1, d2, 2, mo) || !digits(date, d2 + 1, date.size(), 2, d))
        return std::nullopt;
    const std::size_t t1 = time.find(':');
    const std::size_t t2 = t1 == std::string_view::npos ? t1 : time.find(':', t1 + 1);
    const std::size_t t3 = t2 == std::string_view::npos ? t2 : time.find('.', t2 + 1);
    if (t3 == std::string_view::npos || !digits(time, 0, t1, 2, h) || !digits(time, t1 + 1, t2, 2, mi) ||
        !digits(time, t2 + 1, t3, 2, s))
        return std::nullopt;
    int frac = 0;
    const std::size_t flen = time.size() - t3 - 1;
    if (!digits(time, t3 + 1, time.size(), 6, frac)) return std::nullopt;
    for (std::size_t i = flen; i < 6; ++i) frac *= 10;  // microseconds
    if (h > 23 || mi > 59 || s > 59 || !QDate::isValid(y, mo, d)) return std::nullopt;

    // Lines come in time order, so most share the second of the line before.
    const long long key = ((((static_cast<long long>(y) * 13 + mo) * 32 + d) * 24 + h) * 60 + mi) * 60 + s;
    if (key != key_) {
        const QDateTime dt(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
        if (!dt.isValid()) return std::nullopt;
        secs_ = dt.toSecsSinceEpoch();
        key_ = key;
    }
    return double(secs_) + frac / 1e6;
}

CsvImport parse_csv_import(std::string_view text, const CsvImportLimits& lim, JobControl* ctl,
                           ImportSink* sink) {
    CsvImport r;
    if (ctl && ctl->cancelled()) {
        r.status = CsvImport::Status::Cancelled;
        return r;
    }
    CsvReader rd(text);
    std::vector<std::string_view> f;
    // The two header lines and at least one more.
    std::vector<std::string> header;
    int seen = 0;
    for (; seen < 2 && rd.next(f); ++seen)
        if (seen == 0) header.assign(f.begin(), f.end());
    const std::size_t third_at = rd.position();
    const bool third = seen == 2 && rd.next(f);
    if (rd.failed()) {
        r.status = CsvImport::Status::ReadError;
        r.error = QString::fromStdString(rd.error());
        return r;
    }
    if (!third) {
        r.status = CsvImport::Status::TooShort;
        return r;
    }

    // Probe columns: "{k}号" from the ninth field on, each followed by one more field.
    struct Column {
        int slot;
        std::size_t field;
    };
    std::vector<Column> cols;
    std::unordered_map<int, int> slot_of;
    for (std::size_t i = 8; i + 1 < header.size(); i += 2) {
        const std::optional<int> k = probe_number(header[i]);
        if (!k) break;
        if (*k < 1 || *k > lim.max_probe) {
            r.skipped_numbers.append(*k);
            continue;
        }
        auto it = slot_of.find(*k);
        if (it == slot_of.end()) {
            it = slot_of.emplace(*k, int(r.probes.size())).first;
            r.probes.push_back(ImportedProbe{*k, {}});
        }
        cols.push_back({it->second, i});
    }
    r.columns = int(cols.size());
    if (cols.empty()) {
        r.status = CsvImport::Status::NoProbeColumns;
        return r;
    }

    // Room for every line's readings: the line ends left bound the lines
    // (a quoted line break only makes it larger), and the file's size bounds
    // the readings (a reading takes 4 bytes at least).
    const char* rest = text.data() + third_at;
    const std::size_t rest_len = text.size() - third_at;
    std::size_t lines_left = std::size_t(std::count(rest, rest + rest_len, '\n'));
    if (lines_left == 0) lines_left = std::size_t(std::count(rest, rest + rest_len, '\r'));
    lines_left += 1;
    const std::size_t room = std::min({lim.keep, lines_left, rd.size() / (4 * r.probes.size()) + 16});
    if (sink) sink->begin(int(r.probes.size()), room);
    else
        for (ImportedProbe& p : r.probes) p.readings.reserve(room);

    LocalStampReader stamps;
    std::vector<double> vals, last;
    vals.reserve(cols.size());
    int line = 0;
    do {
        if ((++line & 255) == 0 && ctl) {
            if (ctl->cancelled()) {
                r.status = CsvImport::Status::Cancelled;
                return r;
            }
            ctl->set_progress(double(rd.position()) / double(rd.size()));
        }
        if (f.size() < 8) continue;
        const std::optional<double> ts = stamps.read(f[1], f[2]);
        if (!ts) continue;
        ++r.records;
        vals.clear();
        double sum = 0.0;
        for (const Column& c : cols) {
            double v;
            if (c.field >= f.size() || !parse_decimal(f[c.field], v)) continue;
            int code = 0;
            if (c.field + 1 < f.size()) {
                const std::string_view a = f[c.field + 1];
                if (a == "1") code = 1;
                else if (a == "2") code = 2;
            }
            if (sink) {
                sink->reading(c.slot, ProbeRecord{*ts, v, code});
            } else {
                auto& rs = r.probes[std::size_t(c.slot)].readings;
                rs.push_back(ProbeRecord{*ts, v, code});
                // Dropping the oldest in bulk keeps the cost per reading constant.
                if (rs.size() >= 2 * lim.keep) rs.erase(rs.begin(), rs.end() - std::ptrdiff_t(lim.keep));
            }
            vals.push_back(v);
            sum += v;
        }
        if (!vals.empty()) {
            r.stats.add(sum / double(vals.size()));
            last.swap(vals);
        }
    } while (rd.next(f));
    if (rd.failed()) {
        CsvImport e;
        e.status = CsvImport::Status::ReadError;
        e.error = QString::fromStdString(rd.error());
        return e;
    }
    r.last_values = QVector<double>(last.begin(), last.end());
    for (ImportedProbe& p : r.probes)
        if (p.readings.size() > lim.keep)
            p.readings.erase(p.readings.begin(), p.readings.end() - std::ptrdiff_t(lim.keep));
    if (ctl) ctl->set_progress(1.0);
    return r;
}

CsvImport read_csv_import(const QString& path, const CsvImportLimits& lim, JobControl* ctl, ImportSink* sink) {
    CsvImport r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        r.status = CsvImport::Status::ReadError;
        r.error = f.errorString();
        return r;
    }
    // Mapping spares a copy of a large file; pipes and the like are read.
    QByteArray data;
    std::string_view text;
    const qint64 size = f.size();
    if (uchar* m = size > 0 ? f.map(0, size) : nullptr) {
        text = std::string_view(reinterpret_cast<const char*>(m), std::size_t(size));
    } else {
        data = f.readAll();
        if (f.error() != QFileDevice::NoError) {
            r.status = CsvImport::Status::ReadError;
            r.error = f.errorString();
            return r;
        }
        text = std::string_view(data.constData(), std::size_t(data.size()));
    }
    std::size_t bad = 0;
    if (!valid_utf8(text, bad)) {
        r.status = CsvImport::Status::ReadError;
        r.error = QStringLiteral("not UTF-8 text (byte %1)").arg(qulonglong(bad));
        return r;
    }
    return parse_csv_import(text, lim, ctl, sink);
}

}  // namespace qwt
