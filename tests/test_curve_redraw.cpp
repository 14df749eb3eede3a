// Which curves redraw and when their drawing buffers go: only plots on
// screen draw, once per frame and only when their data changed; hidden and
// scrolled-away plots hold no buffers; overlays paint from a picture; plots
// that look alike share one drawing of their axes and grid.
#include "sim_tab_fixture.h"
#include "core/profile.h"
#include "curves/overlay_paint_cache.h"
#include "curves/scenery_cache.h"
#include "curves/scenery_key.h"
#include "fake_window_services.h"
#include "realtime/network_tab.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace qwt;

// A plot filling a frame, as in a cell, for overlays to sit on.
struct PlotInFrame {
    ZoomGroup group;  // outlives the plot, which the frame deletes
    QFrame frame;
    CurveViewBox* plot;
    PlotInFrame() {
        group.y_axis_range = [] { return Range{0, 100}; };
        frame.resize(220, 130);
        plot = new CurveViewBox(&group, {}, &frame);
        plot->setGeometry(frame.rect());
    }
};

// Counts the paint events that reach the widgets it filters.
struct PaintSpy : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// While it lives, every plot draws its own scenery; afterwards plots share
// again, as by default.
struct SharingOff {
    SharingOff() { CurveViewBox::set_scenery_sharing(false); }
    ~SharingOff() { CurveViewBox::set_scenery_sharing(true); }
};

class TestCurveRedraw : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    FakeWindowServices svc_;

    std::unique_ptr<NetworkTab> make_tab(int rows, int cols) {
        auto tab = std::make_unique<NetworkTab>(&svc_);
        tab->resize(1200, 900);
        tab->sp_rows->setValue(rows);
        tab->sp_cols->setValue(cols);
        tab->_on_apply_grid();
        tab->_do_rebuild_cells();
        for (ProbeCell* c : tab->cells) c->sp_addr->setValue(c->idx + 1);
        tab->_set_all_view(1);
        tab->show();
        return tab;
    }
    static std::vector<ProbeCell*> on_screen(NetworkTab& tab) {
        std::vector<ProbeCell*> out;
        for (ProbeCell* c : tab.cells)
            if (c->plot->on_screen()) out.push_back(c);
        return out;
    }
    static bool drawn(const CurveViewBox& plot) { return !plot.stale() && plot.holds_buffers(); }
    static bool all_drawn(const std::vector<ProbeCell*>& cells) {
        return std::all_of(cells.begin(), cells.end(), [](ProbeCell* c) { return drawn(*c->plot); });
    }
    static int max_channel_diff(const QImage& a, const QImage& b) {
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                  std::abs(p.blue() - q.blue()), std::abs(p.alpha() - q.alpha())});
            }
        return worst;
    }
    // One recorded reading for the given cells, none for the others.
    static void batch(NetworkTab& tab, const std::vector<ProbeCell*>& with, double ts) {
        QVector<int> addrs;
        QVector<std::optional<double>> values;
        for (ProbeCell* c : with) {
            addrs << c->addr;
            values << 40.0 + c->idx;
        }
        tab._on_batch(addrs, values, ts, true);
    }

private Q_SLOTS:
    void initTestCase() {
        use_test_dir(dir_.path(), {});
        set_active(QStringLiteral("transmittance"));
    }
    void init() { QSettings(QStringLiteral("Qingwt"), ACTIVE().app_namespace + "_Network").clear(); }

    void plot_never_shown_holds_no_buffers() {
        ProbeCell hidden(0, nullptr);
        hidden.stack->setCurrentIndex(1);
        ProbeCell shown(1, nullptr);
        shown.stack->setCurrentIndex(1);
        shown.resize(300, 200);
        shown.show();
        QSignalSpy drawn(shown.plot, &QCustomPlot::afterReplot);
        for (int i = 0; i < 5; ++i) {
            hidden.set_value(10.0 + i, 1.7e9 + i);
            shown.set_value(10.0 + i, 1.7e9 + i);
        }
        // Once the shown plot has drawn, the frame has passed the hidden one.
        QTRY_VERIFY_WITH_TIMEOUT(drawn.count() >= 1 && !shown.plot->stale(), 10000);
        QVERIFY(shown.plot->holds_buffers());
        QVERIFY(!hidden.plot->holds_buffers());
        QVERIFY(hidden.plot->stale());
    }

    void only_changed_cells_redraw_once_per_frame() {
        auto tab = make_tab(3, 4);
        QTRY_VERIFY_WITH_TIMEOUT(!on_screen(*tab).empty() && all_drawn(on_screen(*tab)), 10000);
        const std::vector<ProbeCell*> visible = on_screen(*tab);
        QCOMPARE(int(visible.size()), 12);
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (ProbeCell* c : tab->cells) spies.push_back(std::make_unique<QSignalSpy>(c->plot, &QCustomPlot::afterReplot));
        const std::vector<ProbeCell*> changed{visible[0], visible[5], visible[11]};
        batch(*tab, changed, 1.7e9);
        QTRY_VERIFY_WITH_TIMEOUT(all_drawn(changed), 10000);
        // A later change of one cell marks a later frame: by then nothing else
        // has drawn again.
        batch(*tab, {visible[1]}, 1.7e9 + 0.1);
        QTRY_VERIFY_WITH_TIMEOUT(all_drawn({visible[1]}), 10000);
        for (ProbeCell* c : tab->cells) {
            const int expected = (c == visible[0] || c == visible[5] || c == visible[11] || c == visible[1]) ? 1 : 0;
            QCOMPARE(spies[std::size_t(c->idx)]->count(), expected);
        }
        // Off-screen cells recorded too, but drew nothing.
        for (ProbeCell* c : tab->cells)
            if (!c->plot->on_screen()) QVERIFY(!c->plot->holds_buffers());
    }

    // Cells that show the same window draw their axes and grid once between
    // them, and each only its own data over that: every plot looks exactly
    // as when it draws all of itself. Cases: a cell zoomed on its own keeps
    // its own; a zoom copied to every cell, after which all but the zoomed
    // one follow the next reading again.
    void shared_scenery_looks_like_the_plots_own_data() {
        QTest::addColumn<bool>("sync");
        QTest::newRow("one cell zoomed") << false;
        QTest::newRow("zoom copied to all, then a reading") << true;
    }
    void shared_scenery_looks_like_the_plots_own() {
        QFETCH(bool, sync);
        auto tab = make_tab(3, 4);
        tab->_zoom_group.sync = sync;
        QTRY_VERIFY_WITH_TIMEOUT(!on_screen(*tab).empty() && all_drawn(on_screen(*tab)), 10000);
        const std::vector<ProbeCell*> visible = on_screen(*tab);
        int k = 0;
        auto readings = [&](int n) {
            for (int end = k + n; k < end; ++k) {
                QVector<int> addrs;
                QVector<std::optional<double>> values;
                for (ProbeCell* c : visible) {
                    addrs << c->addr;
                    values << 30.0 + 3 * c->idx + ((k + c->idx) % 3) * 7;
                }
                tab->_on_batch(addrs, values, 1.7e9 + k * 0.7, true);
            }
        };
        readings(6);
        ProbeCell* zoomed = visible[sync ? 0 : 4];
        QTRY_VERIFY_WITH_TIMEOUT(all_drawn(visible), 10000);
        // As a wheel turn does it.
        zoomed->plot->_follow_time = false;
        zoomed->plot->_scale(1 / CurveViewBox::ZOOM, 40);
        QTRY_VERIFY_WITH_TIMEOUT(all_drawn(visible), 10000);
        readings(1);
        QTRY_VERIFY_WITH_TIMEOUT(all_drawn(visible), 10000);
        int sharing = 0;
        std::vector<QImage> shared;
        for (ProbeCell* c : visible) {
            sharing += c->plot->shares_scenery() ? 1 : 0;
            shared.push_back(c->plot->grab().toImage());
        }
        // The columns of a grid differ in width by a pixel at most: each size
        // draws its scenery once and the other cells of that size share it.
        QVERIFY2(sharing >= int(visible.size()) / 2, qPrintable(QString::number(sharing)));

        SharingOff off;
        for (ProbeCell* c : visible) c->plot->request_replot();
        QTRY_VERIFY_WITH_TIMEOUT(all_drawn(visible), 10000);
        for (std::size_t i = 0; i < visible.size(); ++i) {
            QVERIFY(!visible[i]->plot->shares_scenery());
            const QImage own = visible[i]->plot->grab().toImage();
            QCOMPARE(shared[i].size(), own.size());
            QVERIFY2(max_channel_diff(shared[i], own) == 0, qPrintable(QStringLiteral("cell %1").arg(visible[i]->idx)));
        }
    }

    // A plot that has drawn another window since offering its scenery gives
    // nothing for the old one: the plot asking draws its own.
    void scenery_of_a_plot_that_moved_on_is_not_taken() {
        ZoomGroup group;
        group.y_axis_range = [] { return Range{0, 100}; };
        QWidget window;
        auto* a = new CurveViewBox(&group, {}, &window);
        auto* b = new CurveViewBox(&group, {}, &window);
        a->setGeometry(0, 0, 200, 120);
        b->setGeometry(0, 130, 200, 120);
        for (CurveViewBox* p : {a, b}) {
            p->addGraph()->setData({0, 1, 2, 3}, {10, 50, 30, 70});
            p->set_y_range({0, 100});
        }
        window.resize(200, 250);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(drawn(*a) && drawn(*b), 10000);
        SceneryCache::instance().clear();
        a->set_x_range({0, 4});
        a->request_replot();
        QTRY_VERIFY_WITH_TIMEOUT(drawn(*a), 10000);
        a->set_x_range({1, 5});
        a->request_replot();
        QTRY_VERIFY_WITH_TIMEOUT(drawn(*a), 10000);
        b->set_x_range({0, 4});
        b->request_replot();
        QTRY_VERIFY_WITH_TIMEOUT(drawn(*b), 10000);
        QVERIFY(!b->shares_scenery());
        // The window it asked for is now drawn, and another plot can have it.
        a->set_x_range({0, 4});
        a->request_replot();
        QTRY_VERIFY_WITH_TIMEOUT(drawn(*a), 10000);
        QVERIFY(a->shares_scenery());
        const QImage with = a->grab().toImage();
        SharingOff off;
        a->request_replot();
        QTRY_VERIFY_WITH_TIMEOUT(drawn(*a), 10000);
        QVERIFY(max_channel_diff(with, a->grab().toImage()) == 0);
    }

    // The parts of the scenery above the data that are drawn hold every
    // pixel that shows, and little else: an axis in the corner of a plot
    // is not the whole plot.
    void ink_bands_hold_every_visible_pixel_data() {
        QTest::addColumn<QVector<QRect>>("painted");
        QTest::addColumn<int>("max_area");
        QTest::newRow("nothing") << QVector<QRect>{} << 0;
        QTest::newRow("axes in an L") << QVector<QRect>{{15, 14, 2, 36}, {15, 48, 80, 2}, {20, 44, 1, 4}} << 700;
        QTest::newRow("single corner pixels") << QVector<QRect>{{0, 0, 1, 1}, {108, 63, 1, 1}} << 16;
        QTest::newRow("faint text across the top") << QVector<QRect>{{3, 0, 100, 7}} << 700;
    }
    void ink_bands_hold_every_visible_pixel() {
        QFETCH(QVector<QRect>, painted);
        QFETCH(int, max_area);
        QImage image(109, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            for (const QRect& r : painted) p.fillRect(r, QColor(0, 0, 0, 1));
        }
        const QVector<QRect> ink = ink_bands(image);
        int area = 0;
        for (const QRect& r : ink) {
            QVERIFY(image.rect().contains(r));
            area += r.width() * r.height();
        }
        QVERIFY2(area <= max_area, qPrintable(QString::number(area)));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) == 0) continue;
                QVERIFY2(std::any_of(ink.begin(), ink.end(), [&](const QRect& r) { return r.contains(x, y); }),
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
    }

    // Whatever changes how axes, grid or background look tells two plots'
    // sceneries apart; their data do not.
    void scenery_key_tells_looks_apart() {
        struct Case {
            const char* name;
            std::function<void(CurveViewBox&)> change;
            bool same;
        };
        const std::vector<Case> cases{
            {"nothing", [](CurveViewBox&) {}, true},
            {"other data", [](CurveViewBox& p) { p.graph(0)->setData({0, 1}, {5, 6}); }, true},
            {"x range", [](CurveViewBox& p) { p.set_x_range({0, 10.5}); }, false},
            {"y range", [](CurveViewBox& p) { p.set_y_range({0, 99}); }, false},
            {"tick labels", [](CurveViewBox& p) { p.yAxis->setTickLabels(false); }, false},
            {"axis label", [](CurveViewBox& p) { p.yAxis->setLabel(QStringLiteral("%")); }, false},
            {"tick label font", [](CurveViewBox& p) { p.xAxis->setTickLabelFont(QFont(QStringLiteral("Serif"), 20)); }, false},
            {"grid pen", [](CurveViewBox& p) { p.xAxis->grid()->setPen(QPen(Qt::red)); }, false},
            {"base pen width", [](CurveViewBox& p) { p.yAxis->setBasePen(QPen(Qt::black, 2)); }, false},
            {"sub-grid", [](CurveViewBox& p) { p.yAxis->grid()->setSubGridVisible(true); }, false},
            {"minimum margins", [](CurveViewBox& p) { p.axisRect()->setMinimumMargins(QMargins(30, 5, 5, 5)); }, false},
            {"locale", [](CurveViewBox& p) { p.setLocale(QLocale(QLocale::German)); }, false},
            {"second axis shown", [](CurveViewBox& p) { p.yAxis2->setVisible(true); }, false},
            {"plot background", [](CurveViewBox& p) { p.setBackground(QBrush(Qt::yellow)); }, false},
            {"data background", [](CurveViewBox& p) { p.axisRect()->setBackground(QBrush(Qt::lightGray)); }, false},
            {"size", [](CurveViewBox& p) { p.setViewport(QRect(0, 0, 201, 120)); }, false},
            {"pixel ratio", [](CurveViewBox& p) { p.setBufferDevicePixelRatio(2); }, false},
        };
        ZoomGroup group;
        for (const Case& c : cases) {
            CurveViewBox a(&group), b(&group);
            for (CurveViewBox* p : {&a, &b}) {
                p->resize(200, 120);
                p->setBackground(Qt::white);
                p->addGraph()->setData({0, 1, 2}, {1, 2, 3});
                p->set_x_range({0, 10});
                p->set_y_range({0, 100});
                share_pens_and_brushes(*p);  // as a full draw does: equal pens shared
            }
            c.change(b);
            const SceneryKey ka = a.scenery_key(), kb = b.scenery_key();
            QVERIFY2(ka.known && kb.known, c.name);
            QVERIFY2((ka == kb) == c.same, c.name);
        }
        // A ticker of another kind, or a background picture, is not described
        // by the key: it matches nothing.
        CurveViewBox p(&group);
        p.xAxis->setTicker(QSharedPointer<QCPAxisTickerTime>::create());
        QVERIFY(!p.scenery_key().known);
        CurveViewBox q(&group);
        QPixmap picture(8, 8);
        picture.fill(Qt::gray);
        q.setBackground(picture);
        QVERIFY(!q.scenery_key().known);
        // Nor does a plot given another axis or layer after its key was
        // first taken.
        CurveViewBox r(&group), s(&group);
        QVERIFY(r.scenery_key().known && s.scenery_key().known);
        r.axisRect()->addAxis(QCPAxis::atLeft);
        s.addLayer(QStringLiteral("marks"));
        QVERIFY(!r.scenery_key().known);
        QVERIFY(!s.scenery_key().known);
    }

    void scrolled_away_and_hidden_plots_give_buffers_back_data() {
        QTest::addColumn<bool>("by_view");
        QTest::newRow("scrolled out of sight") << false;
        QTest::newRow("value view shown instead") << true;
    }
    void scrolled_away_and_hidden_plots_give_buffers_back() {
        QFETCH(bool, by_view);
        auto tab = make_tab(1, 1);
        ProbeCell* first = tab->cells[0];
        QTRY_VERIFY_WITH_TIMEOUT(first->plot->on_screen() && all_drawn({first}), 10000);
        if (by_view) {
            tab->_set_all_view(0);
            QTRY_VERIFY_WITH_TIMEOUT(!first->plot->holds_buffers(), 10000);
            tab->_set_all_view(1);
            QTRY_VERIFY_WITH_TIMEOUT(all_drawn({first}), 10000);
        } else {
            ProbeCell* later = tab->cells[3];
            QVERIFY(!later->plot->holds_buffers());
            tab->scroll_area->ensureWidgetVisible(later, 0, 0);
            QTRY_VERIFY_WITH_TIMEOUT(later->plot->on_screen() && all_drawn({later}), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!first->plot->holds_buffers(), 10000);
            QVERIFY(!first->plot->on_screen());
        }
    }

    void overlay_paints_from_picture_until_its_look_changes() {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* label = new QLabel(QStringLiteral("12"));
        label->setStyleSheet(QStringLiteral("QLabel{background:#2d8cf0;color:white;border-radius:13px;}"));
        layout->addWidget(label);
        auto* cache = new OverlayPaintCache(label, [label] { return label->text(); });
        host.resize(120, 60);
        host.show();
        QTRY_VERIFY_WITH_TIMEOUT(cache->cached(), 10000);
        const int real = cache->real_paints();
        // Repaints from beneath (the plot's frames) use the picture.
        for (int i = 0; i < 3; ++i) label->repaint();
        QCOMPARE(cache->real_paints(), real);
        // A new text is painted for real, then pictured again.
        label->setText(QStringLiteral("13"));
        label->repaint();
        QCOMPARE(cache->real_paints(), real + 1);
        QTRY_VERIFY_WITH_TIMEOUT(cache->cached(), 10000);
        label->repaint();
        QCOMPARE(cache->real_paints(), real + 1);

        // Another overlay that looks the same shares the picture; one that
        // looks otherwise does not.
        auto* twin = new QLabel(QStringLiteral("13"));
        auto* other = new QLabel(QStringLiteral("14"));
        for (QLabel* l : {twin, other}) {
            l->setStyleSheet(label->styleSheet());
            l->setFixedSize(label->size());
            layout->addWidget(l);
        }
        label->setFixedSize(label->size());
        auto* twin_cache = new OverlayPaintCache(twin, [twin] { return twin->text(); });
        auto* other_cache = new OverlayPaintCache(other, [other] { return other->text(); });
        QTRY_VERIFY_WITH_TIMEOUT(cache->cached() && twin_cache->cached() && other_cache->cached(), 10000);
        QCOMPARE(twin_cache->picture_id(), cache->picture_id());
        QVERIFY(other_cache->picture_id() != cache->picture_id());
    }

    // The plot draws the overlays on it in its own paint; the overlays'
    // paints then draw nothing, and the pixels are the same. A hidden plot
    // draws nothing, and the overlay paints itself again.
    void plot_draws_the_overlays_on_it() {
        PlotInFrame f;
        QFrame& frame = f.frame;
        CurveViewBox* plot = f.plot;
        auto* label = new QLabel(QStringLiteral("12"), &frame);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral(
            "QLabel{background:#2d8cf0;color:white;border-radius:13px;font-weight:bold;font-size:11pt;}"));
        label->setGeometry(4, 100, 26, 26);
        label->raise();
        auto* cache = new OverlayPaintCache(label, [label] { return label->text(); });
        plot->add_overlay(cache);
        frame.show();
        QTRY_VERIFY_WITH_TIMEOUT(cache->cached() && !plot->stale(), 10000);

        const int real = cache->real_paints(), own = cache->picture_paints();
        const QImage hosted = frame.grab(label->geometry()).toImage();
        QCOMPARE(cache->picture_paints(), own);
        cache->set_host(nullptr);
        const QImage self = frame.grab(label->geometry()).toImage();
        QCOMPARE(cache->picture_paints(), own + 1);
        QCOMPARE(hosted, self);
        cache->set_host(plot);

        // A new look is painted by the overlay itself, never from the old picture.
        label->setText(QStringLiteral("13"));
        frame.grab();
        QCOMPARE(cache->real_paints(), real + 1);

        plot->hide();
        QTRY_VERIFY_WITH_TIMEOUT(cache->cached(), 10000);
        const int before_hidden = cache->picture_paints();
        frame.grab();
        QCOMPARE(cache->picture_paints(), before_hidden + 1);
    }

    // While the plot draws an overlay, Qt leaves the overlay (and its edit)
    // out of the plot's frames altogether; what changes its look brings it
    // back, in the same pass or at once.
    void resting_overlay_gets_no_paint_events() {
        PlotInFrame f;
        QFrame& frame = f.frame;
        CurveViewBox* plot = f.plot;
        auto* box = new QSpinBox(&frame);
        box->setRange(0, 254);
        box->setValue(17);
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
        box->setGeometry(170, 4, 39, 22);
        box->setFocusPolicy(Qt::NoFocus);
        box->findChild<QLineEdit*>()->setFocusPolicy(Qt::NoFocus);
        auto* edit = box->findChild<QLineEdit*>();
        auto* cache = new OverlayPaintCache(box, [edit] { return edit->text(); });
        plot->add_overlay(cache);
        PaintSpy spy;
        box->installEventFilter(&spy);
        edit->installEventFilter(&spy);
        frame.show();
        QTRY_VERIFY_WITH_TIMEOUT(cache->cached() && !plot->stale(), 10000);
        plot->repaint();
        QVERIFY(cache->resting());

        // Frames of the plot: no paint event reaches the box or its edit.
        spy.paints = 0;
        for (int i = 0; i < 3; ++i) plot->repaint();
        QCOMPARE(spy.paints, 0);
        const QImage rested = frame.grab(box->geometry()).toImage();

        // A value set with the box's signals blocked still wakes it, and it
        // paints in the pass that shows the new value, not at the plot's
        // next frame.
        const int real = cache->real_paints();
        {
            const QSignalBlocker block(box);
            box->setValue(18);
        }
        QTRY_VERIFY_WITH_TIMEOUT(cache->real_paints() > real, 10000);
        QVERIFY(frame.grab(box->geometry()).toImage() != rested);

        // Rests again once pictured; other wakers.
        auto rest_again = [&] {
            if (!QTest::qWaitFor([&] { return cache->cached(); }, 10000)) return false;
            plot->repaint();
            return cache->resting();
        };
        QVERIFY(rest_again());
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(box, &enter);
        QVERIFY(!cache->resting());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(box, &leave);
        QVERIFY(rest_again());
        box->move(160, 4);
        QVERIFY(!cache->resting());
        QVERIFY(rest_again());
        // Over a hidden plot the box paints itself.
        plot->hide();
        QVERIFY(!cache->resting());
        spy.paints = 0;
        frame.repaint();
        QVERIFY(spy.paints > 0);
        QVERIFY(box->updatesEnabled());
    }

    // Moved to a screen of another pixel ratio, the plot draws with buffers
    // of the new ratio in the same paint.
    void plot_follows_the_pixel_ratio() {
        ZoomGroup group;
        group.y_axis_range = [] { return Range{0, 100}; };
        CurveViewBox plot(&group);
        plot.resize(160, 100);
        plot.show();
        QTRY_VERIFY_WITH_TIMEOUT(plot.holds_buffers() && !plot.stale(), 10000);
        plot.setBufferDevicePixelRatio(plot.devicePixelRatioF() * 2);
        const QImage img = plot.grab().toImage();
        QCOMPARE(plot.bufferDevicePixelRatio(), plot.devicePixelRatioF());
        // The axes are there: dark pixels in the bottom left.
        bool drawn = false;
        for (int y = img.height() / 2; y < img.height() && !drawn; ++y)
            for (int x = 0; x < img.width() / 2 && !drawn; ++x) drawn = img.pixelColor(x, y).lightness() < 100;
        QVERIFY(drawn);
    }

    // The picture stands in for the real paint, background and border
    // included: both leave the same pixels.
    // So it does on a plain widget inside the styled frame, as on a plot:
    // the frame's style sheet reaches the overlay all the same.
    void overlay_picture_looks_like_its_real_paint_data() {
        QTest::addColumn<bool>("spin");
        QTest::addColumn<bool>("nested");
        QTest::newRow("number badge") << false << false;
        QTest::newRow("address box") << true << false;
        QTest::newRow("number badge on a plain widget") << false << true;
    }
    void overlay_picture_looks_like_its_real_paint() {
        QFETCH(bool, spin);
        QFETCH(bool, nested);
        QFrame frame;
        frame.setStyleSheet(QStringLiteral("QFrame{background:white;border:1px solid #dcdfe6;border-radius:4px;}"));
        QWidget* inner = nested ? new QWidget(&frame) : nullptr;
        if (inner) inner->setGeometry(0, 0, 100, 60);
        QWidget& host = inner ? *inner : static_cast<QWidget&>(frame);
        QWidget* overlay;
        if (spin) {
            auto* box = new QSpinBox(&host);
            box->setRange(0, 254);
            box->setValue(17);
            box->setButtonSymbols(QAbstractSpinBox::NoButtons);
            box->setAlignment(Qt::AlignCenter);
            box->setStyleSheet(QStringLiteral(
                "QSpinBox{background-color:#ffffff;border:1px solid #2d8cf0;border-radius:3px;"
                "font-weight:bold;font-size:9pt;padding:0;margin:0;}"));
            box->setGeometry(20, 10, 39, 22);
            overlay = box;
        } else {
            auto* label = new QLabel(QStringLiteral("12"), &host);
            label->setAlignment(Qt::AlignCenter);
            label->setStyleSheet(QStringLiteral(
                "QLabel{background:#2d8cf0;color:white;border-radius:13px;font-weight:bold;font-size:11pt;}"));
            label->setGeometry(20, 10, 26, 26);
            overlay = label;
        }
        auto* cache = new OverlayPaintCache(overlay, {});
        frame.resize(100, 60);
        frame.show();
        // A focused overlay always paints for real.
        overlay->setFocusPolicy(Qt::NoFocus);
        for (QWidget* w : overlay->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
        overlay->clearFocus();
        QTRY_VERIFY_WITH_TIMEOUT(cache->cached(), 10000);
        const int real = cache->real_paints();
        const QImage pictured = host.grab(overlay->geometry()).toImage();
        QCOMPARE(cache->real_paints(), real);
        cache->invalidate();
        const QImage painted = host.grab(overlay->geometry()).toImage();
        QCOMPARE(cache->real_paints(), real + 1);
        // Blending the picture rounds edge pixels a little differently.
        QCOMPARE(pictured.size(), painted.size());
        QVERIFY2(max_channel_diff(pictured, painted) <= 8, "picture and real paint differ");
        // The background is there at all: the middle is not the frame's white.
        const QColor middle = painted.pixelColor(painted.width() / 2, 2);
        QVERIFY(spin ? middle == QColor(Qt::white) || middle.blue() > 200 : middle.blue() > 200);
    }
};

QTEST_MAIN(TestCurveRedraw)
#include "test_curve_redraw.moc"
