#include "core/log_lines.h"

#include "core/shell_text.h"

#include <algorithm>
#include <climits>

namespace qwt {

namespace {

// Where a plain-text document starts a new block: LF, CR, CR LF, the
// paragraph separator and the two frame marks.
bool breaks_block(QChar c) {
    const ushort u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x2029 || u == 0xfdd0 || u == 0xfdd1;
}

}  // namespace

LogLines::LogLines(int cap) : _cap(cap > 0 ? cap : 1) {}

int LogLines::append(const QStringList& msgs, const QTime& now) {
    int pushed = 0;
    // Every message of one append has the same stamp: made once.
    const QString stamp = log_line(now, QString());
    for (const QString& msg : msgs) {
        const QString line = stamp + msg;
        int start = 0;
        const int n = line.size();
        for (int i = 0; i < n; ++i) {
            if (!breaks_block(line.at(i))) continue;
            _kept.push_back(line.mid(start, i - start));
            ++pushed;
            if (line.at(i) == QLatin1Char('\r') && i + 1 < n && line.at(i + 1) == QLatin1Char('\n')) ++i;
            start = i + 1;
        }
        _kept.push_back(start == 0 ? line : line.mid(start));
        ++pushed;
    }
    _trim(now);
    return pushed;
}

// Drops the oldest lines beyond the cap; the note on top says how many are
// gone, stamped with the time of the latest drop.
void LogLines::_trim(const QTime& now) {
    const qint64 excess = static_cast<qint64>(_kept.size()) - _cap;
    if (excess <= 0) return;
    _kept.erase(_kept.begin(), _kept.begin() + excess);
    _dropped += excess;
    _note = log_line(now, dropped_text(_dropped, _cap));
}

void LogLines::clear() {
    // Swapped out, not cleared: a deque keeps its blocks otherwise.
    std::deque<QString>().swap(_kept);
    _dropped = 0;
    _note.clear();
}

const QString& LogLines::row(int r) const {
    if (_dropped > 0) {
        if (r == 0) return _note;
        --r;
    }
    return _kept.at(static_cast<std::size_t>(r));
}

qint64 LogLines::id_of(int row) const {
    if (_dropped > 0) return row <= 0 ? _dropped - 1 : _dropped + row - 1;
    return row;
}

int LogLines::row_of(qint64 id) const {
    const int note = _dropped > 0 ? 1 : 0;
    if (id < _dropped) return 0;
    const qint64 r = id - _dropped + note;
    return static_cast<int>(std::min<qint64>(r, rows() - 1));
}

QString LogLines::text() const {
    QString out;
    qint64 size = 0;
    const int n = rows();
    for (int r = 0; r < n; ++r) size += row(r).size() + 1;
    out.reserve(static_cast<int>(std::min<qint64>(size, INT_MAX)));
    for (int r = 0; r < n; ++r) {
        if (r) out += QLatin1Char('\n');
        out += row(r);
    }
    // What a plain-text document's text turns into on the way out.
    for (QChar& c : out) {
        if (c.unicode() == 0x2028) c = QLatin1Char('\n');
        else if (c.unicode() == 0x00a0) c = QLatin1Char(' ');
    }
    return out;
}

QString LogLines::dropped_text(qint64 n, int cap) {
    return QStringLiteral("已丢弃较早的 %1 行日志（仅保留最近 %2 行）").arg(n).arg(cap);
}

}  // namespace qwt
