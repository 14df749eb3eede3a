// Probe cell: colours and texts, the five-failure rule, recording caps,
// table rows, the curve window and the address box; what a reading
// repaints, and tables out of sight.
#include "core/profile.h"
#include "curves/curve_buffer.h"
#include "curves/curve_view_box.h"
#include "realtime/cell_value_label.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"
#include "realtime/record_table_model.h"
#include "widgets/quiet_scroll_bar.h"
#include "widgets/style.h"

#include <QDateTime>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QSettings>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>
#include <vector>

using namespace qwt;

class TestProbeCell : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    static QString style(const ProbeCell& c) { return c.lbl_value->styleSheet(); }
    static double ts0() { return QDateTime(QDate(2024, 5, 6), QTime(10, 20, 30)).toMSecsSinceEpoch() / 1000.0; }
    // A cell in `window`, under the program's style, on screen and showing
    // its table; null when it did not come on screen.
    static ProbeCell* cell_showing_table(QWidget& window, int height) {
        window.setStyleSheet(STYLE);
        auto* lay = new QVBoxLayout(&window);
        auto* c = new ProbeCell(1, nullptr, &window);
        lay->addWidget(c);
        window.resize(320, height);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) return nullptr;
        c->stack->setCurrentIndex(2);
        return QTest::qWaitFor([c] { return c->table_on_screen(); }) ? c : nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        set_app_dir(dir_.path());
        set_active(QStringLiteral("transmittance"));
    }

    void states_data() {
        QTest::addColumn<int>("alert");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("bg_alert");
        QTest::newRow("normal") << 0 << "#2d8cf0" << false;
        QTest::newRow("below low") << 1 << "#ed4014" << true;
        QTest::newRow("above high") << 2 << "#e6a23c" << true;
    }
    void states() {
        QFETCH(int, alert);
        QFETCH(QString, color);
        QFETCH(bool, bg_alert);
        ProbeCell c(1, nullptr);
        QVERIFY(style(c).contains("#bbb"));
        QCOMPARE(c.lbl_value->text(), QStringLiteral("--"));
        c.set_value(12.3456, ts0(), alert);
        QVERIFY(style(c).contains(color));
        QVERIFY(c.lbl_value->text().startsWith("12.346"));
        QVERIFY(c.lbl_value->text().contains("%</span>"));
        QCOMPARE(c.styleSheet().contains("#fff0ed"), bg_alert);
        QCOMPARE(c.view_frame->styleSheet().contains("#ed4014"), bg_alert);
        QCOMPARE(c.last_alert, alert);
        // Back to normal clears the background.
        c.set_value(1.0, ts0() + 1, 0);
        QVERIFY(!c.styleSheet().contains("#fff0ed"));
        QVERIFY(style(c).contains("#2d8cf0"));
    }

    void five_failures() {
        ProbeCell c(1, nullptr);
        c.set_value(50.0, ts0(), 2);
        for (int i = 0; i < 4; ++i) c.set_value(std::nullopt, ts0() + i);
        QVERIFY(c.lbl_value->text().startsWith("50.000"));
        QVERIFY(style(c).contains("#e6a23c"));
        QCOMPARE(c.last_value, std::optional<double>(50.0));
        c.set_value(std::nullopt, ts0() + 5);
        QCOMPARE(c.lbl_value->text(), QStringLiteral("--"));
        QVERIFY(style(c).contains("#bbb"));
        QVERIFY(!c.last_value);
        QCOMPARE(c.last_alert, 0);
        QVERIFY(!c.styleSheet().contains("#fff0ed"));
        QCOMPARE(int(c.records.size()), 1);  // empty readings are never recorded
        c.set_value(7.0, ts0() + 6);
        QVERIFY(c.lbl_value->text().startsWith("7.000"));
        // One failure after a value: the count starts again.
        c.set_value(std::nullopt, ts0() + 7);
        QVERIFY(c.lbl_value->text().startsWith("7.000"));
    }

    void display_only() {
        ProbeCell c(1, nullptr);
        c.stack->setCurrentIndex(2);
        c.set_value(3.0, ts0(), 1, false);
        // The label of a page not shown takes its colour when it is shown.
        QCOMPARE(c.value_color(), QStringLiteral("#ed4014"));
        QVERIFY(!style(c).contains("#ed4014"));
        QVERIFY(c.records.empty());
        QVERIFY(!c.has_times());
        QVERIFY(!c.t0);
        QCOMPARE(c.table_view()->model()->rowCount(), 0);
        c.stack->setCurrentIndex(0);
        QVERIFY(style(c).contains("#ed4014"));
    }

    void table_rows() {
        ProbeCell c(1, nullptr);
        c.set_value(1.23456, ts0() + 0.9999, 0);
        QVERIFY(!c.table);  // no view before the table is first shown
        c.stack->setCurrentIndex(2);  // built from the records
        QVERIFY(c.table && c.table->isVisibleTo(&c) && c.table->model() == c.table_model);
        c.set_value(2.5, ts0() + 1.5, 1);  // appended live
        c.set_value(3.5, ts0() + 2, 2);
        QCOMPARE(c.table_view()->model()->rowCount(), 3);
        QCOMPARE(c.table_view()->model()->index(0, 0).data().toString(), QStringLiteral("10:20:30.999"));
        QCOMPARE(c.table_view()->model()->index(0, 1).data().toString(), QStringLiteral("1.235"));
        QCOMPARE(c.table_view()->model()->index(0, 2).data().toString(), QStringLiteral("正常"));
        QCOMPARE(c.table_view()->model()->index(1, 0).data().toString(), QStringLiteral("10:20:31.500"));
        QCOMPARE(c.table_view()->model()->index(1, 2).data().toString(), QStringLiteral("下限"));
        QCOMPARE(c.table_view()->model()->index(2, 2).data().toString(), QStringLiteral("上限"));
        QCOMPARE(c.table_view()->model()->index(1, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        c.set_decimals(5);
        QCOMPARE(c._decimals, 3);
        c.set_decimals(1);
        QCOMPARE(c.table_view()->model()->index(0, 1).data().toString(), QStringLiteral("1.2"));
        // The value label is brought up to date when its page is shown.
        QVERIFY(!c.lbl_value->text().startsWith("3.5"));
        c.stack->setCurrentIndex(0);
        QVERIFY(c.lbl_value->text().startsWith("3.5"));
        c.stack->setCurrentIndex(2);
        c.set_decimals(-1);
        QCOMPARE(c.table_view()->model()->index(2, 1).data().toString(), QStringLiteral("4"));
        c.clear_data();
        QCOMPARE(c.table_view()->model()->rowCount(), 0);
        c.set_decimals(2);
        QCOMPARE(c.lbl_value->text(), QStringLiteral("--"));
    }

    void records_cap() {
        ProbeCell c(1, nullptr);
        const double t = ts0();
        for (int i = 0; i < MAX_TABLE_ROWS + 5; ++i) c.set_value(double(i % 100), t + i * 0.01);
        QCOMPARE(int(c.records.size()), MAX_TABLE_ROWS);
        QCOMPARE(c.records.front().ts, t + 5 * 0.01);
        QCOMPARE(c.times_count(), MAX_TABLE_ROWS + 5);  // the curve keeps more
        // While the table shows, the oldest row goes with the oldest record.
        c.stack->setCurrentIndex(2);
        QCOMPARE(c.table_view()->model()->rowCount(), MAX_TABLE_ROWS);
        c.set_value(42.0, t + 1000);
        QCOMPARE(c.table_view()->model()->rowCount(), MAX_TABLE_ROWS);
        QCOMPARE(c.table_view()->model()->index(MAX_TABLE_ROWS - 1, 1).data().toString(), QStringLiteral("42.000"));
        QCOMPARE(c.table_view()->model()->index(0, 1).data().toString(), QString::number(c.records.front().value, 'f', 3));
    }

    void curve_buffer_cap() {
        CurveBuffer b(1000);
        // The first point takes the room for all; the points never move
        // until the cap is reached (no copy of a whole curve in one batch).
        b.push(0, 0);
        const QCPGraphData* first = &*b.constBegin();
        for (int i = 1; i < 1000; ++i) b.push(i, -i);
        QCOMPARE(&*b.constBegin(), first);
        for (int i = 1000; i < 5000; ++i) b.push(i, -i);
        QCOMPARE(b.size(), 1000);
        QCOMPARE(b.key_at(0), 4000.0);
        QCOMPARE(b.last_key(), 4999.0);
        QVERIFY(b.bytes_reserved() <= (1000 + 1000 / 64 + 16) * sizeof(QCPGraphData));
        // An earlier time stays sorted.
        b.push(4500.5, 1);
        QCOMPARE(b.size(), 1000);
        bool sorted = true;
        for (int i = 1; i < b.size(); ++i) sorted = sorted && b.key_at(i - 1) <= b.key_at(i);
        QVERIFY(sorted);
        b.release();
        QVERIFY(b.isEmpty());
        QCOMPARE(b.bytes_reserved(), std::size_t(0));
    }

    // Buffers that fill in step (the cells of a grid) compact on different
    // points: never more than a couple in one round, and the points stay
    // the newest cap of them, in order.
    void curve_buffers_compact_apart() {
        const int cap = 64000, n = 100;  // a compaction period of 1000 points
        std::vector<std::unique_ptr<CurveBuffer>> bufs;
        for (int i = 0; i < n; ++i) bufs.push_back(std::make_unique<CurveBuffer>(cap));
        int worst = 0, total = 0;
        for (int k = 0; k < cap + 3000; ++k) {
            int moved = 0;
            for (auto& b : bufs) {
                const QCPGraphData* front = &*b->constBegin();
                b->push(k, k);
                if (k >= cap && &*b->constBegin() < front) ++moved;
            }
            worst = std::max(worst, moved);
            total += moved;
        }
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("%1 buffers compacted in one round").arg(worst)));
        QVERIFY(total >= 2 * n);  // each compacted, about once per period
        for (auto& b : bufs) {
            QCOMPARE(b->size(), cap);
            QCOMPARE(b->key_at(0), double(3000));
            QCOMPARE(b->last_key(), double(cap + 2999));
            QVERIFY(b->bytes_reserved() <= std::size_t(cap + cap / 64) * sizeof(QCPGraphData));
        }
    }

    void time_window() {
        ProbeCell c(1, nullptr);
        c.stack->setCurrentIndex(1);
        c.set_value(1.0, ts0());
        QCOMPARE(c.plot->x_range(), (Range{0, 1}));
        c.set_value(2.0, ts0() + 25);
        QCOMPARE(c.plot->x_range(), (Range{15, 26}));
        // Held after a manual zoom: the window stops moving.
        c.plot->_follow_time = false;
        c.set_value(2.0, ts0() + 30);
        QCOMPARE(c.plot->x_range(), (Range{15, 26}));
        c.plot->reset_view();
        QCOMPARE(c.plot->x_range(), (Range{20, 31}));
        QCOMPARE(c.plot->y_range(), ACTIVE().y_range);
        // Clearing restarts the time axis.
        c.clear_data();
        c.set_value(1.0, ts0() + 100);
        QCOMPARE(c.plot->x_range(), (Range{0, 1}));
    }

    void address() {
        QSettings s(QStringLiteral("Qingwt"), ACTIVE().app_namespace + QStringLiteral("_Network"));
        s.clear();
        s.sync();
        ProbeCell c0(0, nullptr), c7(7, nullptr);
        QCOMPARE(c0.addr, 1);
        QCOMPARE(c7.addr, 0);
        QCOMPARE(c7.sp_addr->text(), QStringLiteral(" "));
        c7.sp_addr->setValue(12);
        QCOMPARE(QSettings(QStringLiteral("Qingwt"), ACTIVE().app_namespace + "_Network")
                     .value("probe_addr_7")
                     .toInt(),
                 12);
        c7.set_value(5.0, ts0());
        // Deleting the text means 0: data cleared, key stored as 0.
        c7.sp_addr->setFocus();
        c7.sp_addr->selectAll();
        QTest::keyClick(c7.sp_addr, Qt::Key_Backspace);
        QCOMPARE(c7.sp_addr->value(), 0);
        QCOMPARE(c7.addr, 0);
        QVERIFY(c7.records.empty());
        QCOMPARE(c7.lbl_value->text(), QStringLiteral("--"));
        int pos = 0;
        QString blank;
        QCOMPARE(c7.sp_addr->validate(blank, pos), QValidator::Acceptable);
        QString bad = "300";
        QVERIFY(c7.sp_addr->validate(bad, pos) != QValidator::Acceptable);
        // A wheel turn over the unfocused box leaves the address alone.
        c7.sp_addr->setValue(1);
        c7.set_value(5.0, ts0());
        c7.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c7));
        c7.setFocus();
        const QPoint p = c7.sp_addr->rect().center();
        QWheelEvent down(p, c7.sp_addr->mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(c7.sp_addr, &down);
        QCOMPARE(c7.addr, 1);
        QCOMPARE(int(c7.records.size()), 1);
    }

    // In the curve view the overlays are the plot's children, in the same
    // places, hidden ones still hidden; elsewhere the frame's. What they
    // leave unhandled passes the plot by: over the badge a wheel turn zooms
    // nothing, a hover takes no focus, a drag pans nothing.
    void overlays_ride_on_the_plot() {
        ProbeCell c(1, nullptr);
        c.resize(320, 220);
        c.lbl_addr->hide();
        c.sp_addr->hide();
        c.set_value(5.0, ts0());
        c.set_value(6.0, ts0() + 1);
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        const auto at = [&c](QWidget* w) { return QRect(w->mapTo(c.view_frame, QPoint()), w->size()); };
        QTRY_COMPARE(at(c.lbl_badge).bottom(), c.view_frame->height() - 5);
        const QRect badge = at(c.lbl_badge);
        for (int view : {1, 0, 2, 1}) {
            c.stack->setCurrentIndex(view);
            QWidget* holder = view == 1 ? static_cast<QWidget*>(c.plot) : c.view_frame;
            for (QWidget* w : {static_cast<QWidget*>(c.lbl_badge), static_cast<QWidget*>(c.sp_addr),
                               static_cast<QWidget*>(c.lbl_addr)})
                QCOMPARE(w->parentWidget(), holder);
            QCOMPARE(at(c.lbl_badge), badge);
            QVERIFY(c.lbl_badge->isVisible());
            QVERIFY(c.sp_addr->isHidden());
        }
        c.resize(360, 260);
        QTRY_COMPARE(at(c.lbl_badge).bottom(), c.view_frame->height() - 5);
        QCOMPARE(at(c.lbl_badge).left(), 4);

        // What Qt hands the plot from the badge, and the same on the plot.
        const QPoint on_badge = c.lbl_badge->geometry().center();
        const QPoint on_plot = c.plot->axisRect()->rect().center();
        const auto ranges = [&c] { return std::make_pair(c.plot->x_range(), c.plot->y_range()); };
        const auto wheel = [&c](QPoint p) {
            QWheelEvent turn(p, c.plot->mapToGlobal(p), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
            QApplication::sendEvent(c.plot, &turn);
        };
        const auto mouse = [&c](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent ev(type, p, c.plot->mapToGlobal(p), button, held, Qt::NoModifier);
            QApplication::sendEvent(c.plot, &ev);
        };
        const auto before = ranges();
        wheel(on_badge);
        QVERIFY(ranges() == before);
        c.view_frame->setFocus();
        mouse(QEvent::MouseMove, on_badge, Qt::NoButton, Qt::NoButton);
        QVERIFY(!c.plot->hasFocus());
        mouse(QEvent::MouseButtonPress, on_badge, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, on_badge + QPoint(60, -40), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, on_badge + QPoint(60, -40), Qt::LeftButton, Qt::NoButton);
        QVERIFY(ranges() == before);
        QVERIFY(c.plot->_follow_time);
        // On the plot itself: hover focus, pan and zoom as ever.
        mouse(QEvent::MouseMove, on_plot, Qt::NoButton, Qt::NoButton);
        QVERIFY(c.plot->hasFocus());
        mouse(QEvent::MouseButtonPress, on_plot, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, on_plot + QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, on_plot + QPoint(40, 30), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!c.plot->_follow_time);
        wheel(on_plot);
        QVERIFY(ranges() != before);
    }

    // A new reading repaints the value's text alone: not the cell, its
    // frame, the stack beneath or the overlays, and it lays nothing out
    // (a label in a layout would lay out the whole grid again).
    void reading_repaints_value_alone() {
        QWidget window;
        auto* lay = new QVBoxLayout(&window);
        auto* c = new ProbeCell(1, nullptr, &window);
        lay->addWidget(c);
        window.resize(320, 220);
        c->set_value(12.0, ts0());  // the colour of readings, set before the window shows
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        c->_recalc_font();
        QVERIFY(c->lbl_value->text().startsWith("12.000"));
        QVERIFY(c->lbl_value->testAttribute(Qt::WA_OpaquePaintEvent));
        struct Counter : QObject {
            std::map<QObject*, int> paints, layouts;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++paints[o];
                if (e->type() == QEvent::LayoutRequest) ++layouts[o];
                return false;
            }
        } n;
        const QList<QWidget*> around = {&window,       c,          c->view_frame, c->stack,
                                        c->lbl_badge, c->sp_addr, c->lbl_addr};
        // What showing and fitting left to do is done first.
        for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents();
        window.repaint();
        for (QWidget* w : around) w->installEventFilter(&n);
        c->lbl_value->installEventFilter(&n);
        for (int i = 1; i <= 3; ++i) {
            c->set_value(12.0 + i * 11.1, ts0() + i);
            QTRY_COMPARE(n.paints[c->lbl_value], i);
        }
        QVERIFY(c->lbl_value->text().startsWith("45.300"));
        for (QWidget* w : around) {
            QVERIFY2(n.paints[w] == 0, w->metaObject()->className());
            QVERIFY2(n.layouts[w] == 0, w->metaObject()->className());
        }
        // The look of the value view is the one it had: the stack's drawing
        // beneath the text, the text in the label's colour.
        const QImage shot = c->grab().toImage();
        const QPoint mid = c->lbl_value->mapTo(c, c->lbl_value->contentsRect().center());
        bool blue = false;
        for (int x = 0; x < shot.width() && !blue; ++x)
            blue = shot.pixelColor(x, mid.y()) == QColor(QStringLiteral("#2d8cf0"));
        QVERIFY(blue);
        QCOMPARE(shot.pixelColor(c->lbl_value->mapTo(c, QPoint(c->lbl_value->width() / 2, 3))), QColor(Qt::white));
    }

    // A table in sight takes each reading as its last row and shows it;
    // its scroll bar repaints only when the handle moves.
    void table_row_repaints_bar_only_when_it_moves() {
        QWidget window;
        ProbeCell* c = cell_showing_table(window, 220);
        QVERIFY(c);
        QScrollBar* bar = c->table->verticalScrollBar();
        int i = 0;
        const auto feed = [&](int n) {
            for (const int end = i + n; i < end; ++i) c->set_value(10.0 + i, ts0() + i);
        };
        feed(400);  // the handle at its least length
        QTRY_VERIFY(bar->isVisible() && bar->value() == bar->maximum());

        struct Counter : QObject {
            std::map<QObject*, int> paints;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++paints[o];
                return false;
            }
        } n;
        for (int k = 0; k < 4; ++k) QCoreApplication::sendPostedEvents();
        window.repaint();
        bar->installEventFilter(&n);
        c->table->viewport()->installEventFilter(&n);
        c->installEventFilter(&n);
        const int layouts = c->table->full_layouts();
        for (int k = 1; k <= 3; ++k) {
            // The row is shown: the viewport paints again (once, or twice
            // when a loaded machine lets a paint in before the scroll).
            const int seen = n.paints[c->table->viewport()];
            feed(1);
            QTRY_VERIFY(n.paints[c->table->viewport()] > seen);
            QCOMPARE(bar->value(), bar->maximum());
            QCOMPARE(c->table->model()->rowCount(), i);
        }
        QCOMPARE(n.paints[bar], 0);
        // The rows cost no whole layout, yet the view is as one would make
        // it: the same range, and the same pixels.
        QCOMPARE(c->table->full_layouts(), layouts);
        const QImage quick = c->table->viewport()->grab().toImage();
        const int range = bar->maximum();
        static_cast<QTableView*>(c->table)->QTableView::doItemsLayout();
        QCOMPARE(bar->maximum(), range);
        QCOMPARE(c->table->viewport()->grab().toImage(), quick);
        // Nor the cell beneath the table: its viewport is opaque.
        QCOMPARE(n.paints[c], 0);
        // Newest in sight: the last row lies in the viewport.
        const QRect last = c->table->visualRect(c->table->model()->index(i - 1, 1));
        QVERIFY(c->table->viewport()->rect().intersects(last));

        // Few rows: each moves the handle, and the bar shows it.
        c->clear_data();
        feed(2);
        QTRY_VERIFY(bar->value() == bar->maximum());
        const int before = n.paints[bar];
        QTRY_VERIFY(n.paints[bar] > before || bar->maximum() == 0);
        if (bar->maximum() == 0) {
            feed(8);
            QTRY_VERIFY(n.paints[bar] > before);
        }
        QCOMPARE(bar->value(), bar->maximum());
    }

    // The bar keeps its size hint, and gives the style's anew when a style
    // sheet, the font or the orientation changes it.
    void quiet_bar_size_hint_follows_the_style() {
        QuietScrollBar bar(Qt::Vertical);
        QScrollBar plain(Qt::Vertical);
        QCOMPARE(bar.sizeHint(), plain.sizeHint());
        const QString wide = QStringLiteral("QScrollBar:vertical{width:23px;} QScrollBar:horizontal{height:19px;}");
        bar.setStyleSheet(wide);
        plain.setStyleSheet(wide);
        QCOMPARE(bar.sizeHint().width(), 23);
        QCOMPARE(bar.sizeHint(), plain.sizeHint());
        bar.setOrientation(Qt::Horizontal);
        plain.setOrientation(Qt::Horizontal);
        QCOMPARE(bar.sizeHint(), plain.sizeHint());
        QFont big = bar.font();
        big.setPointSize(big.pointSize() * 3);
        bar.setFont(big);
        plain.setFont(big);
        QCOMPARE(bar.sizeHint(), plain.sizeHint());
    }

    // The table paints its own background: white, and the alert colour of
    // its frame while the probe is over a limit, also below its rows.
    void table_background_follows_alert() {
        QWidget window;
        ProbeCell* c = cell_showing_table(window, 320);
        QVERIFY(c);
        const auto below_rows = [&] {
            const QImage img = c->table->viewport()->grab().toImage();
            return img.pixelColor(img.width() / 2, img.height() - 2);
        };
        c->set_value(12.0, ts0(), 2);
        QTRY_COMPARE(below_rows(), QColor(0xff, 0xf0, 0xed));
        c->set_value(12.0, ts0() + 1, 0);
        QTRY_COMPARE(below_rows(), QColor(Qt::white));
    }

    // Tables out of sight (scrolled out of the grid, or the tab behind
    // another) lay nothing out as readings come; back in sight they show
    // every record, the newest at the bottom.
    void table_out_of_sight_catches_up() {
        QWidget window;  // stays on screen while the area hides, as a tab does
        auto* outer = new QVBoxLayout(&window);
        auto* area_p = new QScrollArea(&window);
        QScrollArea& area = *area_p;
        outer->addWidget(area_p);
        auto* inner = new QWidget;
        auto* v = new QVBoxLayout(inner);
        ProbeCell* cells[2];
        for (int i = 0; i < 2; ++i) {
            cells[i] = new ProbeCell(i + 1, nullptr);
            cells[i]->setFixedHeight(220);
            v->addWidget(cells[i]);
        }
        area.setWidget(inner);
        area.setWidgetResizable(true);
        area.setFixedSize(320, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ProbeCell* a = cells[0];
        ProbeCell* b = cells[1];
        for (ProbeCell* c : cells) c->stack->setCurrentIndex(2);
        QTRY_VERIFY(a->table_on_screen() && !b->table_on_screen());
        QSignalSpy inserted(b->table_model, &QAbstractItemModel::rowsInserted);
        const auto feed = [&](int from, int n) {
            for (int i = from; i < from + n; ++i)
                for (ProbeCell* c : cells) c->set_value(10.0 + i, ts0() + i);
        };
        feed(0, 30);
        QCOMPARE(a->table->model()->rowCount(), 30);
        QCOMPARE(b->table->model()->rowCount(), 0);
        QCOMPARE(inserted.count(), 0);
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        QTRY_VERIFY(b->table_on_screen());
        b->follow_if_pending();  // as the tab does when its grid scrolls
        QCOMPARE(b->table->model()->rowCount(), 30);
        QCOMPARE(b->table->model()->index(29, 1).data().toString(), QStringLiteral("39.000"));
        QScrollBar* bar = b->table->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        // Hidden with its tab: nothing while away, all on return.
        area.hide();
        feed(30, 5);
        QCOMPARE(b->table->model()->rowCount(), 30);
        area.show();
        QTRY_COMPARE(b->table->model()->rowCount(), 35);
        QTRY_VERIFY(bar->value() == bar->maximum());
        QCOMPARE(b->table->model()->index(34, 1).data().toString(), QStringLiteral("44.000"));
    }

    // The reading and its unit are drawn from glyph tables: the same pixels
    // as text drawn on the same baseline, in the sizes a cell uses, with a
    // unit that needs fallback glyphs too.
    void value_text_same_pixels_as_drawn_text_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("px");
        QTest::newRow("small") << QStringLiteral("-12.345") << QStringLiteral("%") << 14;
        QTest::newRow("middle") << QStringLiteral("99.876") << QStringLiteral("lx") << 30;
        QTest::newRow("large") << QStringLiteral("1234567") << QStringLiteral("cd/m²") << 60;
        QTest::newRow("no unit") << QStringLiteral("0.000") << QString() << 40;
        QTest::newRow("fault text") << QStringLiteral("超时") << QString() << 24;
    }
    void value_text_same_pixels_as_drawn_text() {
        QFETCH(QString, number);
        QFETCH(QString, unit);
        QFETCH(int, px);
        QWidget holder;
        holder.setStyleSheet(QStringLiteral("background:white;"));
        auto* l = new CellValueLabel(&holder);
        l->setStyleSheet(
            QStringLiteral("font-size:%1px;font-weight:bold;color:#1a7f37;font-family:Consolas;").arg(px));
        l->setGeometry(0, 0, 12 * px, 2 * px);
        holder.resize(l->size());
        holder.show();
        const int unit_px = std::max(8, px / 2);
        l->show_value(QString());
        const QImage blank = l->grab().toImage();
        l->show_value(number, unit, unit_px);
        const QImage got = l->grab().toImage();
        QVERIFY(got != blank);

        QImage want = blank;
        {
            QFont uf = l->font();
            uf.setPixelSize(unit_px);
            const QFontMetrics nm(l->font()), um(uf);
            const int nw = nm.horizontalAdvance(number), uw = unit.isEmpty() ? 0 : um.horizontalAdvance(unit);
            const int ascent = unit.isEmpty() ? nm.ascent() : std::max(nm.ascent(), um.ascent());
            const int height = ascent + (unit.isEmpty() ? nm.descent() : std::max(nm.descent(), um.descent()));
            const QRect cr = l->contentsRect();
            const int left = cr.left() + (cr.width() - nw - uw) / 2;
            const int baseline = cr.top() + (cr.height() - height) / 2 + ascent;
            QPainter p(&want);
            p.setPen(QColor(QStringLiteral("#1a7f37")));
            p.setFont(l->font());
            p.drawText(QPoint(left, baseline), number);
            p.setFont(uf);
            if (!unit.isEmpty()) p.drawText(QPoint(left + nw, baseline), unit);
        }
        QCOMPARE(got, want);
    }

    void units_in_cell() {
        set_active(QStringLiteral("irradiance"));
        ProbeCell c(1, nullptr);
        c.set_value(1234.5678, ts0());
        QCOMPARE(c.lbl_value->text(), QStringLiteral("1234.6"));
        set_active(QStringLiteral("transmittance"));
    }
};

QTEST_MAIN(TestProbeCell)
#include "test_probe_cell.moc"
