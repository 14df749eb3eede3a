// An item delegate for tables of short plain text that many views show at
// once: the probe cells' record tables, a hundred of them taking a row each
// batch.
//
// An item in its plain state (not selected, not current in a focused view,
// characters that need no shaping) is drawn as a glyph run from characters
// looked up once per view, elided at the right as the style elides; the
// style's item painting lays the text out and measures it for eliding on
// every paint. Anything else goes to QStyledItemDelegate, which also gives
// the sizes.
#pragma once
#include <QFont>
#include <QStyledItemDelegate>

#include <memory>

namespace qwt {

class GlyphRows;

class PlainTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit PlainTextDelegate(QObject* parent = nullptr);
    ~PlainTextDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Items drawn the plain way since the start (for tests).
    static long plain_count();

private:
    // The characters looked up for this font on this device.
    GlyphRows& _rows(const QFont& font, QPaintDevice* device) const;
    std::unique_ptr<GlyphRows> rows_;
    mutable QFont font_;
    mutable const QPaintDevice* device_ = nullptr;
};

}  // namespace qwt
