#include "command/command_tab.h"

namespace qwt {

CommandTab::CommandTab(WindowServices* mainwin_, QWidget* parent)
    : QWidget(parent), mainwin(mainwin_) {}

void CommandTab::read_all_parameters() {}
void CommandTab::save_all_inputs() {}
void CommandTab::retranslate() {}
void CommandTab::reset_to_defaults() {}

}  // namespace qwt
