// The big number of a probe cell, with the unit after it in a smaller font
// on the same baseline. It draws the two runs itself instead of holding
// them as rich text: with a reading a second in a hundred cells, parsing
// and laying out that text, and the layouts a new size hint sets off, cost
// more than all the rest of a batch. The runs are measured and drawn from
// tables of their characters' glyphs (GlyphRows): shaping each new reading
// twice, to measure and to draw, came next.
#pragma once
#include "widgets/glyph_rows.h"
#include "widgets/glyph_stamp.h"
#include "widgets/tab_widgets.h"

#include <QString>

namespace qwt {

class CellValueLabel : public BackdropLabel {
    Q_OBJECT
public:
    explicit CellValueLabel(QWidget* parent = nullptr);

    // Shows `number`, followed by `unit` in a font of `unit_px` pixels when
    // the unit is not empty. Repaints the text's place only, and only when
    // something changed; lays nothing out.
    void show_value(const QString& number, const QString& unit = QString(), int unit_px = 0);
    // The text as a rich-text label would hold it: the number, then the
    // unit in a span that sets its size.
    QString text() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* ev) override;

private:
    struct Runs {
        QFont number_font, unit_font;
        int number_w = 0, unit_w = 0, ascent = 0, height = 0;
    };
    // Measured once for each text and font: a reading measures, and then
    // paints, the same runs.
    const Runs& runs() const;
    // Where the text lies in the label, centred in the contents.
    QRect text_rect(const Runs& r) const;
    // A run's glyph table, made anew when its font changed.
    struct Glyphs {
        GlyphRows rows;
        QFont font;
        bool ready = false;
    };
    GlyphRows& glyphs(Glyphs& g, const QFont& f) const;
    int advance(Glyphs& g, const QFont& f, const QString& s) const;
    QString text_;
    QString number_;
    QString unit_;
    int unit_px_ = 0;
    QRect painted_;  // where the text was last drawn
    mutable Runs runs_;
    mutable bool runs_valid_ = false;
    GlyphStamp stamp_;
    mutable Glyphs number_glyphs_, unit_glyphs_;
};

}  // namespace qwt
