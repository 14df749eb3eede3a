// Names of the instrument as the real-time display shows them.
#pragma once
#include <QString>

namespace qwt {
// Instrument name in the current language.
QString _dev_name();
// Title of the current-value box: the name alone for one probe, else the
// average marker appended.
QString _cur_title(bool single);
// "{device name}({measured unit})".
QString _cur_unit_label();
}  // namespace qwt
