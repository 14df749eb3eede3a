#include "records/csv_import.h"

#include "core/lang.h"
#include "records/csv_reader.h"
#include "core/decimal_text.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <unordered_map>

namespace qwt {

namespace {

// Digits of [b, e) as a number of 1 to `max_len` digits.
bool digits(std::string_view s, std::size_t b, std::size_t e, std::size_t max_len, int& out) {
    // Empty, over-long or out-of-bounds spans fail. Only digits pass, so signs and spaces are
    // rejected, and six digits cannot overflow int.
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
    // At least one byte must precede the suffix; a bare "号" or any non-digit ends the header's
    // column scan.
    if (h.size() <= HAO.size() || h.substr(h.size() - HAO.size()) != HAO) return std::nullopt;
    h.remove_suffix(HAO.size());
    long long k = 0;
    for (char c : h) {
        if (c < '0' || c > '9') return std::nullopt;
        // Clamped at each step, so a long number cannot overflow: "99999999999号" reads as
        // 2147483647 and then falls among the skipped numbers.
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
    // The year must be exactly four digits (d1 == 4). Month and day take one or two digits, and
    // their ranges are checked below.
    if (d2 == std::string_view::npos || !digits(date, 0, d1, 4, y) || d1 != 4 ||
        !digits(date, d1 + 1, d2, 2, mo) || !digits(date, d2 + 1, date.size(), 2, d))
        return std::nullopt;
    const std::size_t t1 = time.find(':');
    const std::size_t t2 = t1 == std::string_view::npos ? t1 : time.find(':', t1 + 1);
    // A fraction is required: "12:00:00" without a dot fails.
    const std::size_t t3 = t2 == std::string_view::npos ? t2 : time.find('.', t2 + 1);
    if (t3 == std::string_view::npos || !digits(time, 0, t1, 2, h) || !digits(time, t1 + 1, t2, 2, mi) ||
        !digits(time, t2 + 1, t3, 2, s))
        return std::nullopt;
    int frac = 0;
    const std::size_t flen = time.size() - t3 - 1;
    if (!digits(time, t3 + 1, time.size(), 6, frac)) return std::nullopt;
    // Scales to microseconds: ".5" gives 5 × 10^5 = 500000, and six digits are kept as they are.
    for (std::size_t i = flen; i < 6; ++i) frac *= 10;  // microseconds
    // QDate::isValid rejects dates such as month 13 or 30 February.
    if (h > 23 || mi > 59 || s > 59 || !QDate::isValid(y, mo, d)) return std::nullopt;

    // Lines come in time order, so most share the second of the line before.
    const long long key = ((((static_cast<long long>(y) * 13 + mo) * 32 + d) * 24 + h) * 60 + mi) * 60 + s;
    if (key != key_) {
        const QDateTime dt(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
        // A local time that QDateTime reports as invalid drops the line.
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
    CsvReader rd(text, lim.max_line);
    // Builds a fresh result, so probes gathered so far are discarded on a read error.
    auto read_error = [&rd] {
        CsvImport e;
        e.status = CsvImport::Status::ReadError;
        e.error.kind = rd.error() == CsvReader::Error::LineTooLong ? CsvImportError::Kind::LineTooLong
                                                                    : CsvImportError::Kind::OpenQuote;
        e.error.at = qulonglong(rd.error_line());
        e.error.limit = qulonglong(rd.max_line());
        return e;
    };
    std::vector<std::string_view> f;

    // Probe columns: "{k}号" from the ninth field on, each followed by one
    // more field. Taken from header 1 at once: its fields live only until
    // the next line is read, and only the columns are kept, not the fields.
    struct Column {
        int slot;
        std::size_t field;
    };
    std::vector<Column> cols;
    std::unordered_map<int, int> slot_of;
    // Eight summary fields plus a pair per allowed column; fields past this are counted but not
    // kept.
    const std::size_t header_fields = 8 + 2 * std::size_t(std::max(0, lim.max_columns));
    const bool first = rd.next(f, header_fields);
    if (first) {
        // A column needs its alarm field too (i + 1 < size), and the first non-probe field ends
        // the scan.
        for (std::size_t i = 8; i + 1 < f.size(); i += 2) {
            const std::optional<int> k = probe_number(f[i]);
            if (!k) break;
            if (*k < 1 || *k > lim.max_probe) {
                r.skipped_numbers.append(*k);
                continue;
            }
            // A repeated probe number shares one slot, so both columns feed the same probe.
            auto it = slot_of.find(*k);
            if (it == slot_of.end()) {
                it = slot_of.emplace(*k, int(r.probes.size())).first;
                r.probes.push_back(ImportedProbe{*k, {}});
            }
            cols.push_back({it->second, i});
        }
    }
    // Header 2 is not read; then at least one more line.
    const bool second = first && rd.next(f, 0);
    const std::size_t third_at = rd.position();
    std::size_t line_fields = 0;  // fields a data line needs: up to the last alarm column
    for (const Column& c : cols) line_fields = std::max(line_fields, c.field + 2);
    // At least eight fields, so the date and time in fields 1 and 2 are always kept.
    line_fields = std::max<std::size_t>(line_fields, 8);
    const bool third = second && rd.next(f, line_fields);
    // A read failure is reported in preference to TooShort.
    if (rd.failed()) return read_error();
    if (!third) {
        CsvImport t;
        t.status = CsvImport::Status::TooShort;
        return t;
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
    // '\r' is counted only when the rest has no '\n'. The added 1 covers a last line without an
    // ending.
    std::size_t lines_left = std::size_t(std::count(rest, rest + rest_len, '\n'));
    if (lines_left == 0) lines_left = std::size_t(std::count(rest, rest + rest_len, '\r'));
    lines_left += 1;
    // Example: keep 500000, 1000 line ends, 1000000 bytes and 4 probes give min(500000, 1001,
    // 62516) = 1001. probes is non-empty here, since every column has a slot.
    const std::size_t room = std::min({lim.keep, lines_left, rd.size() / (4 * r.probes.size()) + 16});
    if (sink) sink->begin(int(r.probes.size()), room);
    else
        for (ImportedProbe& p : r.probes) p.readings.reserve(room);

    LocalStampReader stamps;
    std::vector<double> vals, last;
    vals.reserve(cols.size());
    int line = 0;
    // do-while because the first data line is already in f.
    do {
        // Cancellation and progress are checked once every 256 lines.
        if ((++line & 255) == 0 && ctl) {
            if (ctl->cancelled()) {
                r.status = CsvImport::Status::Cancelled;
                return r;
            }
            ctl->set_progress(double(rd.position()) / double(rd.size()));
        }
        // Lines with fewer than eight fields are skipped; an empty line has none.
        if (f.size() < 8) continue;
        const std::optional<double> ts = stamps.read(f[1], f[2]);
        // Lines without a readable stamp are neither counted nor read.
        if (!ts) continue;
        ++r.records;
        vals.clear();
        double sum = 0.0;
        for (const Column& c : cols) {
            double v;
            // A missing or unparsable value skips only that column.
            if (c.field >= f.size() || !parse_decimal(f[c.field], v)) continue;
            int code = 0;
            // The code stays 0 unless the field is exactly "1" or "2".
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
        // Only lines with values count toward the stats. After the swap, last holds this line's
        // values, and vals reuses the old buffer.
        if (!vals.empty()) {
            r.stats.add(sum / double(vals.size()));
            last.swap(vals);
        }
    } while (rd.next(f, line_fields));
    if (rd.failed()) return read_error();
    r.last_values = QVector<double>(last.begin(), last.end());
    // Up to 2 × keep - 1 readings may remain, so a final trim leaves the newest keep.
    for (ImportedProbe& p : r.probes)
        if (p.readings.size() > lim.keep)
            p.readings.erase(p.readings.begin(), p.readings.end() - std::ptrdiff_t(lim.keep));
    if (ctl) ctl->set_progress(1.0);
    return r;
}

CsvImport read_csv_import(const QString& path, const CsvImportLimits& lim, JobControl* ctl, ImportSink* sink) {
    CsvImport r;
    QFile f(path);
    // The lambda returns r by value, carrying the given error fields.
    auto fail = [&r](CsvImportError::Kind kind, qulonglong at = 0, const QString& detail = {}) {
        r.status = CsvImport::Status::ReadError;
        r.error.kind = kind;
        r.error.at = at;
        r.error.detail = detail;
        return r;
    };
    if (!f.open(QIODevice::ReadOnly)) return fail(CsvImportError::Kind::Open, 0, f.errorString());
    // Mapping spares a copy of a large file; pipes and the like are read.
    QByteArray data;
    std::string_view text;
    const qint64 size = f.size();
    // Only a non-empty file is mapped, and a failed map falls back to readAll. f stays open until
    // parsing returns, which the view into the mapping needs.
    if (uchar* m = size > 0 ? f.map(0, size) : nullptr) {
        text = std::string_view(reinterpret_cast<const char*>(m), std::size_t(size));
    } else {
        data = f.readAll();
        if (f.error() != QFileDevice::NoError) return fail(CsvImportError::Kind::Open, 0, f.errorString());
        text = std::string_view(data.constData(), std::size_t(data.size()));
    }
    // Spreadsheets save "Unicode text" as UTF-16 with a byte-order mark.
    if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF')))
        return fail(CsvImportError::Kind::Utf16);
    std::size_t bad = 0;
    // bad is a 0-based offset; import_error_text shows it plus 1.
    if (!valid_utf8(text, bad)) return fail(CsvImportError::Kind::NotUtf8, qulonglong(bad));
    return parse_csv_import(text, lim, ctl, sink);
}

QString import_error_text(const CsvImportError& e) {
    using K = CsvImportError::Kind;
    switch (e.kind) {
    case K::Open:
        return qwt::tr(QStringLiteral("无法打开文件：{reason}")).replace(QLatin1String("{reason}"), e.detail);
    case K::NotUtf8:
        // Counted from 1 for the reader.
        return qwt::tr(QStringLiteral("文件不是 UTF-8 文本（第 {byte} 个字节无法识别）"))
            .replace(QLatin1String("{byte}"), QString::number(e.at + 1));
    case K::Utf16:
        return qwt::tr(QStringLiteral("文件是 UTF-16 文本，请另存为 UTF-8 后再导入"));
    case K::OpenQuote:
        return qwt::tr(QStringLiteral("第 {line} 行开始的引号字段没有结束"))
            .replace(QLatin1String("{line}"), QString::number(e.at));
    case K::LineTooLong: {
        // Whole multiples of 1 MiB are shown in MB: 2097152 gives "2 MB", while 1500000 gives
        // "1500000 B".
        const QString size = e.limit >= (1u << 20) && e.limit % (1u << 20) == 0
                                 ? QStringLiteral("%1 MB").arg(e.limit >> 20)
                                 : QStringLiteral("%1 B").arg(e.limit);
        return qwt::tr(QStringLiteral("第 {line} 行过长（超过 {size}）"))
            .replace(QLatin1String("{line}"), QString::number(e.at))
            .replace(QLatin1String("{size}"), size);
    }
    case K::OutOfMemory:
        return qwt::tr(QStringLiteral("内存不足"));
    // None yields an empty string.
    case K::None:
        break;
    }
    return {};
}

std::vector<int> plan_import_addresses(const std::vector<int>& current, const std::vector<int>& numbers) {
    constexpr int FIRST = 1, LAST = 247;  // valid slave addresses
    // The address of the cell at position k (from 1), or 0 when there is no such cell.
    auto addr_of = [&current](int k) { return k >= 1 && std::size_t(k) <= current.size() ? current[std::size_t(k - 1)] : 0; };
    std::vector<bool> used(LAST + 1, false);
    for (int a : current)
        if (a >= FIRST && a <= LAST) used[std::size_t(a)] = true;
    std::vector<int> out(numbers.size(), 0);
    std::vector<std::size_t> later;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const int k = numbers[i];
        // The cell keeps its own address, so out stays 0.
        if (addr_of(k) > 0) continue;
        // First pass: k itself when free. The rest wait, so that these own numbers are claimed
        // before gaps are handed out.
        if (k >= FIRST && k <= LAST && !used[std::size_t(k)]) {
            out[i] = k;
            used[std::size_t(k)] = true;
        } else {
            later.push_back(i);
        }
    }
    // Second pass gives the lowest free addresses in order. used only grows, so next_free never
    // has to move back.
    int next_free = FIRST;
    for (std::size_t i : later) {
        while (next_free <= LAST && used[std::size_t(next_free)]) ++next_free;
        // Once all 247 are taken, the remaining entries stay 0.
        if (next_free > LAST) break;  // 247 devices on one line: nothing left to give
        out[i] = next_free;
        used[std::size_t(next_free)] = true;
    }
    return out;
}

}  // namespace qwt
