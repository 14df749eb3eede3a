// Placeholders for acquisition-side operations that the tab's widgets are
// already wired to. Each body moves to the acquisition sources when that
// operation is written there; delete it here at the same time, and this
// file once it is empty.
#include "realtime/network_tab.h"

namespace qwt {

void NetworkTab::_load_settings() {}
void NetworkTab::_restore_port_settings() {}
void NetworkTab::toggle_connection() {}
void NetworkTab::_on_connect_result(bool, const QString&, int) {}
void NetworkTab::_on_baud_changed(int) {}
void NetworkTab::_apply_alert_thresholds(QDoubleSpinBox*) {}
void NetworkTab::_on_alert_check_toggled() {}
void NetworkTab::_toggle_sound(const QString&) {}
void NetworkTab::_set_spin_alert(QDoubleSpinBox*, bool) {}
void NetworkTab::_update_speaker_icons() {}
void NetworkTab::_on_beep_tick() {}
void NetworkTab::_on_auto_toggled(bool) {}
void NetworkTab::_on_interval_value_changed(double) {}
void NetworkTab::_on_interval_unit_changed(const QString&) {}
void NetworkTab::toggle() {}
void NetworkTab::_on_peak_toggled(bool) {}
void NetworkTab::_clear_all_stats() {}
bool NetworkTab::_is_acquiring() const { return poll_thread != nullptr; }

}  // namespace qwt
