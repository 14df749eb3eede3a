#include "core/units_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

namespace qwt {

namespace {
QString fixed(double v, int d) {
    // printf rounds the exact binary value half to even, like the
    // instrument's own firmware tables.
    char buf[352];
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
    return QString::fromLatin1(buf);
}

int int_digits(double v) {
    const double a = std::floor(std::fabs(v));
    if (!std::isfinite(a) || a < 1.0) return 1;
    return fixed(a, 0).size();
}
}  // namespace

QString _fmt_compact(double v, int decimals, int max_digits) {
    if (!std::isfinite(v)) return fixed(v, 0);
    const int d = std::max(0, std::min(decimals, max_digits - int_digits(v)));
    return fixed(v, d);
}

QString _max_compact_text(int decimals, int max_digits) {
    if (decimals <= 0) return QString(max_digits, QLatin1Char('9'));
    const int before = std::max(1, max_digits - decimals);
    return QString(before, QLatin1Char('9')) + QLatin1Char('.') + QString(decimals, QLatin1Char('9'));
}

QString fmt_fixed(double v, int decimals) { return fixed(v, std::max(0, decimals)); }

QString avg_text(double v, const QString& unit, double factor, int decimals) {
    if (unit == QStringLiteral("%")) return QStringLiteral("%1").arg(_fmt_compact(v, decimals), 6);
    return _fmt_compact(v * factor, decimals);
}

int default_unit_idx(const QVariant& stored, const UnitList& units, const QString& unit) {
    bool ok = false;
    const int idx = stored.isValid() ? stored.toString().trimmed().toInt(&ok) : 0;
    if (ok && idx >= 0 && idx < units.size()) return idx;
    for (int i = 0; i < units.size(); ++i)
        if (units[i].first == unit) return i;
    return 0;
}

int auto_switch_unit(double raw, const UnitList& units, int idx) {
    if (units.size() <= 1) return idx;
    idx = std::max(0, std::min(idx, int(units.size()) - 1));
    while (idx < units.size() - 1 && raw * units[idx].second > 9999) ++idx;
    return idx;
}

int unit_font_px(int value_px, bool percent) {
    return std::max(9, value_px * (percent ? 44 : 35) / 110);
}

int cell_unit_font_px(int value_px) { return std::max(10, value_px * 40 / 100); }

int fit_font_px(int upper, int avail_w, int avail_h, int current,
                const std::function<int(int)>& width_at, const std::function<int(int)>& height_at) {
    if (avail_w <= 0 || avail_h <= 0) return current;
    for (int px = upper; px >= 9; --px)
        if (width_at(px) <= avail_w && height_at(px) <= avail_h) return px;
    return 10;
}

int clamp_decimals(int n) { return std::max(0, std::min(3, n)); }

}  // namespace qwt

#include <QDateTime>

namespace qwt {
namespace {
constexpr int HMS_LEN = 8;  // "HH:mm:ss"
}

QString fmt_time_ms(double ts) {
    const auto us = static_cast<qint64>(std::llround(ts * 1e6));
    // Floor division keeps times before the epoch cut the same way.
    qint64 ms = us / 1000;
    if (us % 1000 < 0) --ms;
    qint64 sec = ms / 1000;
    if (ms % 1000 < 0) --sec;
    // Local time goes through the time zone, which may read the zone file
    // on every call; a traced batch stamps two hundred frames, and tables
    // show a time on every row. A zone's offset is whole seconds, so each
    // second's text is made once.
    // The cache is plain storage: MinGW runs a thread_local's destructor
    // after it has freed the variable's memory, so a QString here corrupted
    // the heap whenever a stamping thread ended.
    thread_local qint64 last_sec = std::numeric_limits<qint64>::min();
    thread_local QChar last_text[HMS_LEN];
    static_assert(std::is_trivially_destructible<QChar>::value, "no destructor may run at thread end");
    const int milli = int(ms - sec * 1000);
    const QString tail = QLatin1Char('.') + QString::number(milli).rightJustified(3, QLatin1Char('0'));
    if (sec != last_sec) {
        const QString hms = QDateTime::fromMSecsSinceEpoch(sec * 1000).toString(QStringLiteral("HH:mm:ss"));
        if (hms.size() != HMS_LEN) return hms + tail;  // out of the calendar's range: not cached
        std::copy(hms.constBegin(), hms.constEnd(), last_text);
        last_sec = sec;
    }
    return QString(last_text, HMS_LEN) + tail;
}
}  // namespace qwt
