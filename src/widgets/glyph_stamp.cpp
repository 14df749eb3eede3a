/*
 * Draws one line of text by stamping a cached picture of each glyph instead of letting the painter
 * rasterise it. worth() says whether the font is at or past the size where the painter's own glyph
 * pictures stop. draw() lays the text out once and places one picture per glyph at its whole-pixel
 * position. Pictures are cached by the font's place in fonts_, the glyph index, the position
 * within the pixel in 1/64 px, and the colour, so both members persist between calls. draw()
 * returns false and draws nothing for any case it does not reproduce, leaving the caller to draw
 * the text itself.
 */
#include "widgets/glyph_stamp.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace qwt {

namespace {
// Qt's own glyph pictures stop at this size (its QT_MAX_CACHED_GLYPH_SIZE).
constexpr int QT_GLYPH_PICTURES_UP_TO = 64;
// Caps the size of fonts_: once draw() finds this many fonts, it starts both fonts_ and glyphs_
// afresh.
constexpr int MAX_FONTS = 32;

// True only for whole numbers: a translation of 3.0 passes and 3.5 does not.
bool whole(qreal v) { return v == std::floor(v); }

// Positions as the text engine keeps them: 1/64 px, cut toward zero.
qint64 fixed(qreal v) { return qint64(v * 64.0); }
}  // namespace

bool GlyphStamp::worth(const QPainter& painter, const QFont& font) {
    const QPaintDevice* dev = painter.device();
    const qreal px = dev ? QFontInfo(QFont(font, dev)).pixelSize() : QFontInfo(font).pixelSize();
    const qreal scale = std::abs(painter.deviceTransform().determinant());
    // Compares areas: a 64 px font at scale 1 gives 4096, exactly the threshold, so it is worth
    // it; a 32 px font under a 2x scale (determinant 4) gives 1024 × 4 = 4096, also worth it.
    return px * px * scale >= qreal(QT_GLYPH_PICTURES_UP_TO * QT_GLYPH_PICTURES_UP_TO);
}

bool GlyphStamp::draw(QPainter& p, const QRect& rect, int align, const QFont& font, const QColor& colour,
                      const QString& text) {
    const QTransform dt = p.deviceTransform();
    // Only a whole-pixel translation keeps glyphs on the grid the cached pictures were made for;
    // any scale, rotation or fractional offset is refused.
    if (dt.type() > QTransform::TxTranslate || !whole(dt.dx()) || !whole(dt.dy())) return false;
    if (p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
    if ((align & Qt::AlignJustify) || (align & Qt::TextForceRightToLeft)) return false;
    if (font.underline() || font.overline() || font.strikeOut()) return false;
    // The pictures are filled smooth, in an opaque colour.
    if (!p.testRenderHint(QPainter::TextAntialiasing) || (font.styleStrategy() & QFont::NoAntialias) ||
        colour.alpha() != 255)
        return false;
    // Breaks and tabs would split or widen the single line the pictures are placed on, so such
    // text is refused.
    for (const QChar c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;

    // One line laid out as drawText lays it out.
    QTextLayout layout(text, font, p.device());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return true;  // no text: nothing to draw
    }
    // A width far beyond any text keeps everything on one line; if a second line still comes out,
    // the text broke anyway and is refused.
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    const bool one_line = !layout.createLine().isValid();
    layout.endLayout();
    if (!one_line) return false;

    const QRectF r(rect);
    const qreal height = line.ascent() + line.descent();
    const qreal advance = line.horizontalAdvance();
    qreal xoff = 0, yoff = 0;
    // Offsets the line box inside rect: a rect height of 20 and ascent plus descent of 14 give
    // yoff 3 under AlignVCenter, and no vertical flag keeps it at the top.
    if (align & Qt::AlignBottom)
        yoff = r.height() - height;
    else if (align & Qt::AlignVCenter)
        yoff = (r.height() - height) / 2;
    if (align & Qt::AlignRight)
        xoff = r.width() - advance;
    else if (align & Qt::AlignHCenter)
        xoff = (r.width() - advance) / 2;
    const qint64 ox = fixed(r.x() + xoff), oy = fixed(r.y() + yoff);

    struct Place {
        QImage image;  // shared with the cache, which may let it go meanwhile
        QPoint at;
    };
    QVector<Place> places;
    QRect used;
    const QRgb rgba = colour.rgba();
    // Fonts are known by their place in the list: a new list, new pictures.
    if (int(fonts_.size()) >= MAX_FONTS) {
        glyphs_.clear();
        fonts_.clear();
    }
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        // Raw fonts are equal when they share their font engine.
        quint64 font_id = 0;
        const auto f = std::find(fonts_.cbegin(), fonts_.cend(), raw);
        if (f != fonts_.cend()) {
            font_id = quint64(f - fonts_.cbegin());
        } else {
            font_id = quint64(fonts_.size());
            fonts_.push_back(raw);
        }
        const QVector<quint32> indexes = run.glyphIndexes();
        const QVector<QPointF> positions = run.positions();
        for (int i = 0; i < indexes.size(); ++i) {
            const qint64 gx = ox + fixed(positions[i].x()), gy = oy + fixed(positions[i].y());
            // The low six bits are the place within the pixel and the rest the whole pixel: gx 200
            // gives sx 8 and pixel 3.
            const int sx = int(gx & 63), sy = int(gy & 63);
            const QPoint base(int(gx >> 6), int(gy >> 6));
            // sx and sy share one int, sx in the high byte, so each of the 64 × 64 sub-pixel
            // places gets its own picture per glyph and colour.
            const Key key{font_id, indexes[i], (sx << 8) | sy, rgba};
            const Glyph* g = glyphs_.object(key);
            if (!g) {
                QPainterPath path = raw.pathForGlyph(indexes[i]);
                path.setFillRule(Qt::WindingFill);
                path.translate(sx / 64.0, sy / 64.0);
                auto* made = new Glyph;
                const QRect box = path.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
                made->offset = box.topLeft();
                // An empty outline keeps a null image but is still cached, so later lookups skip
                // building the path.
                if (!path.isEmpty() && !box.isEmpty()) {
                    made->image = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
                    made->image.fill(Qt::transparent);
                    QPainter ip(&made->image);
                    ip.setRenderHint(QPainter::Antialiasing);
                    ip.translate(-box.topLeft());
                    ip.fillPath(path, QBrush(colour));
                }
                g = made;
                glyphs_.insert(key, made);  // one picture of 256: never refused
            }
            if (g->image.isNull()) continue;  // a space
            const QPoint at = base + g->offset;
            places.append({g->image, at});
            used |= QRect(at, g->image.size());
        }
    }
    // drawText clips to its rectangle; most texts fit and need no clip.
    const bool clip = !rect.contains(used);
    if (clip) {
        p.save();
        p.setClipRect(rect, Qt::IntersectClip);
    }
    for (const Place& pl : places) p.drawImage(pl.at, pl.image);
    if (clip) p.restore();
    return true;
}

}  // namespace qwt
