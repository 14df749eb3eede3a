#include "core/shell_text.h"

#include "core/profile.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace qwt {

QString menu_text(const QString& s) {
    if (s.size() == 2) return QString(s.at(0)) + QLatin1Char(' ') + s.at(1);
    return s;
}

QString log_line(const QTime& t, const QString& msg) {
    return QStringLiteral("[%1] %2").arg(t.toString(QStringLiteral("HH:mm:ss")), msg);
}

namespace {
constexpr int HMS_LEN = 8;  // "HH:mm:ss"
}

QString clock_ms(double epoch_s) {
    const auto us = static_cast<qint64>(std::llround(epoch_s * 1e6));
    // Floor division keeps times before the epoch cut the same way.
    qint64 ms = us / 1000;
    if (us % 1000 < 0) --ms;
    qint64 sec = ms / 1000;
    if (ms % 1000 < 0) --sec;
    // Local time goes through the time zone, which may read the zone file
    // on every call, and a traced batch stamps two hundred frames; a zone's
    // offset is whole seconds, so each second's text is made once.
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

QStringList frame_trace_lines(const std::string& request, const std::string& response,
                              const std::string& err, std::optional<double> sent_s,
                              double now_s) {
    const QString sent = clock_ms(sent_s ? *sent_s : now_s);
    const QString recv = clock_ms(now_s);
    QStringList out;
    if (!request.empty())
        out << QStringLiteral("[%1]发→ %2").arg(sent, QString::fromStdString(request));
    if (!response.empty())
        out << QStringLiteral("[%1]收← %2").arg(recv, QString::fromStdString(response));
    if (!err.empty())
        out << QStringLiteral("[%1]!! %2").arg(recv, QString::fromStdString(err));
    return out;
}

QPoint toast_pos(const QSize& win, const QSize& toast) {
    const int gw = std::max(win.width(), toast.width() + 40);
    const int gh = std::max(win.height(), toast.height() + 40);
    return QPoint((gw - toast.width()) / 2, (gh - toast.height()) / 2);
}

QRect initial_window_rect(const QSize& avail) {
    const int w = std::min(1280, avail.width());
    const int h = std::min(800, avail.height());
    return QRect((avail.width() - w) / 2, (avail.height() - h) / 2, w, h);
}

QString next_instrument_key(const QString& current) {
    const auto& all = PROFILES();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].first == current) return all[(i + 1) % all.size()].first;
    return all.front().first;
}

QByteArray log_export_bytes(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t.toUtf8();
}

QStringList run_steps(const std::vector<NamedStep>& steps) {
    QStringList failed;
    for (const auto& [name, fn] : steps) {
        try {
            if (fn) fn();
        } catch (...) {
            failed << name;
        }
    }
    return failed;
}

}  // namespace qwt
