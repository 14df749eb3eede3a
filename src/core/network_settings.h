// The real-time tab's stored settings: the two scopes and the tab's keys of
// the main scope with their per-instrument defaults.
#pragma once
#include <QSettings>
#include <QString>
#include <QStringList>

namespace qwt {

struct Profile;

// Main scope: organisation QWT, application the profile's namespace.
QSettings main_scope(const Profile& p);
// Network scope: organisation Qingwt, application namespace + "_Network".
QSettings network_scope(const Profile& p);

struct TabSettings {
    int grid_rows = 1;
    int grid_cols = 1;
    int interval_ms = 100;
    QString interval_unit = QStringLiteral("ms");
    bool chk_auto = false;
    bool cb_peak = false;
    double alert_low = 0.0;
    double alert_high = 0.0;
    QStringList unif_algos{QStringLiteral("cv")};
    bool alert_indep = true;
    bool alert_avg = true;
    bool sound_indep = true;
    bool sound_avg = true;
    int time_axis = 10;
    int y_center = 0;
    int y_offset = 0;
    bool sync_zoom = true;
    int view = 0;

    static TabSettings defaults(const Profile& p);
    // Stored values over the profile's defaults; unreadable values give the default.
    static TabSettings load(QSettings& s, const Profile& p);
    // Every key but network_unif_algos (stored when chosen), then flushed.
    void save(QSettings& s) const;
};

void save_unif_algos(QSettings& s, const QStringList& algos);

// Network-scope keys of the connection.
QString load_last_port(QSettings& s);
int load_last_baud(QSettings& s);  // 57600 when absent

}  // namespace qwt
