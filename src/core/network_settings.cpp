/*
 * Loads and stores the real-time tab's settings. load starts from the profile-dependent values of
 * defaults and replaces each field from its key within the bounds that field must keep. save
 * writes every field back except the algorithm list, which save_unif_algos stores when it is
 * chosen, and then flushes.
 */
#include "core/network_settings.h"

#include "core/batch_stats.h"
#include "core/profile.h"
#include "core/settings_guard.h"
#include "core/uniformity.h"

#include <algorithm>

namespace qwt {

namespace {
// Ranges of the boxes that show the values: anything else stored (a NaN, an
// infinity, a number no box can hold) is damage and gives the default.
constexpr int MAX_GRID_ROWS = 9;
constexpr int MAX_GRID_COLS = 15;
constexpr int MAX_INTERVAL_MS = 9999000;
constexpr int MAX_TIME_AXIS_S = 9999;
// Kept in ascending order with five entries, because load_last_baud takes its bounds from the
// first and the fifth.
const int BAUD_RATES[] = {4800, 9600, 19200, 57600, 115200};
constexpr int DEFAULT_BAUD = 57600;

// A string value, such as a hand-edited settings file gives, counts only as true, 1, false or 0
// after trimming and lowering, so " TRUE " gives true while "yes" gives def; QVariant::toBool
// would take any other non-empty string as true. Other types go to toBool, where a nonzero number
// is true.
bool read_flag(QSettings& s, const QString& key, bool def) {
    const QVariant v = s.value(key, def);
    if (v.type() == QVariant::String) {
        const QString t = v.toString().trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("1")) return true;
        if (t == QLatin1String("false") || t == QLatin1String("0")) return false;
        return def;
    }
    return v.toBool();
}
}  // namespace

// The organisation and application match the scope password.cpp opens, so the write-password
// records live beside these tab keys.
QSettings main_scope(const Profile& p) { return QSettings(QStringLiteral("QWT"), p.app_namespace); }

QSettings network_scope(const Profile& p) {
    return QSettings(QStringLiteral("Qingwt"), p.app_namespace + QStringLiteral("_Network"));
}

// Only the alert bounds and the y axis come from the profile; every other field keeps its in-class
// default.
TabSettings TabSettings::defaults(const Profile& p) {
    TabSettings t;
    t.alert_low = p.alert_default.first;
    t.alert_high = p.alert_default.second;
    t.y_center = static_cast<int>(p.y_center_default);
    t.y_offset = static_cast<int>(p.y_center_default);
    return t;
}

TabSettings TabSettings::load(QSettings& s, const Profile& p) {
    TabSettings t = defaults(p);
    // Held at 1 or more so the ranges of y_center and y_offset below are never empty: a profile
    // whose y range ends at 0.5 casts to 0 and gives y_top 1.
    const int y_top = std::max(1, static_cast<int>(p.y_range.second));
    t.grid_rows = stored_int(s, QStringLiteral("grid_rows"), t.grid_rows, 1, MAX_GRID_ROWS);
    t.grid_cols = stored_int(s, QStringLiteral("grid_cols"), t.grid_cols, 1, MAX_GRID_COLS);
    t.interval_ms = stored_int(s, QStringLiteral("network_interval_ms"), t.interval_ms,
                               MIN_INTERVAL_MS, MAX_INTERVAL_MS);
    const QString unit = s.value(QStringLiteral("network_interval_unit"), t.interval_unit).toString();
    // Anything but exactly "s", including "S" or an empty string, becomes "ms".
    t.interval_unit = unit == QLatin1String("s") ? QStringLiteral("s") : QStringLiteral("ms");
    t.chk_auto = read_flag(s, QStringLiteral("network_chk_auto"), t.chk_auto);
    t.cb_peak = read_flag(s, QStringLiteral("network_cb_peak"), t.cb_peak);
    t.alert_low = stored_real(s, QStringLiteral("network_alert_low"), t.alert_low, 0.0, p.alert_low_max);
    t.alert_high =
        stored_real(s, QStringLiteral("network_alert_high"), t.alert_high, 0.0, p.alert_high_max);
    t.unif_algos = parse_unif_algos(
        s.value(QStringLiteral("network_unif_algos"), QStringLiteral("cv")).toString());
    t.alert_indep = read_flag(s, QStringLiteral("network_alert_indep"), t.alert_indep);
    t.alert_avg = read_flag(s, QStringLiteral("network_alert_avg"), t.alert_avg);
    t.sound_indep = read_flag(s, QStringLiteral("network_alert_sound_indep"), t.sound_indep);
    t.sound_avg = read_flag(s, QStringLiteral("network_alert_sound_avg"), t.sound_avg);
    t.time_axis = stored_int(s, QStringLiteral("network_time_axis"), t.time_axis, 1, MAX_TIME_AXIS_S);
    t.y_center = stored_int(s, QStringLiteral("network_y_center"), t.y_center, 0, y_top);
    t.y_offset = stored_int(s, QStringLiteral("network_y_offset"), t.y_offset, 1, y_top);
    t.sync_zoom = read_flag(s, QStringLiteral("network_sync_zoom"), t.sync_zoom);
    // Views 0 to 2; a stored 3 falls outside the range and gives the default 0.
    t.view = stored_int(s, QStringLiteral("network_view"), t.view, 0, 2);
    return t;
}

void TabSettings::save(QSettings& s) const {
    s.setValue(QStringLiteral("grid_rows"), grid_rows);
    s.setValue(QStringLiteral("grid_cols"), grid_cols);
    s.setValue(QStringLiteral("network_interval_ms"), interval_ms);
    s.setValue(QStringLiteral("network_interval_unit"), interval_unit);
    s.setValue(QStringLiteral("network_chk_auto"), chk_auto);
    s.setValue(QStringLiteral("network_cb_peak"), cb_peak);
    s.setValue(QStringLiteral("network_alert_low"), alert_low);
    s.setValue(QStringLiteral("network_alert_high"), alert_high);
    s.setValue(QStringLiteral("network_alert_indep"), alert_indep);
    s.setValue(QStringLiteral("network_alert_avg"), alert_avg);
    s.setValue(QStringLiteral("network_alert_sound_indep"), sound_indep);
    s.setValue(QStringLiteral("network_alert_sound_avg"), sound_avg);
    s.setValue(QStringLiteral("network_time_axis"), time_axis);
    s.setValue(QStringLiteral("network_y_center"), y_center);
    s.setValue(QStringLiteral("network_y_offset"), y_offset);
    s.setValue(QStringLiteral("network_sync_zoom"), sync_zoom);
    s.setValue(QStringLiteral("network_view"), view);
    s.sync();
}

// The list is stored as the one value join_unif_algos makes, the form load reads back through
// parse_unif_algos.
void save_unif_algos(QSettings& s, const QStringList& algos) {
    s.setValue(QStringLiteral("network_unif_algos"), join_unif_algos(algos));
    s.sync();
}

QString load_last_port(QSettings& s) { return s.value(QStringLiteral("last_port")).toString(); }

int load_last_baud(QSettings& s) {
    // A value inside the range but not listed, such as 38400, still falls back to 57600 through
    // the find below.
    const int baud = stored_int(s, QStringLiteral("last_baud"), DEFAULT_BAUD, BAUD_RATES[0], BAUD_RATES[4]);
    return std::find(std::begin(BAUD_RATES), std::end(BAUD_RATES), baud) != std::end(BAUD_RATES)
               ? baud
               : DEFAULT_BAUD;
}

}  // namespace qwt
