#include "widgets/follow_table_view.h"

#include "widgets/plain_text_delegate.h"
#include "widgets/quiet_scroll_bar.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>

namespace qwt {

FollowTableView::FollowTableView(QWidget* parent) : QTableView(parent) {
    bar_ = new QuietScrollBar(Qt::Vertical);
    setVerticalScrollBar(bar_);
    // The item view's own link from the bar, which a new bar may lack.
    disconnect(bar_, SIGNAL(valueChanged(int)), this, SLOT(verticalScrollbarValueChanged(int)));
    connect(bar_, &QScrollBar::valueChanged, this, &FollowTableView::verticalScrollbarValueChanged);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setItemDelegate(new PlainTextDelegate(this));
}

void FollowTableView::paintEvent(QPaintEvent* ev) {
    {
        // The table's background (a style sheet sets it in the palette),
        // where rows do not reach as well as beneath them.
        QPainter p(viewport());
        p.fillRect(ev->rect(), palette().brush(QPalette::Base));
    }
    QTableView::paintEvent(ev);
}

void FollowTableView::follow() {
    // The range grows first, then the value follows it: the bar is judged
    // on where it ends.
    bar_->hold();
    executeDelayedItemsLayout();
    bar_->setValue(bar_->maximum());
    bar_->release();
}

void FollowTableView::setModel(QAbstractItemModel* m) {
    for (const auto& c : model_links_) disconnect(c);
    model_links_.clear();
    QTableView::setModel(m);
    rows_appended_ = false;
    if (!m) return;
    model_links_ << connect(m, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        if (parent.isValid() || first != model()->rowCount() - (last - first + 1)) rows_appended_ = false;
    });
    // Anything else that moves rows or columns takes the whole layout.
    const auto moved = [this] { rows_appended_ = false; };
    model_links_ << connect(m, &QAbstractItemModel::rowsRemoved, this, moved)
                 << connect(m, &QAbstractItemModel::rowsMoved, this, moved)
                 << connect(m, &QAbstractItemModel::columnsInserted, this, moved)
                 << connect(m, &QAbstractItemModel::columnsRemoved, this, moved)
                 << connect(m, &QAbstractItemModel::columnsMoved, this, moved)
                 << connect(m, &QAbstractItemModel::modelReset, this, moved)
                 << connect(m, &QAbstractItemModel::layoutChanged, this, moved);
}

bool FollowTableView::Shape::operator==(const Shape& o) const {
    return size == o.size && viewport == o.viewport && columns == o.columns && header_length == o.header_length &&
           header_height == o.header_height && row_height == o.row_height && header_hidden == o.header_hidden &&
           rtl == o.rtl && bar_shown == o.bar_shown;
}

FollowTableView::Shape FollowTableView::shape() const {
    const QHeaderView* hh = horizontalHeader();
    Shape s;
    // The largest viewport follows from the view's size (the style asks for
    // a moment to work it out): the size stands for it.
    s.size = size();
    s.viewport = viewport()->size();
    s.columns = hh->count();
    s.header_length = hh->length();
    s.header_height = hh->isHidden() ? 0 : hh->sizeHint().height();
    s.row_height = verticalHeader()->defaultSectionSize();
    s.header_hidden = hh->isHidden();
    s.rtl = isRightToLeft();
    s.bar_shown = bar_->isVisibleTo(this);
    return s;
}

void FollowTableView::updateGeometries() {
    QTableView::updateGeometries();
    laid_out_ = shape();
    laid_out_valid_ = true;
    max_viewport_height_ = maximumViewportSize().height();
}

void FollowTableView::doItemsLayout() {
    if (!lay_out_new_rows()) {
        ++full_layouts_;
        QTableView::doItemsLayout();
    }
    rows_laid_out_ = model() ? model()->rowCount() : 0;
    rows_appended_ = true;
}

bool FollowTableView::lay_out_new_rows() {
    const QHeaderView* vh = verticalHeader();
    const int rows = vh->count();
    const int h = vh->defaultSectionSize();
    // Only rows of one height, none hidden, as the table here has them: the
    // bar's range is then a matter of counting.
    if (!rows_appended_ || !laid_out_valid_ || rows <= rows_laid_out_ || verticalScrollMode() != ScrollPerItem ||
        !vh->isHidden() || vh->hiddenSectionCount() != 0 || h <= 0 || vh->length() != rows * h)
        return false;
    // The bar was shown, and rows already overflowed the largest viewport
    // (so it stays shown): nothing else moves.
    if (!laid_out_.bar_shown || rows_laid_out_ * h <= max_viewport_height_ || !(shape() == laid_out_)) return false;
    const int in_view = std::max(1, viewport()->height() / h);
    {
        // Its range change would queue a layout of the scroll area, to show
        // or hide the bar that stays shown.
        const QSignalBlocker quiet(bar_);
        bar_->setRange(0, rows - in_view);
    }
    const int top = (rows_laid_out_ - bar_->value()) * h;
    if (top < viewport()->height()) viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
    return true;
}

void FollowTableView::verticalScrollbarValueChanged(int value) {
    if (viewport()->underMouse()) QTableView::verticalScrollbarValueChanged(value);
}

}  // namespace qwt
