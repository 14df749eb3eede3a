/*
 * Draws an item as a glyph run only when it has no selection, focus, decoration, background,
 * foreground, font or check state, its display is a string, and the painter only translates on a
 * device at one pixel per unit. Every other item goes to QStyledItemDelegate::paint, as does text
 * whose GlyphRows width comes back negative. One GlyphRows is kept, set for the last font and
 * device seen. Text wider than the room between the style's margins is cut to the longest start
 * that fits with an ellipsis.
 */
#include "widgets/plain_text_delegate.h"

#include "widgets/glyph_rows.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

namespace qwt {

namespace {

// Shared by every delegate. It also counts cells too narrow for the ellipsis, where nothing is
// drawn.
long g_plain = 0;

}  // namespace

long PlainTextDelegate::plain_count() { return g_plain; }

PlainTextDelegate::PlainTextDelegate(QObject* parent)
    : QStyledItemDelegate(parent), rows_(std::make_unique<GlyphRows>()) {}

PlainTextDelegate::~PlainTextDelegate() = default;

// The GlyphRows is set up again only when the font or device differs from the previous call, so
// views or fonts that take turns set it up again on each change.
GlyphRows& PlainTextDelegate::_rows(const QFont& font, QPaintDevice* device) const {
    // The device is only compared here: a view that went may have left its
    // address to another. (The plain way is taken at one pixel per unit only.)
    if (device != device_ || font != font_) {
        rows_->set_font(font, device);
        device_ = device;
        font_ = font;
    }
    return *rows_;
}

void PlainTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const QVariant display = index.data(Qt::DisplayRole);
    const bool plain_state = !(option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) &&
                             !index.data(Qt::DecorationRole).isValid() &&
                             !index.data(Qt::BackgroundRole).isValid() &&
                             !index.data(Qt::ForegroundRole).isValid() &&
                             !index.data(Qt::FontRole).isValid() && !index.data(Qt::CheckStateRole).isValid() &&
                             display.userType() == QMetaType::QString &&
                             painter->transform().type() <= QTransform::TxTranslate &&
                             painter->device() && painter->device()->devicePixelRatioF() == 1.0;
    if (!plain_state) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QString text = display.toString();
    if (text.isEmpty()) return;
    const QWidget* w = option.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    // The style's own text margin, as its item painting leaves it.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    const QRect room = option.rect.adjusted(margin, 0, -margin, 0);
    GlyphRows& rows = _rows(option.font, painter->device());
    // A negative width means the text needs shaping (see below).
    qreal width = rows.width(text);
    if (width > room.width()) {
        // Cut at the right with an ellipsis, as the style elides: the
        // longest start that fits with it, the ellipsis alone, or nothing
        // where not even that fits.
        const QString ellipsis(QChar(0x2026));
        const qreal ew = rows.width(ellipsis);
        if (ew > room.width()) {
            ++g_plain;
            return;
        }
        width = -1;
        // Tries starts from longest to shortest. With room 50 and ellipsis 8, a start of width 40
        // fits (48 ≤ 50). An ellipsis that needs shaping skips the loop, and width -1 falls back
        // to the style.
        for (int n = text.size() - 1; n >= 0 && ew >= 0; --n) {
            const qreal w = rows.width(text.left(n));
            if (w >= 0 && w + ew <= room.width()) {
                text = text.left(n) + ellipsis;
                width = w + ew;
                break;
            }
        }
    }
    if (width < 0) {  // needs shaping
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QVariant a = index.data(Qt::TextAlignmentRole);
    const Qt::Alignment align =
        a.isValid() ? Qt::Alignment(a.toInt()) : (Qt::AlignLeft | Qt::AlignVCenter);
    const Qt::Alignment h = QStyle::visualAlignment(option.direction, align) & Qt::AlignHorizontal_Mask;
    qreal x = room.left();
    // With room left 10, width 100 and text 60, centring gives x = 30 and right alignment gives 10
    // + 99 + 1 - 60 = 50.
    if (h & Qt::AlignHCenter) x = room.left() + (room.width() - width) / 2;
    else if (h & Qt::AlignRight) x = room.right() + 1 - width;
    const QFontMetrics fm(option.font);
    // Centres the font's line box. With top 0, height 24, font height 16 and ascent 12, the
    // baseline is at 16. The alignment's vertical bits are not used.
    const int y = option.rect.top() + (option.rect.height() - fm.height()) / 2 + fm.ascent();
    // The pen is set on the view's shared painter, so it is restored afterwards.
    painter->save();
    painter->setPen(option.palette.color(option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
                                         QPalette::Text));
    rows.add(QPointF(x, y), text, option.rect.left(), option.rect.right() + 1);
    rows.flush(*painter);
    painter->restore();
    ++g_plain;
}

}  // namespace qwt
