#include "widgets/glyph_rows.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace qwt {

namespace {

// Scripts whose characters map one to one onto glyphs, left to right.
bool simple_script(QChar::Script s) {
    switch (s) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
        return true;
    default:
        return false;
    }
}

bool plain(QChar c) {
    if (c.isSurrogate() || c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0)) return false;
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        break;
    }
    switch (c.direction()) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
        return false;
    default:
        break;
    }
    return simple_script(c.script());
}

QChar::Script script_of(QChar c) {
    const ushort u = c.unicode();
    if (u < 128) return ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') ? QChar::Script_Latin : QChar::Script_Common;
    return c.script();
}

// A character of `s` to stand before a character looked up in its company:
// the text engine picks fallback fonts by the script of the run a
// character is in, and punctuation takes the script of its neighbours.
QString company(QChar::Script s) {
    switch (s) {
    case QChar::Script_Latin: return QStringLiteral("a");
    case QChar::Script_Greek: return QString(QChar(0x03b1));
    case QChar::Script_Cyrillic: return QString(QChar(0x0430));
    case QChar::Script_Han: return QString(QChar(0x4e00));
    case QChar::Script_Hiragana: return QString(QChar(0x3042));
    case QChar::Script_Katakana: return QString(QChar(0x30a2));
    case QChar::Script_Bopomofo: return QString(QChar(0x3105));
    default: return QString();
    }
}

}  // namespace

void GlyphRows::set_font(const QFont& font, QPaintDevice* device) {
    _font = font;
    _device = device;
    _fonts.clear();
    _queues.clear();
    _ascii_known.fill(false);
    _other.clear();
    _known_count = 0;
    _words.clear();
    _seen.clear();
    _stamps.clear();
    _stamps_ok = device && device->devicePixelRatioF() == 1.0;
    const Glyph& space = _glyph(QLatin1Char(' '), QChar::Script_Common);
    _pad = space.font >= 0 ? std::floor(space.advance / 2) : 0;
}

// The glyph the text engine gives `c` in the company of `ctx`, found by
// laying the two out once.
GlyphRows::Glyph GlyphRows::_look_up(QChar c, QChar::Script ctx) {
    ++_known_count;
    Glyph g;
    if (!plain(c)) return g;
    const QString before = company(ctx);
    QTextLayout lay(before + c, _font, _device);
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    opt.setTextDirection(Qt::LeftToRight);
    lay.setTextOption(opt);
    lay.beginLayout();
    QTextLine line = lay.createLine();
    if (!line.isValid()) {
        lay.endLayout();
        return g;
    }
    line.setLineWidth(1e6);
    lay.endLayout();
    const int at = before.size();
    const QList<QGlyphRun> runs = lay.glyphRuns(at, 1);
    if (runs.size() != 1 || runs.front().glyphIndexes().size() != 1) return g;
    const QRawFont raw = runs.front().rawFont();
    int f = 0;
    while (f < int(_fonts.size()) && !(_fonts[f] == raw)) ++f;
    if (f == int(_fonts.size())) {
        _fonts.push_back(raw);
        _queues.emplace_back();
    }
    g.font = f;
    g.index = runs.front().glyphIndexes().front();
    g.advance = line.cursorToX(at + 1) - line.cursorToX(at);
    g.ink = raw.boundingRect(g.index);
    return g;
}

// Plain ASCII comes from the primary font whatever the company; other
// characters are kept per script of the run they stand in.
const GlyphRows::Glyph& GlyphRows::_glyph(QChar c, QChar::Script ctx) {
    const ushort u = c.unicode();
    if (u < 128) {
        if (!_ascii_known[u]) {
            _ascii[u] = _look_up(c, QChar::Script_Common);
            _ascii_known[u] = true;
        }
        return _ascii[u];
    }
    const QChar::Script own = c.script();
    const uint key = (uint(own == QChar::Script_Common ? ctx : own) << 16) | u;
    auto it = _other.find(key);
    if (it == _other.end()) it = _other.emplace(key, _look_up(c, own == QChar::Script_Common ? ctx : own)).first;
    return it->second;
}

qreal GlyphRows::_scan(const QString& text, const QPointF* origin, qreal left, qreal right, const Band* band) {
    const int n = text.size();
    const QChar* s = text.constData();
    // The script a run of punctuation takes: its predecessor's, or at the
    // start the first script that follows.
    QChar::Script ctx = QChar::Script_Common;
    for (int i = 0; i < n && ctx == QChar::Script_Common; ++i) ctx = script_of(s[i]);
    _row.clear();
    qreal width = 0;
    for (int i = 0; i < n; ++i) {
        const QChar::Script sc = script_of(s[i]);
        if (sc != QChar::Script_Common) ctx = sc;
        const Glyph& g = _glyph(s[i], ctx);
        if (g.font < 0) return -1;
        width += g.advance;
        _row.push_back(&g);
    }
    if (!origin) return width;
    qreal x = origin->x();
    int i = 0;
    while (i < n) {
        if (s[i].unicode() == ' ') {
            x += _row[i++]->advance;
            continue;
        }
        int end = i;
        qreal w = 0;
        while (end < n && s[end].unicode() != ' ') w += _row[end++]->advance;
        if (x + w + _pad > left && x - _pad < right &&
            !(band && _stamps_ok && _queue_word(text, i, end, x, origin->y(), *band)))
            _queue_glyphs(i, end, x, origin->y(), left, right);
        x += w;
        i = end;
    }
    return width;
}

void GlyphRows::_queue_glyphs(int from, int to, qreal x, qreal y, qreal left, qreal right) {
    for (int i = from; i < to; ++i) {
        const Glyph& g = *_row[i];
        const qreal gx = x;
        x += g.advance;
        if (x <= left) continue;
        if (gx >= right) break;
        Queue& q = _queues[g.font];
        q.indexes.append(g.index);
        q.positions.append(QPointF(gx, y));
    }
}

bool GlyphRows::_queue_word(const QString& text, int from, int to, qreal x, qreal y, const Band& band) {
    // The picture starts half a space before the word, on a whole pixel,
    // and reaches half a space past it: words are a space apart at least,
    // so pictures never overlap.
    if (to - from > MAX_WORD) return false;
    // In 1/64 px, as the text engine places glyphs.
    const qint64 x64 = std::llround(x * 64);
    const int sub_x = int(x64 & 63);
    const int px = int((x64 - sub_x) / 64) - int(_pad);
    const qreal in_x = _pad + sub_x / 64.0;  // the word's start in its picture
    const int baseline = int(std::lround((y - band.top) * 64));
    qreal w = 0;
    for (int i = from; i < to; ++i) {
        const Glyph& g = *_row[i];
        const QRectF ink = g.ink.translated(in_x + w, baseline / 64.0);
        w += g.advance;
        if (ink.isEmpty()) continue;
        if (ink.left() < 0 || ink.top() < 0 || ink.bottom() > band.height ||
            ink.right() > in_x + w + _pad)
            return false;
    }
    const int width = int(std::ceil(in_x + w + _pad));
    WordKey key{text.mid(from, to - from), band.pen, band.base, sub_x, baseline, band.height};
    QImage* made = _words.object(key);
    if (!made) {
        // A word seen once may never come again (a time stamp): it goes
        // out as glyphs, and gets its picture when it comes back.
        const uint h = qHash(key, 0);
        if (!_seen.contains(h)) {
            if (_seen.size() >= MAX_SEEN) _seen.clear();
            _seen.insert(h);
            return false;
        }
        made = new QImage(width, band.height, QImage::Format_ARGB32_Premultiplied);
        made->fill(QColor::fromRgb(band.base));
        QPainter p(made);
        p.setPen(QColor::fromRgb(band.pen));
        qreal gx = in_x;
        for (std::size_t f = 0; f < _fonts.size(); ++f) {
            QVector<quint32> indexes;
            QVector<QPointF> positions;
            gx = in_x;
            for (int i = from; i < to; ++i) {
                const Glyph& g = *_row[i];
                if (g.font == int(f)) {
                    indexes.append(g.index);
                    positions.append(QPointF(gx, baseline / 64.0));
                }
                gx += g.advance;
            }
            if (indexes.isEmpty()) continue;
            QGlyphRun run;
            run.setRawFont(_fonts[f]);
            run.setGlyphIndexes(indexes);
            run.setPositions(positions);
            p.drawGlyphRun(QPointF(0, 0), run);
        }
        p.end();
        _words.insert(key, made, width * band.height);  // a small share of the room: never refused
    }
    _stamps.push_back({*made, QPoint(px, band.top)});
    return true;
}

qreal GlyphRows::width(const QString& text) { return _scan(text, nullptr, 0, 0, nullptr); }

qreal GlyphRows::add(const QPointF& origin, const QString& text, qreal left, qreal right, const Band* band) {
    return _scan(text, &origin, left, right, band);
}

void GlyphRows::flush(QPainter& painter) {
    if (!_stamps.empty()) {
        // Opaque pictures: copied, not blended.
        const QPainter::CompositionMode mode = painter.compositionMode();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const Stamp& s : _stamps) painter.drawImage(s.at, s.image);
        painter.setCompositionMode(mode);
        _stamps.clear();
    }
    for (std::size_t f = 0; f < _fonts.size(); ++f) {
        Queue& q = _queues[f];
        if (q.indexes.isEmpty()) continue;
        QGlyphRun run;
        run.setRawFont(_fonts[f]);
        run.setGlyphIndexes(q.indexes);
        run.setPositions(q.positions);
        painter.drawGlyphRun(QPointF(0, 0), run);
        q.indexes.resize(0);
        q.positions.resize(0);
    }
}

}  // namespace qwt
