// The application's one style sheet, applied with the Fusion style.
#pragma once
#include <QString>

namespace qwt {

extern const QString STYLE;

// The style sheet names Consolas and Microsoft YaHei; where those are not
// installed, map them to fonts that are, so that Chinese text and digits
// still render with a fitting face.
void install_font_substitutions();

}  // namespace qwt
