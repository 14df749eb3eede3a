// Small widgets of the real-time tab.
#pragma once
#include "widgets/glyph_stamp.h"
#include "widgets/parent_backdrop.h"

#include <QComboBox>
#include <QLabel>
#include <functional>

class QAbstractButton;

namespace qwt {

// Refreshes its list each time the pop-up is about to open. Long names
// (/dev/ttyUSB0 in a narrow box) show whole as the tooltip and in a pop-up
// as wide as the longest.
class RefreshCombo : public QComboBox {
    Q_OBJECT
public:
    explicit RefreshCombo(std::function<void()> refresh, QWidget* parent = nullptr);
    void showPopup() override;
    // Width the pop-up list needs for its longest entry.
    int popup_width() const;

private:
    std::function<void()> refresh_;
};

// Sets a style sheet unless the widget has it already: Qt re-polishes the
// widget and its children on every set, even of the same sheet, and some
// styles are set with every batch of readings.
void restyle(QWidget* w, const QString& sheet);

// A label whose text changes with every batch. It paints what its parent
// draws beneath it from a picture of that, taken once per place, size and
// style, and so is opaque to Qt: a new text repaints the label alone, not
// its box (border, title) and the window beneath them. Big plain text is
// stamped from pictures of its glyphs.
class BackdropLabel : public QLabel {
    Q_OBJECT
public:
    explicit BackdropLabel(const QString& text = QString(), QWidget* parent = nullptr);

protected:
    bool event(QEvent* ev) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;
    void paintEvent(QPaintEvent* ev) override;
    // Fills the label with what its parent draws beneath it.
    void paint_backdrop(QPainter& p);

private:
    // Draws the text as QLabel does, from glyph pictures; false where that
    // does not pay or cannot give QLabel's pixels.
    bool stamp_text(QPainter& p);
    ParentBackdrop backdrop_;
    GlyphStamp stamp_;
};

// Statistic value: every text re-applies the style so that "--" and numbers
// end at the same place.
class StatLabel : public BackdropLabel {
    Q_OBJECT
public:
    static const char* const STYLE;
    explicit StatLabel(const QString& text = QString(), QWidget* parent = nullptr);
    void setText(const QString& text);
};

// Label that reports left-button presses.
class UnitLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* ev) override;
};

// Return or Enter in `widget` clicks `button` while it is enabled; otherwise
// the widget handles the key as usual.
void _bind_return_to_click(QWidget* widget, QAbstractButton* button);

}  // namespace qwt

namespace qwt {
// Filled push button: white bold text on `bg`, `hover` under the mouse,
// grey while disabled, 4 px corners.
QString button_style(const QString& bg, const QString& hover);
// Swallows wheel events so that they do not scroll the grid.
void swallow_wheel(QWidget* widget);
}  // namespace qwt
