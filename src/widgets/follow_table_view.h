// A table view that takes rows at its bottom and follows the newest, one
// of many on screen at once: a grid of probe cells shows a hundred, each
// taking a row with every batch of readings.
//
// What a row costs such a table is kept to the table itself:
// - the scroll bar repaints only when its handle moves (QuietScrollBar),
//   and then alone: under the program's style sheet no widget is opaque by
//   itself, so its repaint also painted every widget of the cell beneath
//   it, borders and all;
// - follow() lays the view out once for the rows that came and scrolls to
//   the bottom (scrollToBottom lays it out twice);
// - rows that only came at the bottom, in a view already too short for
//   them, change nothing but the scroll bar's range: the view's layout
//   (margins, headers, both bars, a queued layout of the scroll area and
//   of the hidden row header, and the whole viewport repainted) is left as
//   it was, and only new rows in sight are repainted;
// - the viewport paints its own background and so is opaque: under a style
//   sheet that gives the table a background, the table paints it beneath a
//   see-through viewport, and each new row repainted the table, its page,
//   its frame and the cell beneath it, borders and all;
// - items are drawn by PlainTextDelegate;
// - a scroll asks where the mouse is (to hover the row that came under it)
//   only while the mouse is over the viewport; on X11 each such question is
//   a round trip to the server.
#pragma once
#include <QList>
#include <QTableView>

namespace qwt {

class QuietScrollBar;

class FollowTableView : public QTableView {
    Q_OBJECT
public:
    explicit FollowTableView(QWidget* parent = nullptr);

    // Shows the last row: lays out the rows added since the last layout,
    // then scrolls to the bottom.
    void follow();
    QuietScrollBar* quiet_scroll_bar() const { return bar_; }

    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;
    // Whole layouts since the view was made: for checks that new rows cost
    // none.
    int full_layouts() const { return full_layouts_; }

protected:
    void verticalScrollbarValueChanged(int value) override;
    void paintEvent(QPaintEvent* ev) override;
    void updateGeometries() override;

private:
    // What the view's layout depends on besides the number of rows.
    struct Shape {
        QSize size, viewport;
        int columns = 0, header_length = 0, header_height = 0, row_height = 0;
        bool header_hidden = false, rtl = false, bar_shown = false;
        bool operator==(const Shape& o) const;
    };
    Shape shape() const;
    bool lay_out_new_rows();

    QuietScrollBar* bar_ = nullptr;
    Shape laid_out_;           // at the last whole layout
    bool laid_out_valid_ = false;
    int max_viewport_height_ = 0;  // at the last whole layout
    int rows_laid_out_ = 0;    // rows at the last layout of either kind
    bool rows_appended_ = true;  // since then the model only took rows at its end
    int full_layouts_ = 0;
    QList<QMetaObject::Connection> model_links_;
};

}  // namespace qwt
