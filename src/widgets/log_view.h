// A read-only view of a LogLines store that draws only the rows in sight:
// every row is one line of the same height, the scroll bar counts rows, and
// a row's text is put together from glyphs looked up once per character
// (a row with characters that need shaping is laid out). Appending to
// the store while the view is hidden costs the view nothing; it catches up
// when shown.
//
// Following: while scrolled to the bottom the view keeps the newest row in
// sight; scrolled up, it keeps the rows the operator looks at, also while
// the oldest rows are dropped from the store. Whole rows are selected with
// the mouse (Shift extends) or Ctrl+A, and copied with Ctrl+C or the
// context menu.
#pragma once
#include "widgets/glyph_rows.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QTextLayout>

#include <memory>
#include <unordered_map>

namespace qwt {

class LogLines;

class LogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LogView(const LogLines& lines, QWidget* parent = nullptr);

    // The store gained (and perhaps dropped) rows.
    void lines_appended();
    // The store was emptied: selection and place start over.
    void lines_cleared();

    bool following() const { return _follow; }
    void scroll_to_bottom();
    // First and last row wholly in sight; last < first when none is.
    int first_visible_row() const;
    int last_visible_row() const;
    int line_height() const { return _line_h; }

    bool has_selection() const { return _has_sel; }
    // Selected rows, first and last (inclusive); meaningful with a selection.
    int selection_first() const;
    int selection_last() const;
    void select_rows(int from, int to);
    void select_all();
    QString selected_text() const;
    void copy() const;

    // Rows drawn since the view was built: the work the view does, for
    // checks that a hidden view does none and a paint only what is in sight.
    qint64 drawn_rows() const { return _drawn; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void _sync();
    void _measure_font();
    void _set_top(int row);
    int _page_rows() const;
    int _row_at(int y) const;
    void _on_scrolled(int value);
    void _drag_to(int y);

    const LogLines& _lines;
    const QTextLayout& _shaped_row(int row);
    void _widen(qreal width);

    int _line_h = 1;
    qreal _ascent = 0;
    int _widest = 0;
    bool _widened = false;
    bool _follow = true;
    bool _syncing = false;
    // Place and selection by line id, so that both stay with their lines
    // when older lines are dropped.
    qint64 _top_id = 0;
    bool _has_sel = false;
    qint64 _anchor_id = 0;
    qint64 _cursor_id = 0;
    bool _dragging = false;
    int _drag_y = 0;
    QBasicTimer _drag_timer;
    GlyphRows _glyphs;
    // Rows in sight that needed shaping, by line id.
    std::unordered_map<qint64, std::unique_ptr<QTextLayout>> _shaped_cache;
    qint64 _drawn = 0;
};

}  // namespace qwt
