// The application's one style sheet, applied with the Fusion style.
#pragma once
#include <QString>

namespace qwt {

extern const QString STYLE;

// The style sheet names Consolas and Microsoft YaHei; where those are not
// installed, map them to fonts that are, so that Chinese text and digits
// still render with a fitting face.
void install_font_substitutions();

// Fusion, the style sheet and the font substitutions: before any window.
void apply_program_style();
// The program's font. The program sets it after the first-run dialog,
// which therefore shows in the system's font.
void set_program_font();
// Both at once, for tools and tests that measure or show widgets as the
// program does.
void apply_program_look();

}  // namespace qwt
