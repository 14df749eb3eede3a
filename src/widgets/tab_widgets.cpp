/*
 * Gathers small widgets of the real-time tab and helpers for them. RefreshCombo refreshes and
 * widens its list on each opening, and BackdropLabel paints a cached picture of its parent beneath
 * it, then stamps plain text from glyph pictures or leaves the text to QLabel. StatLabel
 * re-applies its sheet with each text, and UnitLabel reports left presses. ReturnClicker and
 * WheelSwallower are event filters parented to the widget they watch, so they are deleted with it.
 */
#include "widgets/tab_widgets.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>

#include <algorithm>

namespace qwt {

RefreshCombo::RefreshCombo(std::function<void()> refresh, QWidget* parent)
    : QComboBox(parent), refresh_(std::move(refresh)) {
    // The tooltip follows the current text, so a name cut off by a narrow box can still be read
    // whole.
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString& t) { setToolTip(t); });
}

int RefreshCombo::popup_width() const {
    // Example: a widest item of 150 px in a 120 px box gives 190; items narrower than the box give
    // the box's width.
    const QFontMetrics fm(view() ? view()->font() : font());
    int w = 0;
    for (int i = 0; i < count(); ++i) w = std::max(w, fm.horizontalAdvance(itemText(i)));
    // Item padding, frame and a scroll bar that may show.
    return std::max(width(), w + 40);
}

void RefreshCombo::showPopup() {
    // The refresh runs first, so new entries are measured and get their tooltips before the list
    // opens.
    if (refresh_) refresh_();
    for (int i = 0; i < count(); ++i) setItemData(i, itemText(i), Qt::ToolTipRole);
    if (view()) view()->setMinimumWidth(popup_width());
    QComboBox::showPopup();
}

const char* const StatLabel::STYLE = "font-size:24px;font-weight:bold;color:#333;margin-right:32px;";

BackdropLabel::BackdropLabel(const QString& text, QWidget* parent) : QLabel(text, parent), backdrop_(this) {}

// QLabel handles the event first and its result is returned unchanged; the backdrop only observes
// the event afterwards.
bool BackdropLabel::event(QEvent* ev) {
    const bool done = QLabel::event(ev);
    backdrop_.owner_event(ev);
    return done;
}

// The backdrop's filter never consumes an event, since QLabel's answer is returned regardless.
bool BackdropLabel::eventFilter(QObject* obj, QEvent* ev) {
    backdrop_.filter_event(obj, ev);
    return QLabel::eventFilter(obj, ev);
}

void BackdropLabel::paint_backdrop(QPainter& p) { backdrop_.paint(p); }

void BackdropLabel::paintEvent(QPaintEvent* ev) {
    {
        QPainter p(this);
        paint_backdrop(p);
        if (stamp_text(p)) return;
    }
    QLabel::paintEvent(ev);
}

bool BackdropLabel::stamp_text(QPainter& p) {
    const QString t = text();
    // Each refusal is a case where QLabel would draw differently: disabled text, wrapping, a
    // frame, indent, right-to-left text, rich or Markdown text, or selectable text; QLabel then
    // draws over the backdrop.
    if (t.isEmpty() || !isEnabled() || wordWrap() || frameWidth() != 0 || indent() > 0 ||
        layoutDirection() != Qt::LeftToRight || t.isRightToLeft())
        return false;
    const Qt::TextFormat format = textFormat();
    if (format == Qt::RichText || format == Qt::MarkdownText || (format == Qt::AutoText && Qt::mightBeRichText(t)))
        return false;
    if (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) return false;
    if (!GlyphStamp::worth(p, font())) return false;
    QStyleOption opt;
    opt.initFrom(this);
    const QBrush brush = opt.palette.brush(foregroundRole());
    if (brush.style() != Qt::SolidPattern) return false;
    const int m = margin();
    // The rectangle QLabel lays out its text in: the contents less the margin on every side; the
    // alignment is resolved for left-to-right only, matching the checks above.
    const QRect cr = contentsRect().adjusted(m, m, -m, -m);
    const int align = int(QStyle::visualAlignment(Qt::LeftToRight, alignment())) | Qt::TextForceLeftToRight;
    return stamp_.draw(p, cr, align, font(), brush.color(), t);
}

// The base receives empty text and this class's setText applies the style as well. setText is not
// virtual, so a call through a QLabel pointer skips the restyle.
StatLabel::StatLabel(const QString& text, QWidget* parent) : BackdropLabel(QString(), parent) { setText(text); }

void restyle(QWidget* w, const QString& sheet) {
    // Example: a second call with the same sheet changes nothing and avoids a re-polish.
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

void StatLabel::setText(const QString& text) {
    QLabel::setText(text);
    restyle(this, QString::fromLatin1(STYLE));
}

void UnitLabel::mousePressEvent(QMouseEvent* ev) {
    // The press still reaches QLabel after the signal.
    if (ev->button() == Qt::LeftButton) Q_EMIT clicked();
    QLabel::mousePressEvent(ev);
}

namespace {
class ReturnClicker : public QObject {
public:
    // A QPointer turns null once the button is deleted, and the key then reaches the widget as
    // usual.
    ReturnClicker(QAbstractButton* button, QObject* parent) : QObject(parent), button_(button) {}
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (ev->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(ev);
            if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && button_ &&
                button_->isEnabled()) {
                button_->click();
                ke->accept();
                return true;
            }
        }
        return QObject::eventFilter(obj, ev);
    }

private:
    QPointer<QAbstractButton> button_;
};
}  // namespace

void _bind_return_to_click(QWidget* widget, QAbstractButton* button) {
    // Binding the same widget twice installs a second filter; Qt asks the newest filter first, and
    // it consumes the key.
    widget->installEventFilter(new ReturnClicker(button, widget));
}

}  // namespace qwt

namespace qwt {
QString button_style(const QString& bg, const QString& hover) {
    // Both colours are substituted in one pass, so a '%' in bg is not read as a marker for hover.
    return QStringLiteral(
               "QPushButton{background:%1;color:white;font-weight:bold;border:none;"
               "border-radius:4px;}"
               "QPushButton:hover{background:%2;}"
               "QPushButton:disabled{background:#aaa;}")
        .arg(bg, hover);
}

namespace {
class WheelSwallower : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* obj, QEvent* ev) override {
        // Every wheel event is accepted and consumed, so neither the widget nor the scroll area
        // behind it sees it.
        if (ev->type() == QEvent::Wheel) {
            ev->accept();
            return true;
        }
        return QObject::eventFilter(obj, ev);
    }
};
}  // namespace

void swallow_wheel(QWidget* widget) { widget->installEventFilter(new WheelSwallower(widget)); }
}  // namespace qwt
