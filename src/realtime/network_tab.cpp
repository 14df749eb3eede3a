#include "realtime/network_tab.h"

#include "shell/window_services.h"

#include <QSpinBox>
#include <QVBoxLayout>

namespace qwt {

NetworkTab::NetworkTab(WindowServices* mainwin, QWidget* parent)
    : QWidget(parent), mainwin_(mainwin) {
    sp_rows = new QSpinBox(this);
    sp_cols = new QSpinBox(this);
}

NetworkTab::~NetworkTab() = default;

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
void NetworkTab::update_value_font_size() {}
void NetworkTab::set_decimals(int) {}
void NetworkTab::retranslate() {}
void NetworkTab::_on_apply_grid() {}
void NetworkTab::_import_csv() {}
void NetworkTab::_export_csv() {}
void NetworkTab::_edit_unif_algos() {}
void NetworkTab::_reset_all_defaults() {}

}  // namespace qwt
