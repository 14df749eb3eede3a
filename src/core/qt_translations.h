// Qt's own texts (standard dialog buttons, file dialogs, message boxes)
// in the program's language.
#pragma once
#include <QString>

namespace qwt {

// Loads Qt's Chinese catalogue for the current language and follows every
// later language change. Call once, after the application object exists.
// Returns false when the catalogue cannot be found; the program then shows
// Qt's texts in English.
bool install_qt_translations();

// Where Qt's catalogues are looked for.
QString qt_translations_dir();

}  // namespace qwt
