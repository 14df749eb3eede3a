/*
 * Small helpers for texts and geometry that the shell's window code calls. Each is a pure function
 * of its arguments, except next_instrument_key, which reads PROFILES(), and run_steps, which calls
 * the functions it is given.
 */
#include "core/shell_text.h"

#include "core/profile.h"
#include "core/units_format.h"

#include <QTime>
#include <algorithm>

namespace qwt {

QString menu_text(const QString& s) {
    // size() counts UTF-16 code units, so two Chinese characters qualify.
    if (s.size() == 2) return QString(s.at(0)) + QLatin1Char(' ') + s.at(1);
    return s;
}

QString log_line(const QTime& t, const QString& msg) {
    return QStringLiteral("[%1] %2").arg(t.toString(QStringLiteral("HH:mm:ss")), msg);
}

QStringList frame_trace_lines(const std::string& request, const std::string& response,
                              const std::string& err, std::optional<double> sent_s,
                              double now_s) {
    // Without a send time, the request line is stamped with the receipt time.
    const QString sent = fmt_time_ms(sent_s ? *sent_s : now_s);
    const QString recv = fmt_time_ms(now_s);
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
    // The area is widened to at least the toast plus 40 px, so a toast wider than the window sits
    // 20 px from the left instead of at a negative offset. Example: window 800x600 and toast
    // 200x50 give (300, 275).
    const int gw = std::max(win.width(), toast.width() + 40);
    const int gh = std::max(win.height(), toast.height() + 40);
    return QPoint((gw - toast.width()) / 2, (gh - toast.height()) / 2);
}

QRect initial_window_rect(const QSize& avail) {
    // Example: an area of 1920x1080 gives 1280x800 at (320, 140). A smaller area is filled
    // entirely, at (0, 0).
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
    // CR LF is first reduced to LF, so existing pairs do not become CR CR LF.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t.toUtf8();
}

QStringList run_steps(const std::vector<NamedStep>& steps) {
    QStringList failed;
    for (const auto& [name, fn] : steps) {
        try {
            // An empty function is skipped and not counted as failed. catch (...) also catches
            // exceptions that are not std::exception.
            if (fn) fn();
        } catch (...) {
            failed << name;
        }
    }
    return failed;
}

}  // namespace qwt
