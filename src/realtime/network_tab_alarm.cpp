// Acquisition side of the real-time tab: over-limit alarms with their tone,
// and the uniformity figure with its algorithm dialog.
#include "realtime/network_tab.h"

#include "core/alarm.h"
#include "core/batch_stats.h"
#include "core/lang.h"
#include "core/network_settings.h"
#include "core/profile.h"
#include "core/uniformity.h"
#include "core/units_format.h"
#include "platform/platform.h"
#include "realtime/probe_cell.h"
#include "widgets/tab_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qwt {

namespace {
// Pitch in hertz and length in milliseconds of each alarm beep; they are handed to
// platform::play_tone.
constexpr int TONE_HZ = 880;
constexpr int TONE_MS = 180;
}  // namespace

// ---- judgement ----

int NetworkTab::_alert_status(double v) const {
    // The limits combine the operator's two spin boxes (low, high) with the active profile's
    // normal range; the code returned is whatever alert_status gives for v against them.
    const Profile& p = ACTIVE();
    return alert_status(v, AlertLimits{sp_alert_low->value(), sp_alert_high->value(), p.normal_min,
                                       p.normal_max});
}

// True only when a channel is both active (as last set by _update_alert) and has its speaker on;
// e.g. an active independent alarm with its speaker muted and an inactive average alarm gives
// false.
bool NetworkTab::_sound_wanted() const {
    return (_indep_active && _sound_indep) || (_avg_active && _sound_avg);
}

// apply_alert works on an AlertState filled from the tab's fields; in_alert, both active flags and
// the count are copied back, and the outcome says which spin boxes to mark, what to do with the
// beep timer, whether to beep now and whether the counter label changes.
void NetworkTab::_update_alert(int indep_type, int avg_type) {
    AlertState st;
    st.in_alert = _in_alert;
    st.sound_indep = _sound_indep;
    st.sound_avg = _sound_avg;
    st.alert_count = alert_count;
    const AlertOutcome o = apply_alert(st, indep_type, avg_type, _is_connected());
    _in_alert = st.in_alert;
    _indep_active = st.indep_active;
    _avg_active = st.avg_active;
    alert_count = st.alert_count;
    _set_spin_alert(sp_alert_high, o.mark_high);
    _set_spin_alert(sp_alert_low, o.mark_low);
    // Stop is applied before start, so an outcome asking for both leaves the timer running.
    if (o.stop_timer) _beep_timer->stop();
    if (o.start_timer) _beep_timer->start();
    if (o.tone_now) _play_alarm_tone();
    if (o.counted) lbl_alert_count->setText(QString::number(alert_count));
}

// A null box is ignored; both styles keep the same font size and weight, so marking a box changes
// only its colours.
void NetworkTab::_set_spin_alert(QDoubleSpinBox* box, bool active) {
    if (!box) return;
    restyle(box, active ? QStringLiteral("QDoubleSpinBox{font-size:16px;font-weight:bold;"
                                               "color:white;background:#ed4014;border:1px solid #ed4014;}")
                              : QStringLiteral("QDoubleSpinBox{font-size:16px;font-weight:bold;"
                                               "color:#333;background:white;border:1px solid #dcdfe6;}"));
}

// Re-judges every cell and the mean against the current thresholds; the average alarm never counts
// in single mode.
void NetworkTab::_apply_alert_thresholds(QDoubleSpinBox*) {
    const bool indep_on = cb_indep->isChecked();
    const bool avg_on = cb_avg->isChecked() && !_single_mode;
    int highest = ALERT_NONE;
    for (ProbeCell* c : cells) {
        if (!c) continue;
        // Cells without an address, without a reading or marked stale are reset to no alarm and a
        // plain background, and add nothing to the highest code.
        if (c->addr == 0 || !c->last_value || c->stale) {
            c->last_alert = ALERT_NONE;
            c->_apply_bg_style(false);
            continue;
        }
        // With the independent alarm unchecked every cell still gets ALERT_NONE and a plain
        // background.
        const int code = indep_on ? _alert_status(*c->last_value) : ALERT_NONE;
        c->last_alert = code;
        c->_apply_bg_style(code != ALERT_NONE);
        // The largest code over all judged cells is what goes on as the independent alarm type.
        highest = std::max(highest, code);
    }
    // The mean is judged only when readings exist and the tab is not stale; otherwise the average
    // style is left as it was, e.g. the grey of the stale look.
    const bool have = !all_values.isEmpty() && !_stale;
    const int avg_code = (have && avg_on) ? _alert_status(mean_of(all_values)) : ALERT_NONE;
    _update_alert(highest, avg_code);
    if (have)
        _set_avg_style(avg_code != ALERT_NONE ? QStringLiteral("#ed4014") : QStringLiteral("#2d8cf0"));
}

// The icons are updated first because they depend on the checkbox that just changed.
void NetworkTab::_on_alert_check_toggled() {
    _update_speaker_icons();
    _apply_alert_thresholds();
}

// ---- sound ----

void NetworkTab::_toggle_sound(const QString& channel) {
    // A toggle is ignored while that channel's checkbox is unchecked; an unknown channel name
    // changes nothing and leaves the icons alone.
    if (channel == QLatin1String("indep")) {
        if (!cb_indep->isChecked()) return;
        _sound_indep = !_sound_indep;
    } else if (channel == QLatin1String("avg")) {
        if (!cb_avg->isChecked()) return;
        _sound_avg = !_sound_avg;
    } else {
        return;
    }
    _update_speaker_icons();
}

// Unchecking a channel shows the muted icon without clearing its sound flag, so checking it again
// restores the previous choice.
void NetworkTab::_update_speaker_icons() {
    const QString on = QStringLiteral("🔊"), off = QStringLiteral("🔇");
    if (lbl_sound_indep) lbl_sound_indep->setText(cb_indep->isChecked() && _sound_indep ? on : off);
    if (lbl_sound_avg) lbl_sound_avg->setText(cb_avg->isChecked() && _sound_avg ? on : off);
}

// Beep timer tick: a tone sounds only while connected, in alert and with a channel that wants
// sound.
void NetworkTab::_on_beep_tick() {
    if (_is_connected() && _in_alert && _sound_wanted()) _play_alarm_tone();
}

// An injected tone player takes the place of the platform tone; if play_tone reports failure the
// application beep is used instead.
void NetworkTab::_play_alarm_tone() {
    if (_tone_player) {
        _tone_player();
        return;
    }
    if (!platform::play_tone(TONE_HZ, TONE_MS)) QApplication::beep();
}

// ---- uniformity ----

QVector<double> NetworkTab::_unif_data() const { return all_values; }

QMap<QString, double> NetworkTab::_calc_uniformity(const QVector<double>& data) const {
    return calc_uniformity(data);
}

// Shows "--" when chosen_uniformity yields no value for the current readings and algorithm list.
void NetworkTab::_refresh_uniformity() {
    const std::optional<double> v = chosen_uniformity(_unif_data(), _unif_algos);
    lbl_uniform->setText(v ? fmt_fixed(*v, _decimals) : QStringLiteral("--"));
}

// The choice is stored in the active profile's main settings scope.
void NetworkTab::_save_unif_algos() {
    QSettings s = main_scope(ACTIVE());
    save_unif_algos(s, _unif_algos);
}

// Modal dialog with one radio button per entry of UNIF_ALGOS; each button's object name carries
// the algorithm key read back after OK.
void NetworkTab::_edit_unif_algos() {
    QDialog dlg(this);
    dlg.setWindowTitle(qwt::tr(QStringLiteral("均匀性算法")));
    dlg.setWindowFlags(dlg.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* lay = new QVBoxLayout(&dlg);
    lay->addWidget(new QLabel(qwt::tr(QStringLiteral("均匀性算法：")), &dlg));
    // Only the first stored key is preselected; with an empty list no button starts checked.
    const QString current = _unif_algos.isEmpty() ? QString() : _unif_algos.first();
    QVector<QRadioButton*> radios;
    for (const UnifAlgo& a : UNIF_ALGOS) {
        auto* r = new QRadioButton(qwt::tr(QString::fromUtf8(a.name)) + qwt::tr(QStringLiteral("：")) +
                                       qwt::tr(QString::fromUtf8(a.desc)),
                                   &dlg);
        r->setObjectName(QString::fromLatin1(a.key));
        r->setChecked(current == QLatin1String(a.key));
        lay->addWidget(r);
        radios.append(r);
    }
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    lay->addWidget(box);
    // Cancel or closing the dialog leaves the choice unchanged.
    if (dlg.exec() != QDialog::Accepted) return;
    // After OK with no button checked nothing is saved or refreshed.
    for (QRadioButton* r : radios) {
        if (!r->isChecked()) continue;
        // The list is replaced by the single chosen key, then saved and shown at once.
        _unif_algos = QStringList{r->objectName()};
        _save_unif_algos();
        _refresh_uniformity();
        return;
    }
}

}  // namespace qwt
