// Rows of plain text drawn as glyph runs, without laying each row out.
//
// A text layout shapes its whole line on every new row. For rows of times,
// hex bytes and a few Chinese marks, every character always becomes the
// same glyph of the same font, so each character's glyph, font and advance
// are looked up once (as the text engine picks them, fallback fonts
// included) and the rows are put together from that table. Characters that
// need real shaping (marks, joining or right-to-left scripts, surrogates,
// controls) are refused, and the caller lays such a row out itself.
#pragma once
#include <QFont>
#include <QPointF>
#include <QRawFont>
#include <QVector>

#include <array>
#include <unordered_map>
#include <vector>

class QPaintDevice;
class QPainter;

namespace qwt {

class GlyphRows {
public:
    // The font, and the device whose resolution its glyphs are for. Forgets
    // what was looked up and queued.
    void set_font(const QFont& font, QPaintDevice* device);

    // Queues `text` with the start of its baseline at `origin`, glyphs that
    // fall wholly outside [left, right) along x left out. Returns the
    // text's whole width, or -1 when it needs shaping (nothing queued).
    qreal add(const QPointF& origin, const QString& text, qreal left, qreal right);
    // The width `add` would return, queueing nothing.
    qreal width(const QString& text);
    // Draws what was queued in the painter's pen, and empties the queue.
    void flush(QPainter& painter);

    // Characters looked up so far (each one once).
    int known() const { return _known_count; }

private:
    struct Glyph {
        int font = -1;  // in `_fonts`; -1: the character needs shaping
        quint32 index = 0;
        qreal advance = 0;
    };
    struct Queue {
        QVector<quint32> indexes;
        QVector<QPointF> positions;
    };
    const Glyph& _glyph(QChar c, QChar::Script ctx);
    Glyph _look_up(QChar c, QChar::Script ctx);
    // Looks up each character of `text` and, with an origin, queues it.
    qreal _scan(const QString& text, const QPointF* origin, qreal left, qreal right);

    QFont _font;
    QPaintDevice* _device = nullptr;
    std::vector<QRawFont> _fonts;
    std::vector<Queue> _queues;  // one per font
    std::array<Glyph, 128> _ascii{};
    std::array<bool, 128> _ascii_known{};
    // By script of the run and character. Its entries stay where they are
    // while it grows, so `_row` may point at them.
    std::unordered_map<uint, Glyph> _other;
    std::vector<const Glyph*> _row;
    int _known_count = 0;
};

}  // namespace qwt
