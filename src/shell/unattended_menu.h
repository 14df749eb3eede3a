// The Settings menu's entries for unattended operation: automatic
// reconnection (a check item stored per instrument), continuous recording
// and the link health table. The tab is looked up when an entry is used:
// an instrument switch replaces it.
#pragma once
#include <functional>

class QMenu;

namespace qwt {

class NetworkTab;

void add_unattended_actions(QMenu* menu, std::function<NetworkTab*()> tab);

}  // namespace qwt
