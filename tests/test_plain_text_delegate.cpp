// The record tables' delegate must show what the style's own item painting
// shows: the same text at the same place, cut the same way where a column
// is narrow; a value drawn elsewhere or cut differently is a misread.
#include "image_gap.h"
#include "widgets/follow_table_view.h"
#include "widgets/plain_text_delegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QtTest>

using namespace qwt;

namespace {
QImage shot(QStandardItemModel* model, QAbstractItemDelegate* delegate, const QVector<int>& widths, bool select) {
    QTableView view;
    view.setItemDelegate(delegate);
    view.setModel(model);
    view.verticalHeader()->setVisible(false);
    for (int c = 0; c < widths.size(); ++c) view.setColumnWidth(c, widths[c]);
    view.resize(360, 160);
    if (select) view.selectRow(1);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return {};
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}
}  // namespace

class TestPlainTextDelegate : public QObject {
    Q_OBJECT
private slots:
    // Columns wide enough, a little too narrow (elided), room for the
    // ellipsis alone and for nothing; left-aligned times, centred values and
    // Chinese marks; a selected row, which the style draws.
    void same_pixels_as_the_style_data() {
        QTest::addColumn<QVector<int>>("widths");
        QTest::addColumn<bool>("select");
        QTest::newRow("wide") << QVector<int>{110, 80, 60} << false;
        QTest::newRow("elided") << QVector<int>{60, 34, 30} << false;
        QTest::newRow("ellipsis or nothing") << QVector<int>{14, 10, 22} << false;
        QTest::newRow("a row selected") << QVector<int>{110, 50, 60} << true;
    }
    void same_pixels_as_the_style() {
        QFETCH(QVector<int>, widths);
        QFETCH(bool, select);
        QStandardItemModel model(4, 3);
        const QStringList times{"19:50:50.193", "19:50:50.443", "19:50:50.693", "19:50:50.943"};
        const QStringList values{"90.36", "-1.50", "100.00", "0.00"};
        const QStringList marks{"正常", "上限", "下限", "Normal"};
        for (int r = 0; r < 4; ++r) {
            model.setItem(r, 0, new QStandardItem(times[r]));
            for (int c = 1; c < 3; ++c) {
                auto* it = new QStandardItem(c == 1 ? values[r] : marks[r]);
                it->setData(int(Qt::AlignCenter), Qt::TextAlignmentRole);
                model.setItem(r, c, it);
            }
        }
        QStyledItemDelegate style_delegate;
        PlainTextDelegate plain;
        const QImage want = shot(&model, &style_delegate, widths, select);
        const long before = PlainTextDelegate::plain_count();
        const QImage got = shot(&model, &plain, widths, select);
        QVERIFY(!want.isNull() && !got.isNull());
        QCOMPARE(largest_channel_gap(want, got), 0);
        // The plain way was taken for the unselected items.
        QVERIFY(PlainTextDelegate::plain_count() > before);
    }

    // The following table's viewport paints its own background, also where
    // no row reaches, so nothing beneath it needs painting for a new row.
    void follow_table_fills_below_its_rows() {
        QWidget back;
        back.setStyleSheet(QStringLiteral("QWidget{background:#fff0ed;}"));
        back.resize(300, 200);
        FollowTableView view(&back);
        QStandardItemModel model(1, 2);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("12:00:00.000")));
        view.setModel(&model);
        view.resize(300, 200);
        back.show();
        QVERIFY(QTest::qWaitForWindowExposed(&back));
        QVERIFY(view.viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
        const QImage img = view.viewport()->grab().toImage();
        const QColor base = view.palette().color(QPalette::Base);
        QCOMPARE(img.pixelColor(img.width() / 2, img.height() - 3), base);
    }
};

QTEST_MAIN(TestPlainTextDelegate)
#include "test_plain_text_delegate.moc"
