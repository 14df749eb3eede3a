// A scroll bar that repaints only when what it shows changes.
//
// A scroll bar repaints on every change of its range or value. Under a
// table that takes a row a batch and follows it, the handle soon stops
// moving: past a few hundred rows it keeps its least length at the bottom,
// yet a hundred tables would repaint their bars, and all the cell beneath
// each, with every batch. This one compares the handle's place and the
// ends it touches with those it last painted.
//
// It paints every pixel of its rectangle, what its parent draws beneath
// it (ParentBackdrop) first, so it is marked opaque: its repaints leave the
// widgets beneath it alone.
#pragma once
#include "widgets/parent_backdrop.h"

#include <QRect>
#include <QScrollBar>

namespace qwt {

class QuietScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit QuietScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Between hold() and release() changes of range and value repaint
    // nothing; release() repaints when the bar then looks other than it was
    // painted. For a change made in steps, such as a range that grows
    // before the value follows it to the end, which for a moment puts the
    // handle elsewhere.
    void hold() { ++held_; }
    void release();

    // Paints since it was made: for checks that a change nothing shows
    // costs no paint.
    int paints() const { return paints_; }

    // Kept until the style, the font or the direction changes.
    QSize sizeHint() const override;

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* ev) override;
    bool event(QEvent* ev) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    struct Look {
        QRect handle;
        bool at_min = false, at_max = false, empty = false;
        bool operator==(const Look& o) const {
            return handle == o.handle && at_min == o.at_min && at_max == o.at_max && empty == o.empty;
        }
    };
    Look look() const;
    Look painted_;
    ParentBackdrop backdrop_;
    bool painted_once_ = false;
    int held_ = 0;
    bool changed_held_ = false;
    int paints_ = 0;
    mutable QSize size_hint_;
    mutable Qt::Orientation hint_orientation_ = Qt::Vertical;
};

}  // namespace qwt
