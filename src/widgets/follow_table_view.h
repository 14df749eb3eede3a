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
// - the viewport paints its own background and so is opaque: under a style
//   sheet that gives the table a background, the table paints it beneath a
//   see-through viewport, and each new row repainted the table, its page,
//   its frame and the cell beneath it, borders and all;
// - items are drawn by PlainTextDelegate;
// - a scroll asks where the mouse is (to hover the row that came under it)
//   only while the mouse is over the viewport; on X11 each such question is
//   a round trip to the server.
#pragma once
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

protected:
    void verticalScrollbarValueChanged(int value) override;
    void paintEvent(QPaintEvent* ev) override;

private:
    QuietScrollBar* bar_ = nullptr;
};

}  // namespace qwt
