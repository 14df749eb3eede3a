#include "realtime/value_font.h"

#include <QFontMetrics>
#include <QHash>
#include <QPair>

#include <algorithm>

namespace qwt {

namespace {
// Sizes up to 130 px and a few texts (the widest reading for each number of
// decimals, the units): small, and cleared should texts ever pile up.
constexpr int MAX_KEPT = 8192;
}  // namespace

QFont bold_consolas(int px) {
    QFont f(QStringLiteral("Consolas"));
    f.setPixelSize(std::max(1, px));
    f.setBold(true);
    return f;
}

int value_text_width(int px, const QString& text) {
    static QHash<QPair<int, QString>, int> kept;
    const QPair<int, QString> key(px, text);
    const auto it = kept.constFind(key);
    if (it != kept.constEnd()) return *it;
    if (kept.size() >= MAX_KEPT) kept.clear();
    const int w = QFontMetrics(bold_consolas(px)).horizontalAdvance(text);
    kept.insert(key, w);
    return w;
}

int value_font_height(int px) {
    static QHash<int, int> kept;
    const auto it = kept.constFind(px);
    if (it != kept.constEnd()) return *it;
    const int h = QFontMetrics(bold_consolas(px)).height();
    kept.insert(px, h);
    return h;
}

}  // namespace qwt
