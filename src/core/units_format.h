// Number formats and display units of the real-time tab, free of widgets.
#pragma once
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <utility>

namespace qwt {

using UnitList = QVector<std::pair<QString, double>>;

// Fixed point with as many decimals as fit into max_digits figures; the
// integer part always shows whole.
QString _fmt_compact(double v, int decimals, int max_digits = 5);
// The widest text _fmt_compact gives for these decimals (font fitting).
QString _max_compact_text(int decimals, int max_digits = 5);
// Plain fixed point with exactly `decimals` decimals (statistics, tables).
QString fmt_fixed(double v, int decimals);

// Text of the big value: right-aligned in six characters for "%", else
// converted by the display unit's factor.
QString avg_text(double v, const QString& unit, double factor, int decimals);

// Stored choice if valid, else the measured unit's place, else 0.
int default_unit_idx(const QVariant& stored, const UnitList& units, const QString& unit);
// Steps towards larger units while the value needs more than four digits.
int auto_switch_unit(double raw, const UnitList& units, int idx);

// Pixel size of the unit text beside (percent) or above the big value.
int unit_font_px(int value_px, bool percent);
// Pixel size of the "%" after a cell's value.
int cell_unit_font_px(int value_px);

// First size from `upper` down to 9 whose width and height fit; 10 when none
// does; `current` when there is no room at all.
int fit_font_px(int upper, int avail_w, int avail_h, int current,
                const std::function<int(int)>& width_at, const std::function<int(int)>& height_at);

// Display decimals are 0 to 3.
int clamp_decimals(int n);

}  // namespace qwt

namespace qwt {
// Local time of a time stamp as HH:MM:SS.mmm, milliseconds cut, not rounded
// (after rounding to whole microseconds, so that 0.120 stored as 0.11999...
// still reads 120).
QString fmt_time_ms(double ts);
}  // namespace qwt
