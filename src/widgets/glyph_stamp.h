// Big text drawn from pictures of its glyphs.
//
// Qt keeps pictures of glyphs up to 64 px only; bigger text is filled as
// outlines on every paint. For the big reading, which changes with every
// batch, that cost as much as all the curves of a grid.
#pragma once
#include <QColor>
#include <QCache>
#include <QImage>
#include <QPoint>
#include <QRawFont>
#include <QString>
#include <vector>

class QFont;
class QPainter;
class QRect;

namespace qwt {

class GlyphStamp {
public:
    // Whether Qt would fill `font`'s glyphs as outlines (too big for its own
    // glyph pictures) on `painter`'s device.
    static bool worth(const QPainter& painter, const QFont& font);

    // Draws one line of plain `text` in `rect`, aligned by `align`, as
    // `painter.drawText(rect, align, text)` draws it with `font` and a pen
    // of `colour`: each glyph is filled once, at its place within a pixel,
    // and after that copied. Returns false, drawing nothing, where it
    // cannot give the same pixels (a painter that scales or rotates, text
    // with line breaks); the caller then draws the text itself.
    bool draw(QPainter& painter, const QRect& rect, int align, const QFont& font, const QColor& colour,
              const QString& text);

    // Pictures kept; past this many the least recently used go.
    static constexpr int MAX_GLYPHS = 256;
    int size() const { return glyphs_.size(); }

private:
    struct Key {
        quint64 font;  // the run's raw font, by its place in `fonts_`
        quint32 glyph;
        qint32 sub;  // place within the pixel, in 1/64 px, x and y
        QRgb colour;
        bool operator==(const Key& o) const {
            return font == o.font && glyph == o.glyph && sub == o.sub && colour == o.colour;
        }
    };
    friend uint qHash(const Key& k, uint seed) {
        return qHash(k.font, seed) ^ qHash(k.glyph, seed * 31u + 1u) ^ qHash(k.sub, seed * 17u + 3u) ^
               qHash(k.colour, seed * 7u + 5u);
    }
    struct Glyph {
        QImage image;   // premultiplied, the glyph in its colour
        QPoint offset;  // of the image from the glyph's whole-pixel origin
    };
    QCache<Key, Glyph> glyphs_{MAX_GLYPHS};
    std::vector<QRawFont> fonts_;
};

}  // namespace qwt
