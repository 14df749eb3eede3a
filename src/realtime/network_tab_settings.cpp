// Acquisition side of the real-time tab: the stored settings and the live
// snapshot file.
#include "realtime/network_tab.h"

#include "core/batch_stats.h"
#include "core/network_settings.h"
#include "core/profile.h"
#include "core/uniformity.h"
#include "core/window_services.h"
#include "realtime/probe_cell.h"
#include "records/live_snapshot.h"
#include "records/snapshot_writer.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>

namespace qwt {

void NetworkTab::_load_settings() {
    QSettings s = main_scope(ACTIVE());
    const TabSettings t = TabSettings::load(s, ACTIVE());

    sp_rows->setValue(t.grid_rows);
    sp_cols->setValue(t.grid_cols);
    rows_n = sp_rows->value();
    cols_n = sp_cols->value();

    cb_interval_unit->setText(t.interval_unit);
    const IntervalSetup st = interval_setup(t.interval_unit);
    {
        // Set up the box for its unit before it takes the value; the value
        // handler runs once afterwards.
        const QSignalBlocker block(sp_interval);
        sp_interval->setDecimals(st.decimals);
        sp_interval->setRange(st.min, st.max);
        sp_interval->setSingleStep(st.step);
    }
    sp_interval->setValue(interval_shown(t.interval_ms, t.interval_unit));

    chk_auto->setChecked(t.chk_auto);
    cb_peak->setChecked(t.cb_peak);

    sp_alert_low->setValue(t.alert_low);
    sp_alert_high->setValue(t.alert_high);

    _unif_algos = t.unif_algos;

    cb_indep->setChecked(t.alert_indep);
    cb_avg->setChecked(t.alert_avg);
    _sound_indep = t.sound_indep;
    _sound_avg = t.sound_avg;
    _update_speaker_icons();

    sp_time_axis->setValue(t.time_axis);
    sp_y_center->setValue(t.y_center);
    sp_y_offset->setValue(t.y_offset);
    cb_sync_zoom->setChecked(t.sync_zoom);
    _startup_view = t.view;

    _enforce_peak_min_interval();
}

void NetworkTab::_save_settings() {
    TabSettings t = TabSettings::defaults(ACTIVE());
    t.grid_rows = sp_rows->value();
    t.grid_cols = sp_cols->value();
    t.interval_ms = _interval_ms_cached();
    t.interval_unit = cb_interval_unit->text();
    t.chk_auto = chk_auto->isChecked();
    t.cb_peak = cb_peak->isChecked();
    t.alert_low = sp_alert_low->value();
    t.alert_high = sp_alert_high->value();
    t.alert_indep = cb_indep->isChecked();
    t.alert_avg = cb_avg->isChecked();
    t.sound_indep = _sound_indep;
    t.sound_avg = _sound_avg;
    t.time_axis = sp_time_axis->value();
    t.y_center = sp_y_center->value();
    t.y_offset = sp_y_offset->value();
    t.sync_zoom = cb_sync_zoom->isChecked();
    t.view = cells.isEmpty() ? 0 : cells[0]->stack->currentIndex();
    try {
        QSettings s = main_scope(ACTIVE());
        t.save(s);
    } catch (...) {
    }
}

void NetworkTab::_write_live_snapshot(double ts, bool record) {
    LiveSnapshot s;
    s.timestamp = ts;
    if (record) {
        // The statistics as they stood before this batch is counted.
        if (_max) s.max = round_to(*_max, _decimals);
        if (_min) s.min = round_to(*_min, _decimals);
        if (count > 0) s.avg = round_to(_sum / count, _decimals);
        if (const auto u = chosen_uniformity(all_values, _unif_algos)) s.uniformity = round_to(*u, _decimals);
    }
    s.probes.reserve(cells.size());
    for (const ProbeCell* c : cells) {
        if (!c || c->addr <= 0) continue;
        s.probes.append({c->addr, c->last_value, c->last_alert});
        if (c->last_alert != 0) ++s.alarm_count;
    }
    if (record) _plant_batch(s);
    // Formatted on the writer thread, and only if no newer batch replaces it.
    _snapshots().post(LIVE_SNAPSHOT_PATH(), SnapshotWriter::MakeFn([s = std::move(s)] { return snapshot_json(s); }));
}

SnapshotWriter& NetworkTab::_snapshots() {
    if (!_snapshot_writer) {
        QPointer<NetworkTab> self(this);
        // The writer reports from its own thread; the tab hears it on its own.
        _snapshot_writer = std::make_shared<SnapshotWriter>([self](const QString& path, const QString& error) {
            QMetaObject::invokeMethod(
                qApp, [self, path, error] { if (self) self->_on_snapshot_state(path, error); },
                Qt::QueuedConnection);
        });
    }
    return *_snapshot_writer;
}

// Once when a file stops being written and once when it is written again;
// the batches in between keep trying.
void NetworkTab::_on_snapshot_state(const QString& path, const QString& error) {
    if (!mainwin) return;
    if (error.isEmpty())
        mainwin->log(QStringLiteral("[组网] 已恢复写入 %1").arg(QDir::toNativeSeparators(path)));
    else
        mainwin->log(QStringLiteral("[组网] 写入 %1 失败：%2").arg(QDir::toNativeSeparators(path), error));
}

}  // namespace qwt
