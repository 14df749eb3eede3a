/*
 * Builds the instrument's display names from the active profile on each call, using the English
 * name when the current language is "en".
 */
#include "core/display_names.h"

#include "core/lang.h"
#include "core/profile.h"

namespace qwt {
QString _dev_name() {
    return current_lang() == QStringLiteral("en") ? ACTIVE().device_name_en : ACTIVE().device_name;
}

QString _cur_title(bool single) {
    if (single) return _dev_name();
    if (current_lang() == QStringLiteral("en")) return _dev_name() + QStringLiteral(" (Avg)");
    return _dev_name() + QStringLiteral("(平均)");
}

QString _cur_unit_label() { return _dev_name() + QStringLiteral("(") + ACTIVE().unit + QStringLiteral(")"); }
}  // namespace qwt
