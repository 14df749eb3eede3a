/*
 * Shows LinkHealth figures for the addresses that addrs_ returns and refreshes them from a
 * one-second timer, once in the constructor and again after the reset button. Each refresh asks
 * health_ for its rows at the current wall-clock time, resizes the table, reuses existing cells
 * and creates only missing ones. Any row whose failures() is non-zero is coloured red. The label
 * above the table shows the measured mean cycle, the interval that interval_ms_ returns, and a
 * bold hint when over_interval reports that the bus cannot keep the interval.
 */
#include "realtime/link_health_dialog.h"

#include "acquisition/link_health.h"
#include "acquisition/net_poll_thread.h"
#include "core/lang.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace qwt {

LinkHealthDialog::LinkHealthDialog(std::shared_ptr<LinkHealth> health, std::function<QVector<int>()> addrs,
                                   std::function<int()> interval_ms, QWidget* parent)
    : QDialog(parent), health_(std::move(health)), addrs_(std::move(addrs)), interval_ms_(std::move(interval_ms)) {
    setWindowTitle(qwt::tr(QStringLiteral("链路状态")));
    resize(720, 480);
    auto* vl = new QVBoxLayout(this);
    lbl_cycle = new QLabel(this);
    vl->addWidget(lbl_cycle);
    table = new QTableWidget(this);
    const QStringList heads{qwt::tr(QStringLiteral("地址")),        qwt::tr(QStringLiteral("应答")),
                            qwt::tr(QStringLiteral("超时")),        qwt::tr(QStringLiteral("CRC/帧错误")),
                            qwt::tr(QStringLiteral("异常")),        qwt::tr(QStringLiteral("响应时间(ms)")),
                            qwt::tr(QStringLiteral("最长无应答(s)"))};
    table->setColumnCount(heads.size());
    table->setHorizontalHeaderLabels(heads);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every column at least as wide as its header: equal shares clip the
    // longer English headers.
    QHeaderView* hh = table->horizontalHeader();
    hh->setSectionResizeMode(QHeaderView::Stretch);
    int need = 0;
    for (const QString& h : heads) {
        // Width one header needs: its text advance, the header margin on both sides, and 12 px of
        // slack; need keeps the widest.
        const int w = hh->fontMetrics().horizontalAdvance(h) + 2 * hh->style()->pixelMetric(QStyle::PM_HeaderMargin) + 12;
        need = std::max(need, w);
    }
    // The dialog only ever widens: with a widest header of 110 px and 7 columns it becomes 810 px
    // wide, more than the 720 set above; a narrower result keeps 720.
    resize(std::max(width(), need * int(heads.size()) + 40), height());
    vl->addWidget(table, 1);
    auto* row = new QHBoxLayout();
    auto* reset = new QPushButton(qwt::tr(QStringLiteral("重置计数")), this);
    auto* close = new QPushButton(qwt::tr(QStringLiteral("关闭")), this);
    row->addWidget(reset);
    row->addStretch(1);
    row->addWidget(close);
    vl->addLayout(row);
    // Reset clears the counters and redraws at once instead of waiting up to a second for the
    // timer.
    connect(reset, &QPushButton::clicked, this, [this] {
        health_->reset();
        refresh();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &LinkHealthDialog::refresh);
    timer->start();
    refresh();
}

void LinkHealthDialog::refresh() {
    const double now = wall_clock_now();
    // Both the address list and the time are fetched anew on each refresh, so a changed probe set
    // shows at the next tick.
    const std::vector<ProbeHealth> rows = health_->table(addrs_(), now);
    // setRowCount drops surplus rows with their items and adds empty rows; surviving items are
    // reused by the loop below.
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const ProbeHealth& p = rows[std::size_t(r)];
        const QStringList cells{QString::number(p.addr),
                                QString::number(p.answered),
                                QString::number(p.timeouts),
                                QString::number(p.framing),
                                QString::number(p.exceptions),
                                p.last_ms ? QString::number(*p.last_ms, 'f', 1) : QStringLiteral("--"),
                                QString::number(p.longest_silence_s, 'f', 1)};
        for (int c = 0; c < cells.size(); ++c) {
            QTableWidgetItem* it = table->item(r, c);
            // Items are created only the first time a cell is filled; later refreshes just set
            // text and colour.
            if (!it) {
                it = new QTableWidgetItem();
                it->setTextAlignment(Qt::AlignCenter);
                table->setItem(r, c, it);
            }
            it->setText(cells[c]);
            // The colour follows the probe as a whole, so every cell of a failing row is red.
            it->setForeground(p.failures() > 0 ? QColor(0xed, 0x40, 0x14) : QColor(0x33, 0x33, 0x33));
        }
    }
    const int interval = interval_ms_();
    const std::optional<double> cycle = health_->mean_cycle_ms();
    // The translated text carries {c} and {i} placeholders, filled by replace; with no mean cycle
    // yet, {c} becomes "--".
    QString text = qwt::tr(QStringLiteral("采集周期：实测 {c} ms，设定间隔 {i} ms"))
                       .replace(QStringLiteral("{c}"), cycle ? QString::number(*cycle, 'f', 1) : QStringLiteral("--"))
                       .replace(QStringLiteral("{i}"), QString::number(interval));
    const bool over = health_->over_interval(interval);
    if (over) text += qwt::tr(QStringLiteral("　总线跟不上设定的间隔"));
    lbl_cycle->setText(text);
    // An empty style sheet returns the label to its normal look once the interval is met again.
    lbl_cycle->setStyleSheet(over ? QStringLiteral("color:#ed4014;font-weight:bold;") : QString());
}

}  // namespace qwt
