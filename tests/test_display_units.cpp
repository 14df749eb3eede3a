// Number formats, display units and the axis and grid arithmetic of the
// real-time display.
#include "core/cell_fit.h"
#include "core/probe_grid.h"
#include "core/units_format.h"
#include "core/y_axis.h"

#include <QtTest>

using namespace qwt;

// Registers Range with Qt's meta-type system, which QTest::addColumn<qwt::Range> and QFETCH need
// before Range can serve as a data column.
Q_DECLARE_METATYPE(qwt::Range)

namespace {
// Units are indexed 0, 1 and 2 in this order, and each factor multiplies a raw W/m² value into the
// shown one: with factor 0.1, 12000 W/m² shows as 1200.0, and 150 W/m² is 15000 in the first unit.
const UnitList IRR = {{QStringLiteral("uW/cm²"), 100.0}, {QStringLiteral("W/m²"), 1.0},
                      {QStringLiteral("mW/cm²"), 0.1}};
}

class TestDisplayUnits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected texts keep at most five digits by dropping decimals as the integer part grows
    // (99.123, 100.00, 1234.6, 12346), but never fewer than zero decimals, so six integer digits
    // print whole; the minus sign is not counted, and the decimals argument caps the rest.
    void compact_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 0.5 << 3 << "0.500";
        QTest::newRow("two digits") << 99.12345 << 3 << "99.123";
        QTest::newRow("three digits") << 100.0 << 3 << "100.00";
        QTest::newRow("four digits") << 1234.5678 << 3 << "1234.6";
        QTest::newRow("five digits") << 12345.678 << 3 << "12346";
        QTest::newRow("six digits shown whole") << 123456.7 << 3 << "123457";
        QTest::newRow("negative") << -3.2 << 3 << "-3.200";
        // Rounding comes after the number of decimals is chosen: 99.9996 has two integer digits,
        // so it keeps three decimals and rounds to 100.000, six digits.
        QTest::newRow("rounding adds a figure") << 99.9996 << 3 << "100.000";
        QTest::newRow("zero") << 0.0 << 3 << "0.000";
        QTest::newRow("no decimals") << 12.7 << 0 << "13";
        QTest::newRow("one decimal") << 12.34 << 1 << "12.3";
    }
    void compact() {
        QFETCH(double, v);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(_fmt_compact(v, decimals), text);
    }

    // Each widest text is five nines, with the point moved one place left per decimal; zero and
    // negative decimals both give the whole number 99999.
    void widest_text() {
        QCOMPARE(_max_compact_text(0), QStringLiteral("99999"));
        QCOMPARE(_max_compact_text(-1), QStringLiteral("99999"));
        QCOMPARE(_max_compact_text(1), QStringLiteral("9999.9"));
        QCOMPARE(_max_compact_text(2), QStringLiteral("999.99"));
        QCOMPARE(_max_compact_text(3), QStringLiteral("99.999"));
    }

    void big_value_text() {
        // With unit "%", a text with one integer digit gains a leading space, so 0.5 becomes "
        // 0.500" and lines up with "99.123"; the "W/m²" row at zero has no space.
        QCOMPARE(avg_text(0.0, "%", 1.0, 3), QStringLiteral(" 0.000"));
        QCOMPARE(avg_text(0.5, "%", 1.0, 3), QStringLiteral(" 0.500"));
        QCOMPARE(avg_text(99.12345, "%", 1.0, 3), QStringLiteral("99.123"));
        QCOMPARE(avg_text(100.0, "%", 1.0, 3), QStringLiteral("100.00"));
        QCOMPARE(avg_text(0.0, "W/m²", 1.0, 3), QStringLiteral("0.000"));
        // The raw value is multiplied by the factor before formatting: 12000 × 0.1 = 1200, which
        // the five-digit rule shows as 1200.0.
        QCOMPARE(avg_text(12000, "W/m²", 0.1, 3), QStringLiteral("1200.0"));
        // fmt_fixed rounds to exactly the given decimals, with no five-digit limit.
        QCOMPARE(fmt_fixed(45.6789, 2), QStringLiteral("45.68"));
    }

    // A unit steps up while the shown value, raw × factor, reaches 10000, and it may step more
    // than once: 1e7 is 1e9 in the first unit and 1e7 in the second, so it ends in the third. In
    // the second unit 9999 stays and 10000 moves on, and a small value never moves back to an
    // earlier unit.
    void unit_switch_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<double>("raw");
        QTest::addColumn<int>("to");
        QTest::newRow("9999 stays") << 1 << 9999.0 << 1;
        QTest::newRow("10000 steps up") << 1 << 10000.0 << 2;
        QTest::newRow("never back down") << 2 << 5.0 << 2;
        // 150 W/m² is 15000 in the first unit, so it steps; in the second it is 150, below 10000,
        // so it stops there.
        QTest::newRow("uW 150 W/m2 steps once") << 0 << 150.0 << 1;
        QTest::newRow("uW huge steps to last") << 0 << 1e7 << 2;
        QTest::newRow("last unit is the end") << 2 << 1e9 << 2;
    }
    void unit_switch() {
        QFETCH(int, from);
        QFETCH(double, raw);
        QFETCH(int, to);
        QCOMPARE(auto_switch_unit(raw, IRR, from), to);
    }
    // With one unit or an empty list there is nowhere to step, so index 0 comes back even for 1e9.
    void unit_switch_single_unit() {
        const UnitList pct = {{QStringLiteral("%"), 1.0}};
        QCOMPARE(auto_switch_unit(1e9, pct, 0), 0);
        QCOMPARE(auto_switch_unit(1e9, UnitList(), 0), 0);
    }

    // The stored setting wins when it converts to an index inside the list, as the int 0 and the
    // string "2" do. An empty, out-of-range (7) or non-numeric ("x") setting falls back to the
    // index of the named default, and to 0 when that name is not in the list ("lux").
    void default_unit() {
        QCOMPARE(default_unit_idx(QVariant(), IRR, QStringLiteral("W/m²")), 1);
        QCOMPARE(default_unit_idx(QVariant(0), IRR, QStringLiteral("W/m²")), 0);
        QCOMPARE(default_unit_idx(QVariant("2"), IRR, QStringLiteral("W/m²")), 2);
        QCOMPARE(default_unit_idx(QVariant(7), IRR, QStringLiteral("W/m²")), 1);
        QCOMPARE(default_unit_idx(QVariant("x"), IRR, QStringLiteral("W/m²")), 1);
        QCOMPARE(default_unit_idx(QVariant(), IRR, QStringLiteral("lux")), 0);
    }

    void unit_font() {
        // These rows pin the unit font against the value font: 110 gives 44 when the flag is true
        // and 35 when false, while 10 gives 9 rather than 4, so small sizes are not scaled down in
        // proportion.
        QCOMPARE(unit_font_px(110, true), 44);
        QCOMPARE(unit_font_px(110, false), 35);
        QCOMPARE(unit_font_px(10, true), 9);
        // The cell unit font is 40 % of its argument at 40 (16), but 20 gives 10, not 8.
        QCOMPARE(cell_unit_font_px(40), 16);
        QCOMPARE(cell_unit_font_px(20), 10);
    }

    void font_fit() {
        // Width grows 6 px per px of size; height equals size.
        auto w = [](int px) { return px * 6; };
        auto h = [](int px) { return px; };
        // The result is the largest size up to the first argument that fits both limits: width 600
        // allows 600 / 6 = 100 and height 200 allows 200, so 100; a height of 50 caps it at 50,
        // and ample room stops at the 130 passed in.
        QCOMPARE(fit_font_px(110, 600, 200, 40, w, h), 100);
        QCOMPARE(fit_font_px(110, 6000, 50, 40, w, h), 50);
        QCOMPARE(fit_font_px(130, 6000, 6000, 40, w, h), 130);
        QCOMPARE(fit_font_px(110, 10, 10, 40, w, h), 10);   // nothing fits
        QCOMPARE(fit_font_px(110, 0, 100, 40, w, h), 40);   // no room yet
        // A negative height is treated like a zero width and gives the minimum 40, while the 10 ×
        // 10 row above returns 10, below that minimum.
        QCOMPARE(fit_font_px(110, 100, -5, 40, w, h), 40);
    }

    // y_axis_range spans centre ± offset, cut to 0 and upper: 100 ± 10 gives 90..110, 0 ± 1 gives
    // 0..1, and 3 ± 50 with upper 10 gives 0..10. The limit matches the smaller distance from the
    // centre to 0 or to upper (centre 100 with upper 110 gives 10), but it is never below 1, as
    // centre 0 shows.
    void y_range_data() {
        QTest::addColumn<int>("center");
        QTest::addColumn<int>("offset");
        QTest::addColumn<double>("upper");
        QTest::addColumn<qwt::Range>("range");
        QTest::addColumn<int>("limit");
        QTest::newRow("transmittance default") << 55 << 55 << 110.0 << Range{0, 110} << 55;
        QTest::newRow("centre 100") << 100 << 10 << 110.0 << Range{90, 110} << 10;
        QTest::newRow("centre 0") << 0 << 1 << 110.0 << Range{0, 1} << 1;
        QTest::newRow("irradiance default") << 5 << 5 << 10000.0 << Range{0, 10} << 5;
        QTest::newRow("offset beyond both ends") << 3 << 50 << 10.0 << Range{0, 10} << 3;
    }
    void y_range() {
        QFETCH(int, center);
        QFETCH(int, offset);
        QFETCH(double, upper);
        QFETCH(qwt::Range, range);
        QFETCH(int, limit);
        QCOMPARE(y_axis_range(center, offset, upper), range);
        QCOMPARE(y_offset_limit(center, upper), limit);
    }

    // The rows match ranges 0..2·half taken from the steps 1, 2 and 5 times a power of ten at or
    // above the value: 37.2 gives 0..50, 100 stays at 0..100, and 100.5 needs 0..200. Nothing is
    // returned when the current high end already reaches the value or already equals upper; a
    // value above upper stops at upper / 2.
    void auto_grow_data() {
        QTest::addColumn<double>("vmax");
        QTest::addColumn<double>("cur_high");
        QTest::addColumn<double>("upper");
        QTest::addColumn<int>("half");  // -1: no change
        QTest::newRow("37.2 -> 0..50") << 37.2 << 10.0 << 10000.0 << 25;
        QTest::newRow("180 -> 0..200") << 180.0 << 10.0 << 10000.0 << 100;
        QTest::newRow("above the top -> top") << 20000.0 << 10.0 << 10000.0 << 5000;
        QTest::newRow("covered already") << 20.0 << 50.0 << 10000.0 << -1;
        QTest::newRow("equal to the high end") << 50.0 << 50.0 << 10000.0 << -1;
        QTest::newRow("transmittance at its top") << 150.0 << 110.0 << 110.0 << -1;
        QTest::newRow("exact decade") << 100.0 << 10.0 << 10000.0 << 50;
        QTest::newRow("just above a decade") << 100.5 << 10.0 << 10000.0 << 100;
        // 5 cannot be 2·half: the range becomes 0..6 so that it covers 4.2.
        QTest::newRow("top of five") << 4.2 << 2.0 << 10000.0 << 3;
        // The smallest result here is half 1, a range of 0..2, although 0..1 would also cover 0.5.
        QTest::newRow("below one") << 0.5 << 0.0 << 10000.0 << 1;
    }
    void auto_grow() {
        QFETCH(double, vmax);
        QFETCH(double, cur_high);
        QFETCH(double, upper);
        QFETCH(int, half);
        // got is empty when the axis need not grow; otherwise it holds the half, used as both
        // centre and offset.
        const auto got = auto_grow_half(vmax, cur_high, upper);
        if (half < 0) {
            QVERIFY(!got);
            return;
        }
        QVERIFY(got);
        QCOMPARE(*got, half);
        // The grown range covers the value unless the instrument's top cuts it.
        const Range r = y_axis_range(*got, std::max(1, *got), upper);
        QVERIFY(r.second >= std::min(vmax, upper));
    }

    void time_window_and_clamps() {
        // The window ends one past the time t and reaches span back from t, cut at 0: t = 25 with
        // span 10 gives 15..26, and t = 0 gives 0..1.
        QCOMPARE(time_window(0, 10), (Range{0, 1}));
        QCOMPARE(time_window(25, 10), (Range{15, 26}));
        // clamp_x moves a range that starts below 0 so that it starts at 0 and keeps its width of
        // 10, and it returns nothing for a range already inside.
        QCOMPARE(clamp_x({-3, 7}), std::optional<Range>(Range{0, 10}));
        QVERIFY(!clamp_x({2, 7}));
        // clamp_y cuts each end that lies outside the limits. It returns nothing both when the
        // range is already inside and when no part of it is inside.
        QCOMPARE(clamp_y({-20, 140}, {0, 110}), std::optional<Range>(Range{0, 110}));
        QCOMPARE(clamp_y({20, 140}, {0, 110}), std::optional<Range>(Range{20, 110}));
        QVERIFY(!clamp_y({20, 60}, {0, 110}));
        QVERIFY(!clamp_y({120, 140}, {0, 110}));  // nothing left inside: unchanged
        // Scaling by 1/1.3 about 55 narrows 0..110 to a width of 110 / 1.3 and keeps its middle at
        // 55; QCOMPARE on doubles allows a small relative error, so rounding in the division does
        // not fail it.
        const Range z = scale_range({0, 110}, 1 / 1.3, 55);
        QCOMPARE(z.second - z.first, 110 / 1.3);
        QCOMPARE((z.first + z.second) / 2, 55.0);
    }

    // initial_cell_count keeps the count of cells between 10 and 100: 1x1 rises to 10, 9x15 = 135
    // is capped at 100, and 3x4 gives 16, more than its 12 cells. The heights match (viewport − 4
    // − 6 × (rows − 1)) / rows rounded down, so 3 rows in 616 px give 600 / 3 = 200 and 9 rows in
    // 900 px give 848 / 9 = 94; results below 80 come out as 80.
    void grid_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("viewport");
        QTest::addColumn<int>("cells");
        QTest::addColumn<int>("height");
        QTest::newRow("1x1") << 1 << 1 << 600 << 10 << 596;
        QTest::newRow("1x1 small viewport") << 1 << 1 << 50 << 10 << 80;
        QTest::newRow("3x4") << 3 << 4 << 616 << 16 << 200;
        QTest::newRow("9 rows in 300 px") << 9 << 1 << 300 << 10 << 80;
        QTest::newRow("9x15 capped") << 9 << 15 << 900 << 100 << 94;
    }
    void grid() {
        QFETCH(int, rows);
        QFETCH(int, cols);
        QFETCH(int, viewport);
        QFETCH(int, cells);
        QFETCH(int, height);
        QCOMPARE(initial_cell_count(rows, cols, 10, 100), cells);
        QCOMPARE(cell_height(viewport, rows, 6, 2, 2), std::optional<int>(height));
    }
    void grid_helpers() {
        // A zero viewport gives no height at all, rather than the 80 floor.
        QVERIFY(!cell_height(0, 3, 6, 2, 2));
        QCOMPARE(cell_place(0, 4), std::make_pair(0, 0));
        // Index 13 in 4 columns is row 3, column 1, both counted from 0.
        QCOMPARE(cell_place(13, 4), std::make_pair(3, 1));
        std::vector<int> addrs(100, 0);
        // With no non-zero entry the result is 0; otherwise it is the highest index that holds a
        // non-zero value, 57 here, whatever lower entries hold.
        QCOMPARE(last_configured_index(addrs), 0);
        addrs[57] = 9;
        addrs[3] = 1;
        QCOMPARE(last_configured_index(addrs), 57);
        // A position counts as near the bottom when it is within the margin of the total: 900 ≥
        // 1000 − 100 is, and 899 is not.
        QVERIFY(near_bottom(900, 1000, 100));
        QVERIFY(!near_bottom(899, 1000, 100));
    }

    // A small cell's value goes beside the address box and the badge, never
    // under them; widths here are 4 px per font pixel, heights 1 px.
    void value_place_data() {
        QTest::addColumn<QSize>("view");
        QTest::addColumn<QRect>("addr");
        QTest::addColumn<QRect>("badge");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<int>("px");
        // The area fills the band between the address box and the badge, with a small gap on each
        // side, so this large cell gets y 28 to 267; its 382 px width at 4 px per font pixel gives
        // 95, under the 110 cap.
        QTest::newRow("large cell: the middle band, bound by its width")
            << QSize(400, 300) << QRect(300, 4, 96, 22) << QRect(4, 270, 26, 26)
            << QRect(QPoint(9, 28), QPoint(390, 267)) << 95;
        // In a small cell the area starts right of the badge, whose right edge is at x 29, at x
        // 32; its 65 px width over 4 gives 16, below the 40 passed as the minimum.
        QTest::newRow("5x10 cell: right of the badge, below the address")
            << QSize(106, 68) << QRect(29, 4, 73, 22) << QRect(4, 38, 26, 26)
            << QRect(QPoint(32, 28), QPoint(96, 67)) << 16;
        QTest::newRow("address hidden: the band above the badge")
            << QSize(106, 68) << QRect() << QRect(4, 38, 26, 26)
            << QRect(QPoint(9, 0), QPoint(96, 35)) << 22;
        // When neither band has room, the whole view is used and the size is 10, below the 40
        // passed as the minimum.
        QTest::newRow("no room anywhere: the whole view, smallest size")
            << QSize(40, 30) << QRect(10, 4, 26, 22) << QRect(4, 4, 26, 26)
            << QRect(0, 0, 40, 30) << 10;
    }
    void value_place() {
        QFETCH(QSize, view);
        QFETCH(QRect, addr);
        QFETCH(QRect, badge);
        QFETCH(QRect, area);
        QFETCH(int, px);
        const ValuePlace p = place_value(
            view, addr, badge, 110, 40, [](int x) { return 4 * x; }, [](int x) { return x; });
        QCOMPARE(p.area, area);
        QCOMPARE(p.px, px);
        // Only an area other than the whole view is checked for overlap, since the last row's
        // fallback covers both boxes.
        if (p.area != QRect(QPoint(0, 0), view)) {
            QVERIFY(!p.area.intersects(addr));
            QVERIFY(!p.area.intersects(badge));
        }
    }

    // Labels show only when the plot is both wide and tall: 600 × 400 passes, while 600 × 100 and
    // 150 × 400 each fail on one side.
    void tick_labels_data() {
        QTest::addColumn<QSize>("plot");
        QTest::addColumn<bool>("shown");
        QTest::newRow("1x2 cell") << QSize(600, 400) << true;
        QTest::newRow("5x10 cell") << QSize(106, 68) << false;
        QTest::newRow("wide but flat") << QSize(600, 100) << false;
        QTest::newRow("tall but narrow") << QSize(150, 400) << false;
    }
    void tick_labels() {
        QFETCH(QSize, plot);
        QFETCH(bool, shown);
        QCOMPARE(tick_labels_fit(plot, 18, 27), shown);
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestDisplayUnits)
#include "test_display_units.moc"
