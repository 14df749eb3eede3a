#include "widgets/log_view.h"

#include "core/log_lines.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace qwt {

namespace {

// Room around the text, as a plain-text editor's document margin.
constexpr int MARGIN = 4;

// The texts and shortcuts of a read-only text editor's context menu, from
// Qt's own catalogue, so that they read as before in both languages.
QString menu_entry(const char* text, QKeySequence::StandardKey key) {
    QString s = QCoreApplication::translate("QWidgetTextControl", text);
    if (!QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus))
        s += QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
    return s;
}

}  // namespace

LogView::LogView(const LogLines& lines, QWidget* parent) : QAbstractScrollArea(parent), _lines(lines) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LogView::_on_scrolled);
    // Every paint covers the whole viewport, so what is behind it is never
    // painted first: neither the viewport's own background nor the frame's
    // and the tab page's beneath it.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    _measure_font();
}

// One line height for every row: the primary font's, or that of the
// fallback fonts that the log's Chinese marks and messages bring in, if
// taller; baselines line up whichever fonts a row uses.
void LogView::_measure_font() {
    const QFontMetricsF fm(font());
    QTextLayout sample(QStringLiteral("[00:00:00] [00:00:00.000]发→ 收← 已丢弃较早的日志（）"), font());
    sample.beginLayout();
    QTextLine l = sample.createLine();
    l.setLineWidth(1e6);
    sample.endLayout();
    _ascent = std::max(fm.ascent(), l.ascent());
    const qreal descent = std::max(fm.descent(), l.descent());
    _line_h = std::max(1, static_cast<int>(std::ceil(std::max(fm.lineSpacing(), _ascent + descent))));
    _shaped_cache.clear();
    _glyphs.set_font(font(), viewport());
    _widest = 0;
}

void LogView::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        _measure_font();
        _sync();
    }
}

int LogView::_page_rows() const {
    return std::max(1, (viewport()->height() - 2 * MARGIN) / _line_h);
}

void LogView::lines_appended() {
    // Hidden: nothing to show, so nothing to do; showing catches up.
    if (isVisible()) _sync();
}

void LogView::lines_cleared() {
    _follow = true;
    _top_id = 0;
    _has_sel = false;
    _shaped_cache.clear();
    _widest = 0;
    _sync();
}

void LogView::scroll_to_bottom() {
    _follow = true;
    _sync();
}

// Brings the scroll bars up to date with the store: to the newest row when
// following, else to the row the operator had on top.
void LogView::_sync() {
    if (!isVisible()) return;
    _syncing = true;
    const int rows = _lines.rows();
    const int page = _page_rows();
    const int max = std::max(0, rows - page);
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, max);
    v->setPageStep(page);
    v->setSingleStep(1);
    const int top = _follow ? max : std::min(_lines.row_of(_top_id), max);
    v->setValue(top);
    _top_id = _lines.id_of(top);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, _widest + 2 * MARGIN - viewport()->width()));
    h->setPageStep(viewport()->width());
    h->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    _syncing = false;
    viewport()->update();
}

void LogView::_on_scrolled(int value) {
    if (_syncing) return;
    _top_id = _lines.id_of(value);
    _follow = value >= verticalScrollBar()->maximum();
}

void LogView::scrollContentsBy(int, int) { viewport()->update(); }

void LogView::showEvent(QShowEvent* e) {
    QAbstractScrollArea::showEvent(e);
    _sync();
}

void LogView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    if (isVisible()) _sync();
}

int LogView::first_visible_row() const { return _lines.rows() ? verticalScrollBar()->value() : 0; }

int LogView::last_visible_row() const {
    const int rows = _lines.rows();
    if (!rows) return -1;
    return std::min(rows - 1, verticalScrollBar()->value() + _page_rows() - 1);
}

const QTextLayout& LogView::_shaped_row(int row) {
    const qint64 id = _lines.id_of(row);
    auto it = _shaped_cache.find(id);
    // The note keeps its id while its text changes with every drop.
    if (it != _shaped_cache.end() && (!_lines.has_note() || row != 0)) return *it->second;
    auto lay = std::make_unique<QTextLayout>(_lines.row(row), font(), viewport());
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    lay->setTextOption(opt);
    lay->setCacheEnabled(true);
    lay->beginLayout();
    QTextLine l = lay->createLine();
    if (l.isValid()) l.setLineWidth(1e6);
    lay->endLayout();
    if (l.isValid()) _widen(l.naturalTextWidth());
    auto& slot = _shaped_cache[id];
    slot = std::move(lay);
    return *slot;
}

void LogView::_widen(qreal width) {
    const int w = static_cast<int>(std::ceil(width));
    if (w > _widest) {
        _widest = w;
        _widened = true;
    }
}

void LogView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int vw = viewport()->width();
    p.fillRect(viewport()->rect(), palette().brush(QPalette::Base));
    const int rows = _lines.rows();
    if (!rows) return;
    const int first = verticalScrollBar()->value();
    // Rows partly in sight at the bottom are drawn too.
    const int last = std::min(rows - 1, first + (viewport()->height() - MARGIN) / _line_h);
    const qint64 first_id = _lines.id_of(first);
    const qint64 last_id = _lines.id_of(last);
    const int x = MARGIN - horizontalScrollBar()->value();
    const int sel_a = _has_sel ? selection_first() : -1;
    const int sel_b = _has_sel ? selection_last() : -2;
    for (int r = std::max(first, sel_a); r <= std::min(last, sel_b); ++r)
        p.fillRect(QRect(0, MARGIN + (r - first) * _line_h, vw, _line_h), palette().brush(QPalette::Highlight));
    _drawn += last - first + 1;
    // Plain rows go out as glyph runs, unselected ones first, then the
    // selected ones in their own colour; the rare row that needs shaping
    // is laid out.
    for (const bool selected : {false, true}) {
        GlyphRows::Band band;
        band.height = _line_h;
        band.pen = palette().color(selected ? QPalette::HighlightedText : QPalette::Text).rgba();
        band.base = palette().color(selected ? QPalette::Highlight : QPalette::Base).rgba();
        // Word pictures need opaque colours on a plain background and one
        // pixel per unit (the window may have moved to another screen);
        // otherwise glyphs only.
        const bool opaque = qAlpha(band.pen) == 255 && qAlpha(band.base) == 255 &&
                            palette().brush(selected ? QPalette::Highlight : QPalette::Base).style() == Qt::SolidPattern &&
                            viewport()->devicePixelRatioF() == 1.0;
        p.setPen(QColor::fromRgba(band.pen));
        for (int r = first; r <= last; ++r) {
            if ((r >= sel_a && r <= sel_b) != selected) continue;
            const int y = MARGIN + (r - first) * _line_h;
            band.top = y;
            const qreal w = _glyphs.add(QPointF(x, y + _ascent), _lines.row(r), 0, vw, opaque ? &band : nullptr);
            if (w >= 0) {
                _widen(w);
                continue;
            }
            const QTextLayout& lay = _shaped_row(r);
            const QTextLine l = lay.lineCount() ? lay.lineAt(0) : QTextLine();
            const qreal lift = l.isValid() ? _ascent - l.ascent() : 0;
            lay.draw(&p, QPointF(x, y + lift));
        }
        _glyphs.flush(p);
    }
    // Only what is in sight stays shaped.
    for (auto it = _shaped_cache.begin(); it != _shaped_cache.end();) {
        if (it->first < first_id || it->first > last_id) it = _shaped_cache.erase(it);
        else ++it;
    }
    if (_widened) {
        _widened = false;
        // Not from inside the paint: a new scroll bar resizes the viewport.
        QMetaObject::invokeMethod(this, &LogView::_sync, Qt::QueuedConnection);
    }
}

int LogView::_row_at(int y) const {
    const int rows = _lines.rows();
    const int r = verticalScrollBar()->value() + (y - MARGIN) / _line_h - (y < MARGIN ? 1 : 0);
    return std::clamp(r, 0, std::max(0, rows - 1));
}

int LogView::selection_first() const {
    return std::min(_lines.row_of(_anchor_id), _lines.row_of(_cursor_id));
}

int LogView::selection_last() const {
    return std::max(_lines.row_of(_anchor_id), _lines.row_of(_cursor_id));
}

void LogView::select_rows(int from, int to) {
    const int rows = _lines.rows();
    if (!rows) return;
    _anchor_id = _lines.id_of(std::clamp(from, 0, rows - 1));
    _cursor_id = _lines.id_of(std::clamp(to, 0, rows - 1));
    _has_sel = true;
    viewport()->update();
}

void LogView::select_all() { select_rows(0, _lines.rows() - 1); }

QString LogView::selected_text() const {
    if (!_has_sel || !_lines.rows()) return QString();
    QString out;
    const int a = selection_first();
    const int b = selection_last();
    for (int r = a; r <= b; ++r) {
        if (r > a) out += QLatin1Char('\n');
        out += _lines.row(r);
    }
    return out;
}

void LogView::copy() const {
    if (_has_sel) QGuiApplication::clipboard()->setText(selected_text());
}

void LogView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !_lines.rows()) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const qint64 id = _lines.id_of(_row_at(e->pos().y()));
    if (!(e->modifiers() & Qt::ShiftModifier) || !_has_sel) _anchor_id = id;
    _cursor_id = id;
    _has_sel = true;
    _dragging = true;
    viewport()->update();
}

void LogView::_drag_to(int y) {
    _drag_y = y;
    const bool outside = y < 0 || y >= viewport()->height();
    if (outside && !_drag_timer.isActive()) _drag_timer.start(50, this);
    if (!outside) _drag_timer.stop();
    _cursor_id = _lines.id_of(_row_at(std::clamp(y, 0, viewport()->height() - 1)));
    viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* e) {
    if (!_dragging) return;
    _drag_to(e->pos().y());
}

void LogView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !_dragging) return;
    _dragging = false;
    _drag_timer.stop();
    // As text views do on X11: the mouse selection is the primary selection.
    QClipboard* cb = QGuiApplication::clipboard();
    if (cb->supportsSelection()) cb->setText(selected_text(), QClipboard::Selection);
}

void LogView::timerEvent(QTimerEvent* e) {
    if (e->timerId() != _drag_timer.timerId()) {
        QAbstractScrollArea::timerEvent(e);
        return;
    }
    QScrollBar* v = verticalScrollBar();
    v->setValue(v->value() + (_drag_y < 0 ? -1 : 1));
    _drag_to(_drag_y);
}

void LogView::keyPressEvent(QKeyEvent* e) {
    if (e == QKeySequence::Copy) {
        copy();
    } else if (e == QKeySequence::SelectAll) {
        select_all();
    } else if (e->key() == Qt::Key_Home) {
        verticalScrollBar()->setValue(0);
    } else if (e->key() == Qt::Key_End) {
        scroll_to_bottom();
    } else {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    e->accept();
}

void LogView::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    QAction* a = menu.addAction(menu_entry("&Copy", QKeySequence::Copy), this, &LogView::copy);
    a->setObjectName(QStringLiteral("edit-copy"));
    a->setEnabled(_has_sel);
    menu.addSeparator();
    a = menu.addAction(menu_entry("Select All", QKeySequence::SelectAll), this, &LogView::select_all);
    a->setObjectName(QStringLiteral("select-all"));
    a->setEnabled(_lines.rows() > 0);
    menu.exec(e->globalPos());
}

}  // namespace qwt
