/*
 * Draws a reading as a number run and, when there is a unit, a smaller unit run on the same
 * baseline, centred in the label. show_value stores the strings and marks the measurement stale.
 * runs() measures again when next asked, taking widths from per-run glyph tables that glyphs()
 * rebuilds when a font changes. paintEvent records where it drew, so that the next show_value can
 * repaint both the old place and the new one.
 */
#include "realtime/cell_value_label.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <limits>

namespace qwt {

CellValueLabel::CellValueLabel(QWidget* parent) : BackdropLabel(QString(), parent) {}

void CellValueLabel::show_value(const QString& number, const QString& unit, int unit_px) {
    // Returns early when nothing shown changed. The pixel size counts only with a unit, since
    // without one it is never used.
    if (number == number_ && unit == unit_ && (unit.isEmpty() || unit_px == unit_px_)) return;
    number_ = number;
    unit_ = unit;
    unit_px_ = unit_px;
    // Forces runs() to measure again even though the font is the same.
    runs_valid_ = false;
    text_ = unit.isEmpty() ? number
                           : number + QStringLiteral("<span style=\"font-size:%1px;\">").arg(unit_px) + unit +
                                 QStringLiteral("</span>");
    // A reading that goes from 12345 to 7 still has to clear the digits that the wider, earlier
    // rectangle covered.
    const QRect now = text_rect(runs());
    update(painted_.united(now));
}

const CellValueLabel::Runs& CellValueLabel::runs() const {
    // The cache also lapses when the label's font differs from the one it was measured with.
    if (runs_valid_ && runs_.number_font == font()) return runs_;
    Runs& r = runs_;
    r = Runs();
    // Set before measuring; r refers to the cached object itself, so the fields below fill the
    // cache.
    runs_valid_ = true;
    r.number_font = font();
    const QFontMetrics nm(r.number_font);
    r.number_w = advance(number_glyphs_, r.number_font, number_);
    r.ascent = nm.ascent();
    int descent = nm.descent();
    if (!unit_.isEmpty()) {
        r.unit_font = font();
        // The unit font is the label's font at unit_px pixels, raised to at least 1.
        r.unit_font.setPixelSize(std::max(1, unit_px_));
        const QFontMetrics um(r.unit_font);
        r.unit_w = advance(unit_glyphs_, r.unit_font, unit_);
        // Ascent and descent are the larger of the two fonts, so the height spans both runs on
        // their common baseline.
        r.ascent = std::max(r.ascent, um.ascent());
        descent = std::max(descent, um.descent());
    }
    r.height = r.ascent + descent;
    return r;
}

GlyphRows& CellValueLabel::glyphs(Glyphs& g, const QFont& f) const {
    // Rebuilt only when the table was never made or was made for another font. A label whose fonts
    // stay the same builds each table once.
    if (!g.ready || !(g.font == f)) {
        g.rows.set_font(f, const_cast<CellValueLabel*>(this));
        g.font = f;
        g.ready = true;
    }
    return g.rows;
}

int CellValueLabel::advance(Glyphs& g, const QFont& f, const QString& s) const {
    const qreal w = glyphs(g, f).width(s);
    // Falls back to QFontMetrics when the table gives a negative width.
    return w >= 0 ? qRound(w) : QFontMetrics(f).horizontalAdvance(s);
}

QRect CellValueLabel::text_rect(const Runs& r) const {
    const QRect cr = contentsRect();
    const int w = r.number_w + r.unit_w;
    // Contents 100 px wide with text 60 px wide put the left edge 20 px in. Integer division drops
    // an odd pixel.
    return {cr.left() + (cr.width() - w) / 2, cr.top() + (cr.height() - r.height) / 2, w, r.height};
}

QSize CellValueLabel::sizeHint() const {
    const Runs& r = runs();
    const QMargins m = contentsMargins();
    return {r.number_w + r.unit_w + m.left() + m.right() + 2 * frameWidth(),
            r.height + m.top() + m.bottom() + 2 * frameWidth()};
}

// The minimum equals the hint, so a layout cannot shrink the label below its text.
QSize CellValueLabel::minimumSizeHint() const { return sizeHint(); }

void CellValueLabel::paintEvent(QPaintEvent* ev) {
    QPainter p(this);
    paint_backdrop(p);
    drawFrame(&p);
    const Runs& r = runs();
    const QRect at = text_rect(r);
    // Stored before the early return, so show_value knows what to clear even after a repaint that
    // missed the text.
    painted_ = at;
    // A repaint region that misses the text draws only the backdrop and the frame.
    if (!ev->rect().intersects(at)) return;
    QStyleOption opt;
    opt.initFrom(this);
    const QColor colour = opt.palette.color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole());
    const int baseline = at.top() + r.ascent;
    // Tries three ways in order: the stamp, when it takes the font and succeeds; then the glyph
    // table, under an untransformed painter, when it accepts the run; otherwise plain drawText.
    const auto run = [&](const QRect& box, const QFont& f, const QString& s, Glyphs& g) {
        // Each run from the common baseline: its top is the baseline less
        // its own ascent.
        if (GlyphStamp::worth(p, f) && stamp_.draw(p, box, Qt::AlignLeft | Qt::AlignTop, f, colour, s)) return;
        p.setPen(colour);
        GlyphRows& rows = glyphs(g, f);
        if (p.transform().isIdentity() &&
            rows.add(QPointF(box.left(), baseline), s, std::numeric_limits<qreal>::lowest(),
                     std::numeric_limits<qreal>::max()) >= 0) {
            rows.flush(p);
            return;
        }
        p.setFont(f);
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop, s);
    };
    const QFontMetrics nm(r.number_font);
    // The box is one pixel wider than the rounded width of the run.
    run(QRect(at.left(), baseline - nm.ascent(), r.number_w + 1, nm.height()), r.number_font, number_,
        number_glyphs_);
    if (!unit_.isEmpty()) {
        const QFontMetrics um(r.unit_font);
        // The unit starts where the number's measured width ends.
        run(QRect(at.left() + r.number_w, baseline - um.ascent(), r.unit_w + 1, um.height()), r.unit_font, unit_,
            unit_glyphs_);
    }
}

}  // namespace qwt
