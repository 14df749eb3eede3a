// The bold font of the readings (the cells' big numbers and the average)
// and its measures by pixel size.
//
// Fitting a reading to its room tries every size from the largest down,
// and a hundred cells try the same sizes with the same texts whenever the
// grid or the window changes. Each size is a font of its own, looked up
// through fontconfig once the font cache has dropped it, and the cache
// drops the big ones soon: maximising the window with 100 cells took
// seconds of the window thread. The measures are kept instead.
#pragma once
#include <QFont>
#include <QString>

namespace qwt {

QFont bold_consolas(int px);

// Width of `text`, and the line height, in bold_consolas(px); window thread
// only.
int value_text_width(int px, const QString& text);
int value_font_height(int px);

}  // namespace qwt
