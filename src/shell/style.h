// The application's one style sheet, applied with the Fusion style.
#pragma once
#include <QString>

namespace qwt {

extern const QString STYLE;

// The style sheet names Consolas and Microsoft YaHei; where those are not
// installed, map them to fonts that are, so that Chinese text and digits
// still render with a fitting face.
void install_font_substitutions();

// The look of the running program at once: Fusion, the style sheet, the
// font substitutions and the program's font. For tools and tests that
// measure or show widgets as the program does; the program itself sets
// its font only after the first-run dialog.
void apply_program_look();

}  // namespace qwt
