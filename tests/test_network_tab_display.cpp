// Real-time tab, display side: single mode, lazy grid, cell heights, curve
// zoom and pan, Y controls, units and language.
#include "core/extra_ports.h"
#include "core/lang.h"
#include "core/profile.h"
#include "fake_window_services.h"
#include "image_gap.h"
#include "realtime/network_tab.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"
#include "widgets/style.h"
#include "widgets/tab_widgets.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDateTime>
#include <QFormLayout>
#include <QTableWidget>
#include <qcustomplot.h>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QTableView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <map>
#include <memory>

using namespace qwt;

// Builds real NetworkTab widgets on fake services, shows them and checks what is displayed.
// Settings and the app folder are redirected to a temporary directory for the whole run.
class TestNetworkTabDisplay : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    FakeWindowServices svc_;

    // Clears only the active profile's two stores; callers set the profile first.
    static void clear_stores() {
        QSettings(QStringLiteral("Qingwt"), ACTIVE().app_namespace + "_Network").clear();
        QSettings(QStringLiteral("QWT"), ACTIVE().app_namespace).clear();
    }
    // Sets the profile before construction, since the tab reads it while being built. Showing it
    // and processing events gives the widgets real geometry before any check.
    std::unique_ptr<NetworkTab> make_tab(const QString& key = QStringLiteral("transmittance"),
                                         QSize size = QSize(1400, 900)) {
        set_active(key);
        auto tab = std::make_unique<NetworkTab>(&svc_);
        tab->resize(size);
        tab->show();
        QCoreApplication::processEvents();
        return tab;
    }
    // Waits for the grid's delayed re-placement and its zero-time follow-ups.
    static bool settle(NetworkTab& tab) {
        QElapsedTimer t;
        t.start();
        while (tab._rebuild_timer->isActive() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (tab._rebuild_timer->isActive()) return false;
        // Zero-time timers fire in the order they were started: once this one
        // has run, so have those the re-placement started.
        bool passed = false;
        // Relies on zero-time timers firing in start order, so this flag is set only after the
        // re-placement's own follow-ups have run.
        QTimer::singleShot(0, &tab, [&passed] { passed = true; });
        while (!passed && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return passed;
    }

    // Shared data rows for the two overlay tests, over profile, language and column count.
    static void overlay_rows() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("cols");
        QTest::newRow("zh 1") << "transmittance" << "zh" << 1;
        QTest::newRow("zh 4") << "transmittance" << "zh" << 4;
        QTest::newRow("en 4") << "transmittance" << "en" << 4;
        QTest::newRow("irradiance en 3") << "irradiance" << "en" << 3;
    }
    // Four addressed probes in `cols` columns, settled.
    std::unique_ptr<NetworkTab> overlay_tab() {
        QFETCH(QString, key);
        QFETCH(QString, lang);
        QFETCH(int, cols);
        set_active(key);
        clear_stores();
        set_lang(lang);
        auto tab = make_tab(key, QSize(1264, 700));
        for (int i = 0; i < 4; ++i) tab->cells[i]->sp_addr->setValue(i + 1);
        tab->sp_cols->setValue(cols);
        tab->_on_apply_grid();
        if (!settle(*tab)) return nullptr;
        return tab;
    }

private Q_SLOTS:
    // Points user-scope settings in both formats and the app folder at the temporary directory.
    void initTestCase() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        set_app_dir(dir_.path());
    }
    // Each test starts on the transmittance profile, in Chinese, with empty stores.
    void init() {
        set_active(QStringLiteral("transmittance"));
        clear_stores();
        set_lang(QStringLiteral("zh"));
    }

    void single_mode_faces() {
        auto tab = make_tab();
        // Ten cells by default, and a single addressed probe puts the tab in single mode.
        QCOMPARE(tab->cells.size(), 10);
        QVERIFY(tab->_single_mode);
        QCOMPARE(tab->box_stat->title(), QStringLiteral("数据统计"));
        QCOMPARE(tab->box_cur->title(), ACTIVE().device_name);
        QCOMPARE(tab->cb_indep->text(), QStringLiteral("告警"));
        QVERIFY(tab->_row_alert["avg"]->isHidden());
        QVERIFY(tab->cb_sync_zoom->isHidden());
        // Single mode starts on curves; the button offers the table.
        QCOMPARE(tab->cells[0]->stack->currentIndex(), 1);
        QCOMPARE(tab->btn_toggle_all->text(), QStringLiteral("表  格"));
        tab->_toggle_all_view();
        QCOMPARE(tab->cells[5]->stack->currentIndex(), 2);
        QCOMPARE(tab->btn_toggle_all->text(), QStringLiteral("曲线图"));
        // In single mode the toggle cycles between curve and table only.
        tab->_toggle_all_view();  // the value view is skipped
        QCOMPARE(tab->cells[5]->stack->currentIndex(), 1);

        // A second address: multi-probe texts, views kept.
        tab->_set_all_view(2);
        tab->cells[1]->sp_addr->setValue(5);
        QVERIFY(!tab->_single_mode);
        QCOMPARE(tab->box_stat->title(), QStringLiteral("数据统计(平均)"));
        QCOMPARE(tab->box_cur->title(), ACTIVE().device_name + QStringLiteral("(平均)"));
        QCOMPARE(tab->cb_indep->text(), QStringLiteral("独立告警"));
        QVERIFY(!tab->_row_alert["avg"]->isHidden());
        QVERIFY(!tab->cb_sync_zoom->isHidden());
        QCOMPARE(tab->cells[0]->stack->currentIndex(), 2);
        // The button names the view it will switch to next: from the table, that is the value
        // view.
        QCOMPARE(tab->btn_toggle_all->text(), QStringLiteral("数  值"));
        tab->_toggle_all_view();
        QCOMPARE(tab->cells[3]->stack->currentIndex(), 0);

        // Back to one address: every cell shows its curve.
        tab->cells[1]->sp_addr->setValue(0);
        QVERIFY(tab->_single_mode);
        for (ProbeCell* c : tab->cells) QCOMPARE(c->stack->currentIndex(), 1);
        // Log lines number probes from 1, so cell index 1 is "探头 2".
        QVERIFY(svc_.logged(QStringLiteral("[组网] 探头 2 地址设为 5")));
        QVERIFY(svc_.logged(QStringLiteral("[组网] 探头 2 地址已清空，不再参与采集")));

        // Language switch keeps the single-mode texts.
        set_lang(QStringLiteral("en"));
        tab->retranslate();
        QCOMPARE(tab->box_stat->title(), QStringLiteral("Statistics"));
        QCOMPARE(tab->box_cur->title(), ACTIVE().device_name_en);
        QCOMPARE(tab->cb_indep->text(), QStringLiteral("Alarm"));
        QCOMPARE(tab->lbl_unif_title->text(), QStringLiteral("Unif"));
        QCOMPARE(tab->btn_toggle_all->text(), QStringLiteral("Table"));
        // Back in multi-probe mode, English adds " (Avg)" with a space, where Chinese uses "(平均)"
        // without one.
        tab->cells[1]->sp_addr->setValue(3);
        QCOMPARE(tab->box_cur->title(), ACTIVE().device_name_en + QStringLiteral(" (Avg)"));
        set_lang(QStringLiteral("zh"));
    }

    // A dead line must not look live: after a disconnect the last readings
    // stay, in grey, until a new one arrives; re-judging the limits
    // meanwhile does not colour them again.
    void disconnect_greys_last_readings() {
        auto tab = make_tab();
        tab->cells[1]->sp_addr->setValue(2);
        // Only the upper limit is set, to 90. Then 50 shows normal blue and 95 shows the
        // over-limit orange.
        tab->sp_alert_high->setValue(90.0);
        tab->_apply_alert_thresholds(tab->sp_alert_high);
        tab->_on_batch({1, 2}, {50.0, 95.0}, 1000.0, false);
        QVERIFY(tab->lbl_value->styleSheet().contains("color:#2d8cf0"));
        QVERIFY(tab->cells[0]->value_color() == QLatin1String("#2d8cf0"));
        QVERIFY(tab->cells[1]->value_color() == QLatin1String("#e6a23c"));
        const QString big = tab->lbl_value->text();
        const QString cell = tab->cells[0]->lbl_value->text();

        // After the disconnect, both the big value and every cell turn grey, and their texts stay
        // as they were.
        tab->on_device_disconnected();
        QVERIFY(tab->lbl_value->styleSheet().contains("color:#bbb"));
        QVERIFY(tab->lbl_unit->styleSheet().contains("color:#bbb"));
        for (int i : {0, 1}) QVERIFY(tab->cells[i]->value_color() == QLatin1String("#bbb"));
        QCOMPARE(tab->lbl_value->text(), big);
        QCOMPARE(tab->cells[0]->lbl_value->text(), cell);
        // Re-judging with the limit at 40 keeps the grey and leaves cell 1's alert at 0, though
        // its 95 is over 40.
        tab->sp_alert_high->setValue(40.0);
        tab->_apply_alert_thresholds(tab->sp_alert_high);
        QVERIFY(tab->lbl_value->styleSheet().contains("color:#bbb"));
        QCOMPARE(tab->cells[1]->last_alert, 0);

        // Read before the disconnect, delivered after it: recorded, not live.
        const std::size_t before = tab->cells[0]->records.size();
        // This batch is added to the records but does not make the display live again.
        tab->_on_batch({1, 2}, {31.0, 36.0}, 1001.0, true);
        QCOMPARE(tab->cells[0]->records.size(), before + 1);
        QVERIFY(tab->lbl_value->styleSheet().contains("color:#bbb"));
        QVERIFY(tab->cells[0]->value_color() == QLatin1String("#bbb"));

        // A batch stamped at the current time restores the live colour and clears the stale flag.
        tab->_on_batch({1, 2}, {30.0, 35.0}, QDateTime::currentMSecsSinceEpoch() / 1000.0 + 1, false);
        QVERIFY(tab->lbl_value->styleSheet().contains("color:#2d8cf0"));
        QVERIFY(tab->cells[0]->value_color() == QLatin1String("#2d8cf0"));
        QVERIFY(!tab->cells[0]->stale);
    }

    // Every static text follows the language both ways (multi-probe face).
    void retranslate_every_text() {
        auto tab = make_tab();
        // A second address gives the multi-probe texts, and the value view is chosen first.
        tab->cells[1]->sp_addr->setValue(2);
        tab->_set_all_view(0);
        // Gathers the texts in a fixed order; the English list below must match index by index.
        auto texts = [&] {
            auto* pl = qobject_cast<QLabel*>(tab->pf_port->labelForField(tab->cb_port));
            auto* bl = qobject_cast<QLabel*>(tab->pf_port->labelForField(tab->cb_baud));
            return QStringList{tab->box_port->title(), tab->box_stat->title(), tab->box_alert->title(),
                               pl->text(), bl->text(), tab->btn_conn->text(), tab->lbl_status->text(),
                               tab->lbl_unif_title->text(), tab->_stat_key_labels["最大值"]->text(),
                               tab->_stat_key_labels["采样数"]->text(), tab->_alert_key_labels["上限"]->text(),
                               tab->_alert_key_labels["次数"]->text(), tab->cb_indep->text(), tab->cb_avg->text(),
                               tab->_row_grid_label->text(), tab->chk_auto->text(), tab->lbl_time_axis->text(),
                               tab->lbl_y_axis->text(), tab->cb_sync_zoom->text(), tab->btn_clear->text(),
                               tab->btn_horiz->text(), tab->btn_start->text(), tab->btn_toggle_all->text(),
                               tab->horiz_plot->xAxis->label(),
                               tab->cells[3]->table_view()->model()->headerData(0, Qt::Horizontal).toString(),
                               tab->cells[3]->table_view()->model()->headerData(2, Qt::Horizontal).toString(),
                               tab->cells[3]->sp_addr->toolTip()};
        };
        const QStringList zh = texts();
        const QStringList en{"Port Config", "Statistics (Avg)", "Over-limit Alarm", "Port:", "Baud:",
                             "Connect", "Stopped", "Unif", "Max", "Samples", "High", "Count",
                             "Independent Alarm", "Average Alarm", "Layout", "Auto Interval", "X Axis",
                             "Y Axis", "Sync Zoom", "Clear", "Horizontal", "Start", "Curve", "Probe No.",
                             "Time", "Alarm", "Probe address (0=none, 1-247 valid slave address)"};
        set_lang(QStringLiteral("en"));
        tab->retranslate();
        QCOMPARE(texts(), en);
        QCOMPARE(tab->box_cur->title(), ACTIVE().device_name_en + QStringLiteral(" (Avg)"));
        // Table column 1 carries the profile's device name in English.
        QCOMPARE(tab->cells[3]->table_view()->model()->headerData(1, Qt::Horizontal).toString(), ACTIVE().device_name_en);
        set_lang(QStringLiteral("zh"));
        tab->retranslate();
        QCOMPARE(texts(), zh);
        // Checks that the Chinese list really is Chinese, so the round trip back is not compared
        // English against English.
        QCOMPARE(zh.at(0), QStringLiteral("端口配置"));
    }

    void transmittance_controls() {
        auto tab = make_tab();
        // The transmittance profile has no peak box and no unit menu, so the unit label keeps the
        // arrow cursor.
        QVERIFY(tab->cb_peak->isHidden());
        QCOMPARE(tab->lbl_unit->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(tab->lbl_value->text(), QStringLiteral(" 0.000"));
        QCOMPARE(tab->lbl_max->styleSheet(), QString::fromLatin1(StatLabel::STYLE));
        tab->lbl_max->setText(QStringLiteral("1.0"));
        // Setting a new text leaves the statistic label's fixed style in place.
        QCOMPARE(tab->lbl_max->styleSheet(), QString::fromLatin1(StatLabel::STYLE));
        // Return in the interval box clicks the start button while enabled.
        QSignalSpy spy(tab->btn_start, &QPushButton::clicked);
        QTest::keyClick(tab->sp_interval, Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
        // Once the start button is disabled, Return adds no click.
        tab->btn_start->setEnabled(false);
        QTest::keyClick(tab->sp_interval, Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
    }

    void y_controls() {
        auto tab = make_tab();
        QCOMPARE(tab->y_axis_range(), (Range{0, 110}));
        // With the centre at 100, the offset cannot pass 10 without the range going over 110. So
        // the maximum is 10, the value is clamped to it, and the range is 90 to 110.
        tab->sp_y_center->setValue(100);
        QCOMPARE(tab->sp_y_offset->maximum(), 10);
        QCOMPARE(tab->sp_y_offset->value(), 10);
        QCOMPARE(tab->cells[4]->plot->y_range(), (Range{90, 110}));
        tab->sp_y_center->setValue(0);
        QCOMPARE(tab->y_axis_range(), (Range{0, 1}));
        // Growing for larger values is capped at the profile's 0 to 110.
        tab->_auto_grow_y(500.0);  // grows, but never beyond the instrument's 110
        QCOMPARE(tab->y_axis_range(), (Range{0, 110}));
        tab->_auto_grow_y(800.0);
        QCOMPARE(tab->y_axis_range(), (Range{0, 110}));
    }

    void auto_grow_irradiance() {
        auto tab = make_tab(QStringLiteral("irradiance"));
        QCOMPARE(tab->y_axis_range(), (Range{0, 10}));
        // 37.2 grows the irradiance range to centre 25, offset 25, that is 0 to 50.
        tab->_auto_grow_y(37.2);
        QCOMPARE(tab->sp_y_center->value(), 25);
        QCOMPARE(tab->sp_y_offset->value(), 25);
        QCOMPARE(tab->cells[9]->plot->y_range(), (Range{0, 50}));
        // A smaller value does not shrink the grown range, and a missing value leaves it as it is.
        tab->_auto_grow_y(20.0);
        QCOMPARE(tab->y_axis_range(), (Range{0, 50}));
        tab->_auto_grow_y(std::nullopt);
        QCOMPARE(tab->y_axis_range(), (Range{0, 50}));
        // New cells start with the grown range.
        tab->_ensure_cells(20, true);
        QCOMPARE(tab->cells[19]->plot->y_range(), (Range{0, 50}));
    }

    void units_irradiance() {
        auto tab = make_tab(QStringLiteral("irradiance"));
        QCOMPARE(tab->lbl_unit->text(), QStringLiteral("W/m²"));
        QCOMPARE(tab->lbl_unit->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(tab->lbl_value->text(), QStringLiteral("0.000"));
        // 9999 W/m² keeps the unit; 10000 switches to mW/cm². Then 10000 W/m² shows as 1000.0
        // mW/cm², and 5 W/m² shows as 0.500.
        tab->_auto_switch_unit(9999);
        QCOMPARE(tab->lbl_unit->text(), QStringLiteral("W/m²"));
        tab->_auto_switch_unit(10000);
        QCOMPARE(tab->lbl_unit->text(), QStringLiteral("mW/cm²"));
        QCOMPARE(tab->_avg_text(10000), QStringLiteral("1000.0"));
        tab->_auto_switch_unit(5);
        QCOMPARE(tab->_avg_text(5), QStringLiteral("0.500"));
        // A menu choice is stored and comes back with the next tab.
        tab->all_values = {150.0};
        // Unit 0 is uW/cm²: 150 W/m² is 15000 uW/cm² for the latest value.
        tab->_set_unit(0);
        QCOMPARE(tab->lbl_value->text(), QStringLiteral("15000"));
        // Even after the menu choice, the automatic switch still moves this tab to W/m² for 150.
        // The stored choice shows in the next tab.
        tab->_auto_switch_unit(150);
        QCOMPARE(tab->lbl_unit->text(), QStringLiteral("W/m²"));
        QCOMPARE(tab->_avg_text(150), QStringLiteral("150.00"));
        auto again = make_tab(QStringLiteral("irradiance"));
        QCOMPARE(again->lbl_unit->text(), QStringLiteral("uW/cm²"));
    }

    void unit_choice_keeps_blank_value() {
        auto tab = make_tab(QStringLiteral("irradiance"));
        const QVector<int> one{1};
        tab->_on_batch(one, {150.0}, 1e9, false);
        QCOMPARE(tab->lbl_value->text(), QStringLiteral("150.00"));
        // Five batches without a reading replace the value with "--".
        for (int i = 1; i <= 5; ++i) tab->_on_batch(one, {std::nullopt}, 1e9 + i, false);
        QCOMPARE(tab->lbl_value->text(), QStringLiteral("--"));
        // Maximised: the unit moves 178 px in, and the refit keeps the grey
        // of "no data".
        QCOMPARE(tab->vl_cur->itemAt(0)->layout()->contentsMargins().right(), 8);
        tab->showMaximized();
        QTRY_VERIFY(tab->isMaximized());
        tab->update_value_font_size();  // the main window's call on a state change
        QVERIFY(tab->_value_font_size != 110);  // refitted to the (small offscreen) screen
        QCOMPARE(tab->vl_cur->itemAt(0)->layout()->contentsMargins().right(), 178);
        QVERIFY(tab->lbl_value->styleSheet().contains(QStringLiteral("color:#bbb;")));
        QVERIFY(tab->lbl_unit->styleSheet().contains(QStringLiteral("color:#bbb;")));
        // The older batch's average must not come back as if it were live.
        tab->_set_unit(0);
        QCOMPARE(tab->lbl_unit->text(), QStringLiteral("uW/cm²"));
        QCOMPARE(tab->lbl_value->text(), QStringLiteral("--"));
        tab->_on_batch(one, {2.0}, 1e9 + 6, false);
        QCOMPARE(tab->lbl_value->text(), QStringLiteral("200.00"));
    }

    void decimals_reach_every_number() {
        auto tab = make_tab();
        tab->cells[0]->set_value(45.6789, 1e9);
        // Maximum 45.6789, no minimum, and an average of 20 / 2 = 10.
        tab->_max = 45.6789;
        tab->count = 2;
        tab->_sum = 20.0;
        tab->set_decimals(2);
        QCOMPARE(tab->lbl_max->text(), QStringLiteral("45.68"));
        QCOMPARE(tab->lbl_avg->text(), QStringLiteral("10.00"));
        QCOMPARE(tab->lbl_min->text(), QStringLiteral("--"));
        QCOMPARE(tab->cells[0]->_decimals, 2);
        tab->_set_all_view(0);
        QVERIFY(tab->cells[0]->lbl_value->text().startsWith("45.68"));
        // Decimals above 3 are clamped to 3.
        tab->set_decimals(9);
        QCOMPARE(tab->_decimals, 3);
    }

    // Narrow cells are sized by their widest text, which the decimals change.
    void decimals_refit_fonts() {
        auto tab = make_tab();
        // Fifteen columns make the cells narrow enough that width, not the 110 px cap, limits the
        // font.
        tab->sp_cols->setValue(15);
        tab->_on_apply_grid();
        QVERIFY(settle(*tab));
        ProbeCell* c = tab->cells[0];
        // The cells' own first fit, shortly after they are shown.
        QTRY_COMPARE_WITH_TIMEOUT(c->_value_font_size, c->_calc_value_font_size(), 10000);
        const int fitted3 = c->_value_font_size;
        QVERIFY(fitted3 < 110);  // limited by the width
        tab->set_decimals(0);
        QCoreApplication::processEvents();
        QVERIFY(c->_value_font_size > fitted3);  // "99999" is narrower than "99.999"
        tab->set_decimals(3);
        QCoreApplication::processEvents();
        QCOMPARE(c->_value_font_size, fitted3);
    }

    void grid_examples_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::newRow("1x1") << 1 << 1;
        QTest::newRow("3x4") << 3 << 4;
        QTest::newRow("9x1") << 9 << 1;
    }
    void grid_examples() {
        QFETCH(int, rows);
        QFETCH(int, cols);
        auto tab = make_tab(QStringLiteral("transmittance"), QSize(1400, 700));
        const int before = tab->cells.size();
        tab->sp_rows->setValue(rows);
        tab->sp_cols->setValue(cols);
        tab->_on_apply_grid();
        // Applying a grid with more than one column adds exactly one batch of cells; one column
        // adds none here.
        if (cols != 1) QCOMPARE(tab->cells.size(), before + NetworkTab::BATCH);
        QVERIFY(settle(*tab));
        const int h = tab->scroll_area->viewport()->height();
        QVERIFY(h > 0);
        // For example, a viewport 600 px high with 3 rows gives (600 - 12 - 4) / 3 = 194. With 9
        // rows, (600 - 48 - 4) / 9 = 60, which rises to the floor of 80.
        const int want = std::max(80, (h - 6 * (rows - 1) - 4) / rows);
        for (ProbeCell* c : tab->cells) QCOMPARE(c->height(), want);
        int r = -1, c = -1, rs, cs;
        const int i = tab->cells.size() - 1;
        tab->grid_layout->getItemPosition(tab->grid_layout->indexOf(tab->cells[i]), &r, &c, &rs, &cs);
        // Cells are placed row by row: index i sits at row i / cols, column i % cols.
        QCOMPARE(r, i / cols);
        QCOMPARE(c, i % cols);
    }

    // Small cells stay readable: the value keeps clear of the address box
    // and the badge, and the curve drops tick labels it has no room for.
    void small_cells_readable_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::addColumn<bool>("ticks");
        // Only the roomy 1x2 grid keeps tick labels; 5x10 and 10x10 drop them.
        QTest::newRow("1x2") << 1 << 2 << true;
        QTest::newRow("5x10") << 5 << 10 << false;
        QTest::newRow("10x10") << 10 << 10 << false;
    }
    void small_cells_readable() {
        QFETCH(int, rows);
        QFETCH(int, cols);
        QFETCH(bool, ticks);
        auto tab = make_tab(QStringLiteral("transmittance"), QSize(1264, 700));
        // A second address gives multi-probe mode, where the value view and its overlays show.
        tab->cells[1]->sp_addr->setValue(2);
        // Resized while the curves show: the value view must still fit
        // when it comes back.
        tab->_set_all_view(1);
        tab->sp_rows->setValue(rows);
        tab->sp_cols->setValue(cols);
        tab->_on_apply_grid();
        // The same spacing rule as heights: 6 px between columns and 4 px in all, divided by the
        // column count, within 6 px.
        const int want_w = (tab->scroll_area->viewport()->width() - 6 * (cols - 1) - 4) / cols;
        QTRY_VERIFY(std::abs(tab->cells[0]->width() - want_w) <= 6);
        // Fewer cells than the screen holds: packed at the top.
        QTRY_VERIFY(tab->cells[0]->y() <= 10);
        for (int view : {0, 1}) {
            tab->_set_all_view(view);
            for (ProbeCell* c : tab->cells.mid(0, 2)) {
                // 99.999 is the widest three-decimal text. Timestamps differ per view, so the
                // second call adds a new point.
                c->set_value(99.999, 1000.0 + view);
                if (view == 0) {
                    const QRect text = c->lbl_value->contentsRect().translated(
                        c->lbl_value->mapTo(c->view_frame, QPoint(0, 0)));
                    for (QWidget* o : {static_cast<QWidget*>(c->sp_addr), static_cast<QWidget*>(c->lbl_addr),
                                       static_cast<QWidget*>(c->lbl_badge)})
                        QVERIFY2(!text.intersects(o->geometry()) || rows == 1,
                                 qPrintable(QStringLiteral("value area %1,%2 %3x%4 under %5")
                                                .arg(text.x()).arg(text.y()).arg(text.width()).arg(text.height())
                                                .arg(o->metaObject()->className())));
                    QVERIFY2(c->lbl_value->minimumSizeHint().width() <= c->lbl_value->width(), qPrintable(QStringLiteral("%1 > %2 px %3 margins %4 %5").arg(c->lbl_value->minimumSizeHint().width()).arg(c->lbl_value->width()).arg(c->_value_font_size).arg(c->lbl_value->contentsMargins().left()).arg(c->lbl_value->contentsMargins().right())));
                    QVERIFY(c->_value_font_size >= 12);
                } else {
                    QCOMPARE(c->plot->yAxis->tickLabels(), ticks);
                    QCOMPARE(c->plot->xAxis->tickLabels(), ticks);
                }
            }
        }
    }

    // Curves first shown after the window took its size (several probes
    // start in the value view) have their axis numbers at once.
    void curves_shown_later_have_axis_numbers_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void curves_shown_later_have_axis_numbers() {
        QFETCH(QString, lang);
        set_lang(lang);
        QSettings net(QStringLiteral("Qingwt"), ACTIVE().app_namespace + "_Network");
        // Three stored addresses start the tab in multi-probe mode on the value view.
        for (int i = 0; i < 3; ++i) net.setValue(QStringLiteral("probe_addr_%1").arg(i), i + 1);
        net.sync();
        auto tab = make_tab(QStringLiteral("transmittance"), QSize(1264, 700));
        ProbeCell* c = tab->cells[0];
        // The window settles first, as it has long before anyone presses.
        QVERIFY(settle(*tab));
        // With one row, the cell takes the viewport height minus 4.
        QTRY_COMPARE(c->height(), tab->scroll_area->viewport()->height() - 4);
        QVERIFY(settle(*tab));
        QCOMPARE(c->stack->currentIndex(), 0);
        QCOMPARE(tab->btn_toggle_all->text(), qwt::tr(QStringLiteral("曲线图")));
        tab->_toggle_all_view();
        QCOMPARE(c->stack->currentIndex(), 1);
        QTRY_VERIFY(c->plot->isVisible() && c->plot->width() > 600);
        QTRY_VERIFY(c->plot->yAxis->tickLabels());
        QVERIFY(c->plot->xAxis->tickLabels());
        // Also when the cells were made smaller meanwhile and grow again.
        tab->_toggle_all_view();
        tab->_toggle_all_view();
        tab->_toggle_all_view();
        QCOMPARE(c->stack->currentIndex(), 1);
        QTRY_VERIFY(c->plot->yAxis->tickLabels());
        set_lang(QStringLiteral("zh"));
    }

    // The overlays cover nothing the views show: the address box and its
    // label sit above the table's header, and the number badge leaves the
    // curve's lowest tick labels free.
    void overlays_leave_header_free_data() { overlay_rows(); }
    void overlays_leave_header_free() {
        auto tab = overlay_tab();
        QVERIFY(tab);
        ProbeCell* c = tab->cells[0];
        // Maps a widget's rectangle into the cell's view-frame coordinates, so overlays and views
        // can be compared.
        const auto in_frame = [c](QWidget* x) { return QRect(x->mapTo(c->view_frame, QPoint()), x->size()); };
        tab->_set_all_view(2);
        QTRY_VERIFY(c->table && c->table->isVisible());
        QHeaderView* header = c->table->horizontalHeader();
        QTRY_VERIFY(header->isVisible() && header->height() > 0);
        for (QWidget* o : {static_cast<QWidget*>(c->sp_addr), static_cast<QWidget*>(c->lbl_addr)})
            QVERIFY2(!in_frame(header).intersects(in_frame(o)), o->metaObject()->className());
        // Without the address overlay the table takes the whole page.
        tab->cb_show_addr->setChecked(false);
        QTRY_VERIFY2(in_frame(header).top() <= 4, qPrintable(QString::number(in_frame(header).top())));
        set_lang(QStringLiteral("zh"));
    }
    void overlays_leave_tick_labels_free_data() { overlay_rows(); }
    void overlays_leave_tick_labels_free() {
        auto tab = overlay_tab();
        QVERIFY(tab);
        ProbeCell* c = tab->cells[0];
        tab->_set_all_view(1);
        // Two points give the curve a span, so both axes get ticks.
        c->set_value(50.0, 1000.0);
        c->set_value(51.0, 1001.0);
        QTRY_VERIFY(c->plot->isVisible() && c->plot->yAxis->tickLabels());
        // The lowest label of each axis, where QCustomPlot draws it.
        const auto labels = [c] {
            CurveViewBox* p = c->plot;
            const QFontMetrics fm(p->yAxis->tickLabelFont());
            const QRect ar = p->axisRect()->rect();
            const QString y0 = p->yAxis->tickVectorLabels().value(0);
            const QString x0 = p->xAxis->tickVectorLabels().value(0);
            const int yc = int(p->yAxis->coordToPixel(p->yAxis->tickVector().value(0)));
            const int xc = int(p->xAxis->coordToPixel(p->xAxis->tickVector().value(0)));
            const int yw = fm.horizontalAdvance(y0), xw = fm.horizontalAdvance(x0);
            const QPoint at = p->mapTo(c->view_frame, QPoint());
            return QList<QRect>{
                QRect(ar.left() - p->yAxis->tickLengthOut() - p->yAxis->tickLabelPadding() - yw, yc - fm.height() / 2, yw,
                      fm.height()).translated(at),
                QRect(xc - xw / 2, ar.bottom() + p->xAxis->tickLengthOut() + p->xAxis->tickLabelPadding(), xw,
                      fm.height()).translated(at)};
        };
        QTRY_VERIFY(!c->plot->yAxis->tickVector().isEmpty() && !c->plot->xAxis->tickVector().isEmpty());
        // The other sides keep their room: the last X label is not cut.
        const QRect ar = c->plot->axisRect()->rect();
        // At least 10 px are left right of and above the axis rectangle.
        QVERIFY2(c->plot->width() - 1 - ar.right() >= 10 && ar.top() >= 10,
                 qPrintable(QStringLiteral("axis rect %1,%2 %3x%4 in %5x%6").arg(ar.x()).arg(ar.y()).arg(ar.width())
                                .arg(ar.height()).arg(c->plot->width()).arg(c->plot->height())));
        const QRect badge(c->lbl_badge->mapTo(c->view_frame, QPoint()), c->lbl_badge->size());
        for (const QRect& r : labels())
            QVERIFY2(!r.intersects(badge), qPrintable(QStringLiteral("label at %1,%2 %3x%4, badge at %5,%6")
                                                          .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                                                          .arg(badge.x()).arg(badge.y())));
        set_lang(QStringLiteral("zh"));
    }

    void lazy_creation() {
        auto tab = make_tab();
        // Ten cells exist before any scrolling or grid change.
        QCOMPARE(tab->cells.size(), 10);
        // Several column changes: one re-placement, scrolled to the top.
        QScrollBar* bar = tab->scroll_area->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        for (int cols : {2, 3, 4}) {
            tab->sp_cols->setValue(cols);
            tab->_on_apply_grid();
        }
        // Each of the three column changes adds a batch: 10 + 3 × 10 = 40. Only one re-placement
        // is pending.
        QCOMPARE(tab->cells.size(), 40);
        QVERIFY(tab->_rebuild_timer->isActive());
        QVERIFY(settle(*tab));
        QCOMPARE(bar->value(), 0);
        // Scrolling near the bottom adds a batch.
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        // Reaching the bottom adds one batch, and every new cell joins the zoom group.
        QCOMPARE(tab->cells.size(), 50);
        QCOMPARE(tab->_zoom_group.views.size(), 50);
        // Only rows changed: heights change, the scroll position stays.
        QCoreApplication::processEvents();
        bar->setValue(bar->maximum() / 3);
        const int pos = bar->value();
        const int cells = tab->cells.size();
        // A change of rows only adds no cells and keeps the scroll position.
        tab->sp_rows->setValue(2);
        tab->_on_apply_grid();
        QCOMPARE(tab->cells.size(), cells);
        QCOMPARE(bar->value(), pos);
        // Cells stop at 100, so a request for 200 returns false and scrolling adds nothing.
        for (int i = 0; i < 20; ++i) tab->_ensure_cells(tab->cells.size() + NetworkTab::BATCH);
        QCOMPARE(tab->cells.size(), 100);
        QVERIFY(!tab->_ensure_cells(200));
        tab->_on_grid_scroll(bar->maximum());
        QCOMPARE(tab->cells.size(), 100);
    }

    void configured_cells_and_new_cell_state() {
        // An address stored for cell index 57, beyond the ten cells made at start.
        QSettings(QStringLiteral("Qingwt"), ACTIVE().app_namespace + "_Network")
            .setValue(QStringLiteral("probe_addr_57"), 9);
        auto tab = make_tab();
        QVERIFY(tab->_single_mode);  // cell 57 does not exist yet
        tab->cb_show_addr->setChecked(false);
        tab->_toggle_all_view();  // to the table view
        tab->_ensure_configured_cells();
        // Creating the configured cell builds every cell up to index 57, which brings multi-probe
        // mode.
        QCOMPARE(tab->cells.size(), 58);
        QVERIFY(!tab->_single_mode);
        QCOMPARE(tab->box_stat->title(), QStringLiteral("数据统计(平均)"));
        QVERIFY(!tab->_row_alert["avg"]->isHidden());
        QCOMPARE(tab->cells[57]->addr, 9);
        // The new cell takes on the hidden-address setting and the current view of the others.
        QVERIFY(tab->cells[57]->sp_addr->isHidden());
        QCOMPARE(tab->cells[57]->stack->currentIndex(), tab->cells[0]->stack->currentIndex());
        tab->cb_show_addr->setChecked(true);
        QVERIFY(!tab->cells[30]->sp_addr->isHidden());
    }

    void zoom_pan_and_sync() {
        auto tab = make_tab();
        tab->cells[1]->sp_addr->setValue(2);  // two probes: sync box visible
        tab->_set_all_view(1);
        QVERIFY(tab->_zoom_group.sync);
        CurveViewBox* a = tab->cells[0]->plot;
        CurveViewBox* b = tab->cells[1]->plot;
        // Zooming out never shows more than the set range.
        a->_scale(1.3, 55);
        QCOMPARE(a->y_range(), (Range{0, 110}));
        // Zooming in narrows the range to 110 / 1.3, and sync copies it to cell 1.
        a->_scale(1 / 1.3, 55);
        const Range zoomed = a->y_range();
        QVERIFY(zoomed.second - zoomed.first < 110);
        QCOMPARE(b->y_range(), zoomed);
        // Without sync only the zoomed cell changes.
        tab->cb_sync_zoom->setChecked(false);
        a->_scale(1 / 1.3, 55);
        QCOMPARE(b->y_range(), zoomed);
        QVERIFY(a->y_range() != zoomed);
        // A window panned below 0 s is shifted to start at 0 with its width.
        a->set_x_range({-4, 6});
        a->_clamp_range();
        QCOMPARE(a->x_range(), (Range{0, 10}));
    }

    void mouse_on_curves() {
        auto tab = make_tab();
        tab->cells[1]->sp_addr->setValue(2);
        tab->_set_all_view(1);
        QCoreApplication::processEvents();
        CurveViewBox* a = tab->cells[0]->plot;
        CurveViewBox* b = tab->cells[1]->plot;
        const double t = 1e9;
        // Twenty-one points, 0 to 20 s after t, leave a following window of 10 to 21.
        for (int i = 0; i <= 20; ++i) {
            tab->cells[0]->set_value(50, t + i);
            tab->cells[1]->set_value(50, t + i);
        }
        QCOMPARE(a->x_range(), (Range{10, 21}));
        // One wheel step forward zooms Y in by 1.3 and holds the window.
        const QPoint mid = a->axisRect()->center();
        // One notch of 120 forward over the axis rectangle.
        QWheelEvent up(mid, a->mapToGlobal(mid), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(a, &up);
        QVERIFY(!a->_follow_time);
        QVERIFY(b->_follow_time);
        const Range y = a->y_range();
        QVERIFY(qAbs((y.second - y.first) - 110 / 1.3) < 1e-6);
        QCOMPARE(b->y_range(), y);  // copied in sync mode
        // The held cell keeps its window, while the following cell moves one second, to 11 to 22.
        tab->cells[0]->set_value(50, t + 21);
        QCOMPARE(a->x_range(), (Range{10, 21}));
        tab->cells[1]->set_value(50, t + 21);
        QCOMPARE(b->x_range(), (Range{11, 22}));  // the other still follows
        // A left click switches the wheel to X for every cell.
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, mid);
        QCOMPARE(tab->_zoom_group.axis, 'x');
        QApplication::sendEvent(a, &up);
        // The X window narrows by the same factor, 11 / 1.3.
        QVERIFY(qAbs((a->x_range().second - a->x_range().first) - 11 / 1.3) < 1e-6);
        // Esc with sync: every curve follows again with its window and range.
        QTest::keyClick(a, Qt::Key_Escape);
        QVERIFY(a->_follow_time && b->_follow_time);
        QCOMPARE(a->x_range(), (Range{11, 22}));
        QCOMPARE(a->y_range(), (Range{0, 110}));
        // Dragging pans and holds; the Y view stays inside the set range.
        QTest::mousePress(a, Qt::LeftButton, Qt::NoModifier, mid);
        // Dragging 40 px right and down shows earlier times, so the window starts before 11.
        QMouseEvent move(QEvent::MouseMove, mid + QPoint(40, 40), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(a, &move);
        QTest::mouseRelease(a, Qt::LeftButton, Qt::NoModifier, mid + QPoint(40, 40));
        QVERIFY(!a->_follow_time);
        QVERIFY(a->x_range().first < 11);
        QVERIFY(a->y_range().first >= 0 && a->y_range().second <= 110);
        QCOMPARE(tab->_zoom_group.axis, 'x');  // a drag is no click
        // The time control re-applies the window even to a held cell.
        tab->sp_time_axis->setValue(5);
        QCOMPARE(a->x_range(), (Range{16, 22}));
        QVERIFY(!a->_follow_time);
    }

    // A port named on the command line is chosen when nothing is stored; a
    // name longer than the narrow box shows whole as tooltip and in the list.
    void long_port_name_readable() {
        const QString name = QStringLiteral("/tmp/qwt-a-rather-long-port-name");
        // Registers an extra port, as if named on the command line; it is cleared at the end so
        // later tabs do not see it.
        add_extra_port(name);
        auto tab = make_tab();
        QCOMPARE(tab->cb_port->currentText(), name);
        QCOMPARE(tab->cb_port->toolTip(), name);
        const int need = tab->cb_port->fontMetrics().horizontalAdvance(name);
        // The box is narrower than the name, which is why the tooltip and the wider list matter.
        QVERIFY(tab->cb_port->width() < need);
        tab->cb_port->showPopup();
        QTRY_VERIFY(tab->cb_port->view()->isVisible());
        QVERIFY2(tab->cb_port->view()->width() > need,
                 qPrintable(QStringLiteral("%1 <= %2").arg(tab->cb_port->view()->width()).arg(need)));
        const int i = tab->cb_port->findText(name);
        QCOMPARE(tab->cb_port->itemData(i, Qt::ToolTipRole).toString(), name);
        tab->cb_port->hidePopup();
        clear_extra_ports();
    }

    void wheel_over_value_view_does_not_scroll() {
        auto tab = make_tab();
        tab->cells[1]->sp_addr->setValue(2);
        tab->_set_all_view(0);
        QCoreApplication::processEvents();
        QScrollBar* bar = tab->scroll_area->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QLabel* target = tab->cells[0]->lbl_value;
        const QPoint p = target->rect().center();
        // One notch down over the value label must not reach the scroll area.
        QWheelEvent down(p, target->mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &down);
        QCOMPARE(bar->value(), 0);
    }

    // The statistics and the big value fill themselves with their box's
    // background: they look as plain labels do, with the program's look or
    // without, and a new text repaints the label alone, never the box or
    // the window beneath it. Big text, which the label stamps from glyph
    // pictures, looks as a plain label's too.
    void values_repaint_alone_and_look_as_plain_labels_data() {
        QTest::addColumn<bool>("program_look");
        QTest::addColumn<int>("px");
        QTest::newRow("program look") << true << 60;
        QTest::newRow("plain Fusion") << false << 60;
        QTest::newRow("program look, big value") << true << 120;
        QTest::newRow("plain Fusion, big value") << false << 150;
    }
    void values_repaint_alone_and_look_as_plain_labels() {
        QFETCH(bool, program_look);
        QFETCH(int, px);
        // %1 is filled now with the size; %2 is left for the colour, set per label.
        const QString style = QStringLiteral("font-size:%1px;color:%2;font-weight:bold;").arg(px);
        const QString old_sheet = qApp->styleSheet();
        if (program_look) apply_program_style();
        // Puts back the application's style sheet when the test ends, including an early return
        // from a failed check.
        struct Restore {
            QString sheet;
            ~Restore() { qApp->setStyleSheet(sheet); }
        } restore{old_sheet};
        // Counts paint events for each watched object.
        struct Paints : QObject {
            std::map<QObject*, int> n;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++n[o];
                return false;
            }
        } paints;
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        QLabel* labels[2];
        QGroupBox* boxes[2];
        for (int i = 0; i < 2; ++i) {
            boxes[i] = new QGroupBox(QStringLiteral("透光率(平均)"), &window);
            // A fixed box size, so a new text causes no relayout that would repaint the box.
            boxes[i]->setFixedSize(px * 11 / 2, px * 2 + 50);  // a new text moves nothing
            auto* inside = new QVBoxLayout(boxes[i]);
            // Label 0 is a plain QLabel for reference; label 1 is the BackdropLabel under test.
            labels[i] = i == 0 ? new QLabel(QStringLiteral("88.03"), boxes[i])
                               : new BackdropLabel(QStringLiteral("88.03"), boxes[i]);
            labels[i]->setStyleSheet(style.arg(QStringLiteral("#2d8cf0")));
            labels[i]->setAlignment(Qt::AlignCenter);
            inside->addWidget(labels[i]);
            row->addWidget(boxes[i]);
        }
        window.resize(px * 12, px * 2 + 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // As near as Qt's own fill of big text comes to itself.
        auto same = [&] {
            // Compares the two boxes' pictures channel by channel, within TEXT_SAME.
            return largest_channel_gap(boxes[0]->grab().toImage(), boxes[1]->grab().toImage()) <= TEXT_SAME;
        };
        // The opaque-paint attribute lets a text change repaint the label alone, without its box
        // or window first.
        QVERIFY(labels[1]->testAttribute(Qt::WA_OpaquePaintEvent));
        QVERIFY(same());
        for (QObject* o : {static_cast<QObject*>(&window), static_cast<QObject*>(boxes[1]),
                           static_cast<QObject*>(labels[1])})
            o->installEventFilter(&paints);
        labels[1]->setText(QStringLiteral("12.34"));
        QTRY_VERIFY(paints.n[labels[1]] > 0);
        QCOMPARE(paints.n[boxes[1]], 0);
        QCOMPARE(paints.n[&window], 0);
        // The plain label gets the same text, so both pictures show "12.34" when compared.
        labels[0]->setText(QStringLiteral("12.34"));
        QVERIFY(same());
        // A new style (an alarm colour) polishes it anew: it stays opaque.
        for (QLabel* l : labels) {
            // A new style sheet polishes the labels again; the BackdropLabel must keep its opaque
            // attribute.
            l->setStyleSheet(style.arg(QStringLiteral("#ed4014")));
            l->ensurePolished();
        }
        QVERIFY(labels[1]->testAttribute(Qt::WA_OpaquePaintEvent));
        QVERIFY(same());
    }
};

// Creates the application and runs every private slot, with init() before each one.
QTEST_MAIN(TestNetworkTabDisplay)
#include "test_network_tab_display.moc"
