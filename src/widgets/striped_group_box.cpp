/*
 * Paints a white panel with a full-width stripe under each row of its grid layout, alternating
 * between the two row colours by row index. paintEvent first works out each row's vertical extent
 * from the geometry of the widgets placed in it, then stretches each stripe to meet the next row's
 * stripe so that the grid spacing is covered. The constructor's object-name sheet keeps the
 * panel's labels and frames transparent so the stripes show through them.
 */
#include "widgets/striped_group_box.h"

#include <QGridLayout>
#include <QPainter>

#include <algorithm>
#include <optional>
#include <vector>

namespace qwt {

const QColor StripedGroupBox::EVEN_ROW(0xdb, 0xe8, 0xff);
const QColor StripedGroupBox::ODD_ROW(0xff, 0xff, 0xff);

StripedGroupBox::StripedGroupBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stripedGB"));
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground, true);
    // Selected by the object name set above, so only this panel and its own labels and frames lose
    // their background; the program sheet carries matching #stripedGB rules.
    setStyleSheet(QStringLiteral(
        "QWidget#stripedGB{background:transparent;}"
        "QWidget#stripedGB QLabel{background:transparent;}"
        "QWidget#stripedGB QFrame{background:transparent;}"));
}

void StripedGroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid) return;
    p.setRenderHint(QPainter::Antialiasing, false);

    // For each grid row, the topmost top and lowest bottom of the widgets starting in it; spacers
    // and nested layouts are skipped, and a row with no widget stays empty and gets no stripe.
    const int rows = grid->rowCount();
    std::vector<std::optional<std::pair<int, int>>> extent(static_cast<std::size_t>(rows));
    for (int i = 0; i < grid->count(); ++i) {
        QLayoutItem* item = grid->itemAt(i);
        if (!item || !item->widget()) continue;
        int r = 0, c = 0, rs = 1, cs = 1;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        if (r < 0 || r >= rows) continue;
        const QRect g = item->widget()->geometry();
        auto& e = extent[static_cast<std::size_t>(r)];
        const int top = g.top(), bottom = g.top() + g.height();
        if (!e)
            e = std::make_pair(top, bottom);
        else
            e = std::make_pair(std::min(e->first, top), std::max(e->second, bottom));
    }

    // An unset spacing reads as negative and counts as zero. Example: spacing 6 gives 3, so a row
    // spanning 10..30 followed by a row starting at 36 gets a stripe from 7 to 33, exactly where
    // the next stripe begins.
    const int half = std::max(0, grid->verticalSpacing()) / 2;
    for (int r = 0; r < rows; ++r) {
        const auto& e = extent[static_cast<std::size_t>(r)];
        if (!e) continue;
        const int y0 = e->first - half;
        int y1;
        // The last row, or one before an empty row, ends half a gap plus 4 px below its lowest
        // widget.
        if (r + 1 < rows && extent[static_cast<std::size_t>(r + 1)])
            y1 = extent[static_cast<std::size_t>(r + 1)]->first - half;
        else
            y1 = e->second + half + 4;
        const int h = std::max(1, y1 - y0);
        p.fillRect(QRect(0, y0, width(), h), r % 2 == 0 ? EVEN_ROW : ODD_ROW);
    }
}

}  // namespace qwt
