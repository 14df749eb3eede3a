// Small widgets of the real-time tab.
#pragma once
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

// Statistic value: every text re-applies the style so that "--" and numbers
// end at the same place.
class StatLabel : public QLabel {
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
