/*
 * Reads and writes the real-time tab's settings through QSettings. main_scope and network_scope
 * open two separate stores keyed by the profile's app_namespace. TabSettings::load starts from
 * profile-derived defaults and replaces each field whose stored value parses, and save writes the
 * same keys back and syncs. The read helpers fall back to the given default when a value does not
 * parse, so a missing or malformed key keeps that field's default.
 */
#include "realtime/network_settings.h"

#include "app/profile.h"
#include "realtime/uniformity.h"

namespace qwt {

namespace {
// toInt with an ok flag: a stored "abc" gives ok false, so def is returned instead of 0.
int read_int(QSettings& s, const QString& key, int def) {
    bool ok = false;
    const int v = s.value(key, def).toInt(&ok);
    return ok ? v : def;
}

// Same fallback as read_int: unparsable text yields def, not 0.0.
double read_real(QSettings& s, const QString& key, double def) {
    bool ok = false;
    const double v = s.value(key, def).toDouble(&ok);
    return ok ? v : def;
}

// Flags stored as text are matched after trimming and lowercasing: " TRUE " gives true and "0"
// gives false, while any other text such as "yes" gives def. Values of other types go through
// QVariant::toBool.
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

QSettings main_scope(const Profile& p) { return QSettings(QStringLiteral("QWT"), p.app_namespace); }

QSettings network_scope(const Profile& p) {
    return QSettings(QStringLiteral("Qingwt"), p.app_namespace + QStringLiteral("_Network"));
}

TabSettings TabSettings::defaults(const Profile& p) {
    TabSettings t;
    t.alert_low = p.alert_default.first;
    t.alert_high = p.alert_default.second;
    // The Y center and Y offset both start at the profile's center default, truncated to an int,
    // for example 50.7 gives 50.
    t.y_center = static_cast<int>(p.y_center_default);
    t.y_offset = static_cast<int>(p.y_center_default);
    return t;
}

TabSettings TabSettings::load(QSettings& s, const Profile& p) {
    TabSettings t = defaults(p);
    t.grid_rows = read_int(s, QStringLiteral("grid_rows"), t.grid_rows);
    t.grid_cols = read_int(s, QStringLiteral("grid_cols"), t.grid_cols);
    t.interval_ms = read_int(s, QStringLiteral("network_interval_ms"), t.interval_ms);
    const QString unit = s.value(QStringLiteral("network_interval_unit"), t.interval_unit).toString();
    // Any stored unit other than exactly "s" becomes "ms", so an unknown value cannot reach the
    // interval controls.
    t.interval_unit = unit == QLatin1String("s") ? QStringLiteral("s") : QStringLiteral("ms");
    t.chk_auto = read_flag(s, QStringLiteral("network_chk_auto"), t.chk_auto);
    t.cb_peak = read_flag(s, QStringLiteral("network_cb_peak"), t.cb_peak);
    t.alert_low = read_real(s, QStringLiteral("network_alert_low"), t.alert_low);
    t.alert_high = read_real(s, QStringLiteral("network_alert_high"), t.alert_high);
    // The uniformity algorithms come from their own text key, with "cv" as the default, rather
    // than from the field's default; save does not write them, and save_unif_algos does.
    t.unif_algos = parse_unif_algos(
        s.value(QStringLiteral("network_unif_algos"), QStringLiteral("cv")).toString());
    t.alert_indep = read_flag(s, QStringLiteral("network_alert_indep"), t.alert_indep);
    t.alert_avg = read_flag(s, QStringLiteral("network_alert_avg"), t.alert_avg);
    t.sound_indep = read_flag(s, QStringLiteral("network_alert_sound_indep"), t.sound_indep);
    t.sound_avg = read_flag(s, QStringLiteral("network_alert_sound_avg"), t.sound_avg);
    t.time_axis = read_int(s, QStringLiteral("network_time_axis"), t.time_axis);
    t.y_center = read_int(s, QStringLiteral("network_y_center"), t.y_center);
    t.y_offset = read_int(s, QStringLiteral("network_y_offset"), t.y_offset);
    t.sync_zoom = read_flag(s, QStringLiteral("network_sync_zoom"), t.sync_zoom);
    t.view = read_int(s, QStringLiteral("network_view"), t.view);
    return t;
}

// Keys match those read by load; sync flushes at once rather than waiting for the QSettings object
// to be destroyed.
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

void save_unif_algos(QSettings& s, const QStringList& algos) {
    s.setValue(QStringLiteral("network_unif_algos"), join_unif_algos(algos));
    s.sync();
}

QString load_last_port(QSettings& s) { return s.value(QStringLiteral("last_port")).toString(); }

// A missing or unparsable stored baud rate gives 57600.
int load_last_baud(QSettings& s) { return read_int(s, QStringLiteral("last_baud"), 57600); }

}  // namespace qwt
