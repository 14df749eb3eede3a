#include "realtime/network_tab.h"

#include "shell/window_services.h"

#include <QSpinBox>

namespace qwt {

NetworkTab::NetworkTab(WindowServices* mainwin_, QWidget* parent)
    : QWidget(parent), mainwin(mainwin_) {
    sp_rows = new QSpinBox(this);
    sp_cols = new QSpinBox(this);
}

NetworkTab::~NetworkTab() = default;

void NetworkTab::update_value_font_size() {}
void NetworkTab::set_decimals(int) {}
void NetworkTab::retranslate() {}
void NetworkTab::_on_apply_grid() {}

}  // namespace qwt
