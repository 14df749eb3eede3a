// Acquisition side of the real-time tab.
#include "realtime/network_tab.h"

namespace qwt {

void NetworkTab::refresh_ports() {}
void NetworkTab::do_connect() {}
void NetworkTab::on_device_disconnected() {}
void NetworkTab::_start_idle_thread() {}
void NetworkTab::_stop_idle_thread() {}
void NetworkTab::sync_addr(int) {}
void NetworkTab::sync_baud(int) {}
void NetworkTab::start() {}
void NetworkTab::stop() {}
void NetworkTab::_save_settings() {}
void NetworkTab::_import_csv() {}
void NetworkTab::_export_csv() {}
void NetworkTab::_edit_unif_algos() {}
void NetworkTab::_reset_all_defaults() {}

}  // namespace qwt
