// Rows of plain text drawn as glyph runs, without laying each row out.
//
// A text layout shapes its whole line on every new row. For rows of times,
// hex bytes and a few Chinese marks, every character always becomes the
// same glyph of the same font, so each character's glyph, font and advance
// are looked up once (as the text engine picks them, fallback fonts
// included) and the rows are put together from that table. Characters that
// need real shaping (marks, joining or right-to-left scripts, surrogates,
// controls) are refused, and the caller lays such a row out itself.
//
// Blending glyphs into the picture costs more than the rest of a paint, and
// rows repeat their words (times, the same hex bytes). So each word that
// comes a second time is drawn once on the row's background into a picture
// of its own, and rows are stamped from those pictures; a word whose ink leaves its picture's
// room (half a space either side, the row's height) is drawn as glyphs.
#pragma once
#include <QCache>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QRawFont>
#include <QSet>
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

    // A row's strip of the picture, whole pixels, and its colours.
    struct Band {
        int top = 0;
        int height = 0;
        QRgb pen = 0;   // the text's, opaque
        QRgb base = 0;  // the background's, opaque; the strip is filled with it
    };

    // Queues `text` with the start of its baseline at `origin`, what falls
    // wholly outside [left, right) along x left out; its words as pictures
    // when given its `band`. Returns the text's whole width, or -1 when it
    // needs shaping (nothing queued).
    qreal add(const QPointF& origin, const QString& text, qreal left, qreal right, const Band* band = nullptr);
    // The width `add` would return, queueing nothing.
    qreal width(const QString& text);
    // Draws what was queued, glyphs in the painter's pen, and empties the
    // queue. The painter must not scale or turn; a device with more than
    // one pixel per unit gets glyphs only.
    void flush(QPainter& painter);

    // Characters looked up so far (each one once).
    int known() const { return _known_count; }
    // Pixels of word pictures kept (4 MB); past this the least recently
    // used go. Words longer than MAX_WORD go out as glyphs.
    static constexpr int MAX_WORD_PIXELS = 1 << 20;
    static constexpr int MAX_WORD = 48;
    int words() const { return _words.size(); }

private:
    struct Glyph {
        int font = -1;  // in `_fonts`; -1: the character needs shaping
        quint32 index = 0;
        qreal advance = 0;
        QRectF ink;  // from the glyph's origin on the baseline
    };
    struct WordKey {
        QString text;
        QRgb pen, base;
        int sub_x;     // where the word starts within its pixel, 1/64 px
        int baseline;  // below the strip's top, 1/64 px
        int height;
        bool operator==(const WordKey& o) const {
            return text == o.text && pen == o.pen && base == o.base && sub_x == o.sub_x &&
                   baseline == o.baseline && height == o.height;
        }
    };
    friend uint qHash(const WordKey& k, uint seed) {
        return qHash(k.text, seed) ^ qHash(k.pen, seed * 31u + 1u) ^ qHash(k.base, seed * 17u + 3u) ^
               qHash(k.sub_x, seed * 7u + 5u) ^ qHash(k.baseline * 4096 + k.height, seed * 13u + 11u);
    }
    struct Stamp {
        QImage image;
        QPoint at;
    };
    struct Queue {
        QVector<quint32> indexes;
        QVector<QPointF> positions;
    };
    const Glyph& _glyph(QChar c, QChar::Script ctx);
    Glyph _look_up(QChar c, QChar::Script ctx);
    // Looks up each character of `text` and, with an origin, queues it.
    qreal _scan(const QString& text, const QPointF* origin, qreal left, qreal right, const Band* band);
    // Queues glyphs [from, to) of the row scanned last, the first at `x`.
    void _queue_glyphs(int from, int to, qreal x, qreal y, qreal left, qreal right);
    // Queues the word [from, to) as a picture; false where its ink would
    // not fit the picture.
    bool _queue_word(const QString& text, int from, int to, qreal x, qreal y, const Band& band);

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
    bool _stamps_ok = false;
    qreal _pad = 0;  // room either side of a word: half a space
    QCache<WordKey, QImage> _words{MAX_WORD_PIXELS};
    // Words seen once, by hash; forgotten all at once past MAX_SEEN.
    QSet<uint> _seen;
    static constexpr int MAX_SEEN = 8192;
    std::vector<Stamp> _stamps;
};

}  // namespace qwt
