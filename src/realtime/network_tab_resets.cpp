// Tab-wide commands on all probes at once: forget all data, and put every
// parameter back to its first value.
#include "realtime/network_tab.h"

#include "core/console_link.h"
#include "core/network_settings.h"
#include "core/profile.h"
#include "core/window_services.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>

namespace qwt {

void NetworkTab::_clear_all() {
    for (ProbeCell* c : cells) c->clear_data();
    _horiz_clear();
    _clear_all_stats();
    if (mainwin) mainwin->log(QStringLiteral("[组网] 已清空所有探头数据与统计"));
}

void NetworkTab::_reset_all_defaults() {
    const Profile& p = ACTIVE();
    cb_baud->setCurrentText(QStringLiteral("57600"));
    _set_comm_addr(1);
    chk_auto->setChecked(false);
    cb_interval_unit->setText(QStringLiteral("ms"));
    _on_interval_unit_changed(QStringLiteral("ms"));
    sp_interval->setValue(100);
    sp_alert_low->setValue(p.alert_default.first);
    sp_alert_high->setValue(p.alert_default.second);
    // Colours and alarms judged by the old limits would otherwise stay up
    // until the next batch.
    _apply_alert_thresholds();
    _unif_algos = QStringList{QStringLiteral("cv")};
    _save_unif_algos();
    _refresh_uniformity();
    cb_indep->setChecked(true);
    cb_avg->setChecked(true);
    sp_time_axis->setValue(10);
    // The centre first: its handler sets the limit the offset must respect.
    sp_y_center->setValue(int(p.y_center_default));
    sp_y_offset->setValue(int(p.y_center_default));
    cb_sync_zoom->setChecked(true);
    sp_rows->setValue(1);
    sp_cols->setValue(1);
    _reset_probe_addrs();
    if (mainwin && mainwin->tab_command()) mainwin->tab_command()->reset_to_defaults();
    _save_settings();
    if (mainwin) mainwin->log(QStringLiteral("[组网] 已将所有参数恢复为缺省值"));
}

void NetworkTab::_reset_probe_addrs() {
    {
        QSettings s = network_scope(ACTIVE());
        for (int i = 0; i < MAX_PROBES; ++i) s.remove(QStringLiteral("probe_addr_%1").arg(i));
        s.sync();
    }
    for (ProbeCell* c : cells) {
        const int first = c->idx == 0 ? 1 : 0;
        c->addr = first;
        // Blocked: no address is logged or stored, and single mode is
        // derived once below rather than per cell.
        {
            const QSignalBlocker block(c->sp_addr);
            c->sp_addr->setValue(first);
        }
        if (first == 0) c->clear_data();
    }
    // A running acquisition reads the new addresses from its next cycle on.
    _on_cell_addr_changed();
    _horiz_clear();
    _apply_single_mode();
}

}  // namespace qwt
