// Widget-free pieces of the shell: texts, time stamps and placement
// arithmetic that the main window, the log tab and the menus share.
#pragma once
#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qwt {

// A two-character menu entry gets one space between its characters
// ("导入" -> "导 入"); anything else is returned unchanged.
QString menu_text(const QString& s);

// "[HH:MM:SS] msg".
QString log_line(const QTime& t, const QString& msg);

// The log messages of one frame-trace call: request, response, error, each
// only when not empty. `now_s` stands for the time of receipt.
QStringList frame_trace_lines(const std::string& request, const std::string& response,
                              const std::string& err, std::optional<double> sent_s,
                              double now_s);

// Where a toast of size `toast` goes inside a window of size `win`.
QPoint toast_pos(const QSize& win, const QSize& toast);

// First placement of the main window on an available area of size `avail`.
QRect initial_window_rect(const QSize& avail);

// The key that follows `current` in the profile order, wrapping around; the
// first key when `current` is unknown.
QString next_instrument_key(const QString& current);

// The log view's text as written to an exported file: UTF-8 without a
// byte-order mark, lines ending in CR LF.
QByteArray log_export_bytes(const QString& text);

// Runs every step in order; a step that throws does not stop the next.
// Returns the names of the steps that failed.
using NamedStep = std::pair<QString, std::function<void()>>;
QStringList run_steps(const std::vector<NamedStep>& steps);

}  // namespace qwt
