// What the operator is told when a serial port refuses to open for lack of
// permission: which port, and how to get the right to open it.
#pragma once
#include <QString>

namespace qwt {

// The group that owns the device `port` (dialout on Debian and Ubuntu);
// "dialout" when it cannot be read or is root's.
QString port_group(const QString& port);

// Title and text of the message, in `lang` ("zh" or "en"; by default the
// program's current language), through the translation table.
QString port_permission_title(const QString& lang);
QString port_permission_text(const QString& port, const QString& lang);
QString port_permission_title();
QString port_permission_text(const QString& port);

}  // namespace qwt
