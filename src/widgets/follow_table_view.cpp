#include "widgets/follow_table_view.h"

#include "widgets/plain_text_delegate.h"
#include "widgets/quiet_scroll_bar.h"

#include <QPaintEvent>
#include <QPainter>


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

void FollowTableView::verticalScrollbarValueChanged(int value) {
    if (viewport()->underMouse()) QTableView::verticalScrollbarValueChanged(value);
}

}  // namespace qwt
