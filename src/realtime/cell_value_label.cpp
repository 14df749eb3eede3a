#include "realtime/cell_value_label.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace qwt {

CellValueLabel::CellValueLabel(QWidget* parent) : BackdropLabel(QString(), parent) {}

void CellValueLabel::show_value(const QString& number, const QString& unit, int unit_px) {
    if (number == number_ && unit == unit_ && (unit.isEmpty() || unit_px == unit_px_)) return;
    number_ = number;
    unit_ = unit;
    unit_px_ = unit_px;
    runs_valid_ = false;
    text_ = unit.isEmpty() ? number
                           : number + QStringLiteral("<span style=\"font-size:%1px;\">").arg(unit_px) + unit +
                                 QStringLiteral("</span>");
    const QRect now = text_rect(runs());
    update(painted_.united(now));
}

const CellValueLabel::Runs& CellValueLabel::runs() const {
    if (runs_valid_ && runs_.number_font == font()) return runs_;
    Runs& r = runs_;
    r = Runs();
    runs_valid_ = true;
    r.number_font = font();
    const QFontMetrics nm(r.number_font);
    r.number_w = nm.horizontalAdvance(number_);
    r.ascent = nm.ascent();
    int descent = nm.descent();
    if (!unit_.isEmpty()) {
        r.unit_font = font();
        r.unit_font.setPixelSize(std::max(1, unit_px_));
        const QFontMetrics um(r.unit_font);
        r.unit_w = um.horizontalAdvance(unit_);
        r.ascent = std::max(r.ascent, um.ascent());
        descent = std::max(descent, um.descent());
    }
    r.height = r.ascent + descent;
    return r;
}

QRect CellValueLabel::text_rect(const Runs& r) const {
    const QRect cr = contentsRect();
    const int w = r.number_w + r.unit_w;
    return {cr.left() + (cr.width() - w) / 2, cr.top() + (cr.height() - r.height) / 2, w, r.height};
}

QSize CellValueLabel::sizeHint() const {
    const Runs& r = runs();
    const QMargins m = contentsMargins();
    return {r.number_w + r.unit_w + m.left() + m.right() + 2 * frameWidth(),
            r.height + m.top() + m.bottom() + 2 * frameWidth()};
}

QSize CellValueLabel::minimumSizeHint() const { return sizeHint(); }

void CellValueLabel::paintEvent(QPaintEvent* ev) {
    QPainter p(this);
    paint_backdrop(p);
    drawFrame(&p);
    const Runs& r = runs();
    const QRect at = text_rect(r);
    painted_ = at;
    if (!ev->rect().intersects(at)) return;
    QStyleOption opt;
    opt.initFrom(this);
    const QColor colour = opt.palette.color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole());
    const auto run = [&](const QRect& box, const QFont& f, const QString& s) {
        // Each run from the common baseline: its top is the baseline less
        // its own ascent.
        if (GlyphStamp::worth(p, f) && stamp_.draw(p, box, Qt::AlignLeft | Qt::AlignTop, f, colour, s)) return;
        p.setFont(f);
        p.setPen(colour);
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop, s);
    };
    const int baseline = at.top() + r.ascent;
    const QFontMetrics nm(r.number_font);
    run(QRect(at.left(), baseline - nm.ascent(), r.number_w + 1, nm.height()), r.number_font, number_);
    if (!unit_.isEmpty()) {
        const QFontMetrics um(r.unit_font);
        run(QRect(at.left() + r.number_w, baseline - um.ascent(), r.unit_w + 1, um.height()), r.unit_font, unit_);
    }
}

}  // namespace qwt
