#include "widgets/follow_table_view.h"

#include "widgets/quiet_scroll_bar.h"


namespace qwt {

FollowTableView::FollowTableView(QWidget* parent) : QTableView(parent) {
    bar_ = new QuietScrollBar(Qt::Vertical);
    setVerticalScrollBar(bar_);
    // The item view's own link from the bar, which a new bar may lack.
    disconnect(bar_, SIGNAL(valueChanged(int)), this, SLOT(verticalScrollbarValueChanged(int)));
    connect(bar_, &QScrollBar::valueChanged, this, &FollowTableView::verticalScrollbarValueChanged);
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
