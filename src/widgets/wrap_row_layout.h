// A row of controls that takes a second line when the window is too narrow
// for one. As wide as its items want, it is a plain QHBoxLayout: the row
// looks exactly as one. Narrower, the items from `wrap_at` on move to a
// second line below the others, and the row asks its parent for the height
// of both lines. Its minimum width is that of the wider line, so that the
// window can be made that narrow.
#pragma once
#include <QHBoxLayout>

namespace qwt {

class WrapRowLayout : public QHBoxLayout {
    Q_OBJECT
public:
    using QHBoxLayout::QHBoxLayout;

    // Items from this index on make the second line when there is not room.
    void set_wrap_at(int index);
    int wrap_at() const { return wrap_at_; }
    // Whether the last placement used two lines.
    bool wrapped() const { return wrapped_; }
    // Width needed to keep everything on one line.
    int one_line_width() const;

    QSize minimumSize() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
    void setGeometry(const QRect& rect) override;

private:
    // Minimum width and height of the items [from, to) placed side by side.
    QSize line_minimum(int from, int to) const;
    int line_height(int from, int to) const;
    // Places the items [from, to) across `rect`, their stretch factors
    // sharing what is left once each has its minimum and then its wish.
    void place_line(int from, int to, const QRect& rect);
    int wrap_at_ = -1;
    bool wrapped_ = false;
};

}  // namespace qwt
