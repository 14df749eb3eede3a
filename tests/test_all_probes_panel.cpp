// The all-probes panel (columns, ticks, history rows, highlight, appends,
// rebuilds, Esc), the view button of all cells, clear-all and the reset of
// every parameter to its first value.
#include "sim_tab_fixture.h"
#include "core/horiz_history.h"
#include "core/lang.h"
#include "core/network_settings.h"
#include "core/profile.h"
#include "fake_window_services.h"
#include "realtime/horiz_table_model.h"
#include "realtime/network_tab.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"
#include "widgets/tab_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>
#include <qcustomplot.h>

using namespace qwt;
using namespace qwt::sim;
using O = std::optional<double>;

// Lets std::optional<double> travel in QVariant, as Qt's test and model machinery needs.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {
// Registered as a test port in initTestCase and used by register_sim_bus and connect_tab.
const char* const SIM_PORT = "SIM-PANEL";
// Background expected on every column of the newest panel row.
const QColor HIGHLIGHT(0xe6, 0xf2, 0xff);

// Window services that record the order in which the address is set.
class Services : public FakeWindowServices {
public:
    // Forwards first, then runs the hook, so a test can see when the address is set relative to
    // the widget signals.
    void set_slave_addr(int addr) override {
        FakeWindowServices::set_slave_addr(addr);
        if (on_set_addr) on_set_addr();
    }
    // Empty unless a case sets it; init clears it so no lambda from an earlier case is called.
    std::function<void()> on_set_addr;
};

// Returns the panel x axis labels by position, or an empty map when the ticker is not a text
// ticker.
QMap<double, QString> ticks_of(const NetworkTab& tab) {
    auto t = qSharedPointerDynamicCast<QCPAxisTickerText>(tab.horiz_plot->xAxis->ticker());
    return t ? t->ticks() : QMap<double, QString>();
}

QString text_at(const NetworkTab& tab, int row, int col) {
    return tab.horiz_model->index(row, col).data().toString();
}

QColor background_at(const NetworkTab& tab, int row, int col) {
    return tab.horiz_model->index(row, col).data(Qt::BackgroundRole).value<QBrush>().color();
}
}  // namespace

class TestAllProbesPanel : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Shared by every case; fresh_case in init resets it.
    Services svc_;
    // Set by the sampling cases and kept alive while the tab reads from it; each such case
    // replaces it.
    std::shared_ptr<SimBus> bus_;

    // A tab whose first cells hold these addresses (0 = none).
    std::unique_ptr<NetworkTab> make_tab(const QVector<int>& addrs, int cells = 10) {
        auto tab = make_network_tab(&svc_, addrs, QSize(1400, 900));
        tab->_ensure_cells(cells, true);
        tab->_apply_single_mode();
        return tab;
    }
    // One recorded batch with these values for the given addresses.
    static void batch(NetworkTab& tab, const QVector<int>& addrs, const QVector<O>& values, double ts) {
        // The final true marks a recorded batch; with false, as rows_newest_first_with_highlight
        // shows, the batch is an idle refresh that adds no history row.
        tab._on_batch(addrs, values, ts, true);
    }
    bool connect_tab(NetworkTab& tab) { return qwt::connect_tab(tab, SIM_PORT); }

private Q_SLOTS:
    // Runs once for all cases: the temporary settings directory and the simulated port name.
    void initTestCase() { use_test_dir(dir_.path(), {SIM_PORT}); }
    void init() {
        // Chinese labels such as "3号" are what the cases compare against.
        set_lang(QStringLiteral("zh"));
        fresh_case(svc_);  // after the language, which is stored too
        svc_.on_set_addr = nullptr;
    }

    // ---- history without widgets ----

    void history_bound_keeps_values_aligned() {
        // At most three rows are kept; append returns true only when it had to drop the oldest
        // one.
        HorizHistory h(3);
        // Each ActiveCell pairs a cell index with its address; values are keyed by address, while
        // value() and profile() are read by cell index.
        const QVector<ActiveCell> both{{0, 1}, {4, 5}};
        QVERIFY(!h.append(both, {{1, 10.0}, {5, 50.0}}, 100.0));
        QVERIFY(!h.append({{0, 1}}, {{1, 11.0}}, 101.0));  // cell 4 stops growing
        QVERIFY(!h.append(both, {{5, 52.0}}, 102.0));      // and comes back, cell 0 without value
        // The fourth row pushes out the row at 100.0, so index 0 is now the oldest remaining row,
        // at 101.0: rows 101, 102 and 103.
        QVERIFY(h.append(both, {{1, 13.0}, {5, 53.0}}, 103.0));  // the oldest goes
        QCOMPARE(h.rows(), 3);
        QCOMPARE(h.time_at(0), 101.0);
        QCOMPARE(h.value(0, 0), O(11.0));
        QCOMPARE(h.value(4, 0), O());  // filled while it was inactive
        QCOMPARE(h.value(0, 1), O());
        QCOMPARE(h.value(4, 1), O(52.0));
        QCOMPARE(h.value(4, 2), O(53.0));
        // profile gives the newest row's value per cell: cell 0 has 13, cell 4 has 53, and cell 9,
        // never a column, gives NaN.
        const QVector<double> p = h.profile({0, 4, 9});
        QCOMPARE(p.size(), 3);
        QCOMPARE(p[0], 13.0);
        QCOMPARE(p[1], 53.0);
        QVERIFY(std::isnan(p[2]));
        // After clear, profile returns an empty vector rather than NaNs, and no columns remain.
        h.clear();
        QCOMPARE(h.rows(), 0);
        QVERIFY(h.profile({0}).isEmpty());
        QVERIFY(h.col_ids().isEmpty());
    }

    void table_at_the_bound_drops_the_bottom_row() {
        HorizHistory h(3);
        // The lambda returns 1, and the texts show one decimal, as in "5.0".
        HorizTableModel m(&h, [] { return 1; });
        const QVector<ActiveCell> one{{2, 7}};
        // One row exists before the model is built; sync_cols and rebuild bring the model to it.
        h.append(one, {{7, 1.0}}, 100.0);
        h.sync_cols({2});
        m.rebuild({2});
        QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
        // Appends of 2.0 to 5.0 at 101 to 104: the last two exceed the bound of 3, so two rows are
        // removed, leaving 5.0, 4.0 and 3.0 from top to bottom.
        for (int i = 1; i < 5; ++i) m.batch_added(h.append(one, {{7, 1.0 + i}}, 100.0 + i));
        QCOMPARE(removed.count(), 2);
        QCOMPARE(removed.last().at(1).toInt(), 2);  // the oldest row is the bottom one
        QCOMPARE(m.rowCount(), 3);
        // One active cell still gets HORIZ_MIN_COLS columns; the header is the cell number, index
        // 2 plus 1.
        QCOMPARE(m.columnCount(), HORIZ_MIN_COLS);
        QCOMPARE(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("3号"));
        QCOMPARE(m.index(0, 0).data().toString(), QStringLiteral("5.0"));
        QCOMPARE(m.index(2, 0).data().toString(), QStringLiteral("3.0"));
        QCOMPARE(m.headerData(2, Qt::Vertical).toString(), NetworkTab::_fmt_ts(102.0));
    }

    // ---- panel columns, ticks and rows ----

    void columns_and_ticks_data() {
        // Cell i gets address 30 + i and value 10 + i in the batch.
        QTest::addColumn<QVector<int>>("active");  // indices of the cells with an address
        QTest::newRow("none") << QVector<int>{};
        QTest::newRow("one") << QVector<int>{0};
        QTest::newRow("indices 0, 1 and 4") << QVector<int>{0, 1, 4};
        QTest::newRow("four") << QVector<int>{0, 2, 3, 9};
        QTest::newRow("twenty") << [] {
            QVector<int> v;
            for (int i = 0; i < 20; ++i) v.append(i);
            return v;
        }();
    }
    void columns_and_ticks() {
        QFETCH(QVector<int>, active);
        QVector<int> addrs(20, 0);
        for (int i : active) addrs[i] = 30 + i;
        auto tab = make_tab(addrs, 20);
        QVector<int> bus;
        QVector<O> values;
        for (int i : active) {
            bus.append(30 + i);
            values.append(O(10.0 + i));
        }
        // With no active cell no batch is sent, so the panel must show no columns at all.
        if (!active.isEmpty()) batch(*tab, bus, values, 1000.0);
        tab->_toggle_horiz();
        QVERIFY(tab->_horiz_mode);
        QCOMPARE(tab->stack_main->currentIndex(), 1);
        const int n = active.size();
        // Zero columns when nothing is active, else at least HORIZ_MIN_COLS; "twenty" needs 20,
        // while real probes fill the first columns and the rest stay blank.
        const int cols = n == 0 ? 0 : std::max(n, HORIZ_MIN_COLS);
        QCOMPARE(tab->horiz_model->columnCount(), cols);
        for (int c = 0; c < cols; ++c)
            QCOMPARE(tab->horiz_model->headerData(c, Qt::Horizontal).toString(),
                     c < n ? QStringLiteral("%1号").arg(active[c] + 1) : QString());
        QCOMPARE(tab->horiz_plot->xAxis->range().lower, 0.5);
        // Position k + 1 belongs to the k-th active cell, so the range runs half a step past both
        // ends; ticks label only the real probes, e.g. indices 0, 1 and 4 give 1:"1", 2:"2",
        // 3:"5".
        QCOMPARE(tab->horiz_plot->xAxis->range().upper, std::max(n, HORIZ_MIN_COLS) + 0.5);
        QMap<double, QString> want;
        for (int k = 0; k < n; ++k) want.insert(k + 1, QString::number(active[k] + 1));
        QCOMPARE(ticks_of(*tab), want);
        QCOMPARE(tab->horiz_curve->data()->size(), n);
        for (int k = 0; k < n; ++k) QCOMPARE(tab->horiz_curve->data()->at(k)->value, 10.0 + active[k]);
        if (n == 0) return;
        // Shown, the curve follows every batch.
        for (O& v : values) v = O(*v + 40);
        batch(*tab, bus, values, 1001.0);
        for (int k = 0; k < n; ++k) QCOMPARE(tab->horiz_curve->data()->at(k)->value, 50.0 + active[k]);
    }

    void rows_newest_first_with_highlight() {
        auto tab = make_tab({1, 2, 3});
        QSignalSpy resets(tab->horiz_model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(tab->horiz_model, &QAbstractItemModel::rowsInserted);
        batch(*tab, {1, 2, 3}, {O(10), O(20.12345), O(30)}, 1000.25);
        // The first batch resets the model to bring in the columns, then holds one row.
        QCOMPARE(resets.count(), 1);  // the first batch brings the columns
        QCOMPARE(tab->horiz_model->rowCount(), 1);
        QCOMPARE(background_at(*tab, 0, 0), HIGHLIGHT);
        // Column 14 is a filler column, yet the highlight covers it too.
        QCOMPARE(background_at(*tab, 0, 14), HIGHLIGHT);

        // Probe 2 has no value in this batch.
        batch(*tab, {1, 2, 3}, {O(11), O(), O(31)}, 1001.5);
        // Appended, not rebuilt: one inserted row at the top.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(tab->horiz_model->rowCount(), 2);
        QCOMPARE(tab->horiz_model->headerData(0, Qt::Vertical).toString(), NetworkTab::_fmt_ts(1001.5));
        QCOMPARE(tab->horiz_model->headerData(1, Qt::Vertical).toString(), NetworkTab::_fmt_ts(1000.25));
        // Three decimals by default, so 20.12345 shows as "20.123".
        QCOMPARE(text_at(*tab, 0, 0), QStringLiteral("11.000"));
        QCOMPARE(text_at(*tab, 0, 1), QString());  // no value in this batch
        QCOMPARE(text_at(*tab, 1, 1), QStringLiteral("20.123"));
        QCOMPARE(text_at(*tab, 1, 5), QString());  // filler column
        // Cells are centred and read-only.
        QCOMPARE(tab->horiz_model->index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        QCOMPARE(background_at(*tab, 0, 2), HIGHLIGHT);
        QCOMPARE(background_at(*tab, 1, 2), QColor(Qt::white));
        QVERIFY(!(tab->horiz_model->flags(tab->horiz_model->index(0, 0)) & Qt::ItemIsEditable));
        // The panel's curve is made when the panel is shown. The missing
        // value breaks the line: no point at position 2.
        tab->_toggle_horiz();
        QCOMPARE(tab->horiz_curve->data()->size(), 3);
        // The point for the missing value is kept as NaN, so the curve still has three points.
        QVERIFY(std::isnan(tab->horiz_curve->data()->at(1)->value));
        QCOMPARE(tab->horiz_curve->data()->at(2)->value, 31.0);
        tab->_toggle_horiz();

        // Idle refreshes and batches without any value add nothing.
        tab->_on_batch({1, 2, 3}, {O(50), O(60), O(70)}, 1002.0, false);
        batch(*tab, {1, 2, 3}, {O(), O(), O()}, 1003.0);
        QCOMPARE(tab->horiz_model->rowCount(), 2);
        // A new number format reaches the rows already there.
        tab->set_decimals(1);
        QCOMPARE(text_at(*tab, 1, 1), QStringLiteral("20.1"));
    }

    void rebuild_only_when_active_set_changes() {
        auto tab = make_tab({1, 2, 3});
        batch(*tab, {1, 2, 3}, {O(10), O(20), O(30)}, 1000.0);
        // The spy starts with the panel shown; hiding and showing it again with the same probes
        // must not reset the model.
        tab->_toggle_horiz();
        QSignalSpy resets(tab->horiz_model, &QAbstractItemModel::modelReset);
        tab->_toggle_horiz();
        tab->_toggle_horiz();  // entering again with the same probes
        batch(*tab, {1, 2, 3}, {O(11), O(21), O(31)}, 1001.0);
        QCOMPARE(resets.count(), 0);

        // A fourth probe: the next batch rebuilds with four columns of 15.
        tab->cells[5]->sp_addr->setValue(9);
        QCOMPARE(resets.count(), 0);
        batch(*tab, {1, 2, 3, 9}, {O(12), O(22), O(32), O(92)}, 1002.0);
        QCOMPARE(resets.count(), 1);
        QCOMPARE(tab->horiz_model->columnCount(), HORIZ_MIN_COLS);
        // The new column is cell 5, "6号"; older rows have no value there.
        QCOMPARE(tab->horiz_model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("6号"));
        QCOMPARE(text_at(*tab, 0, 3), QStringLiteral("92.000"));
        QCOMPARE(text_at(*tab, 1, 3), QString());
        QCOMPARE(text_at(*tab, 2, 3), QString());
        QCOMPARE(tab->horiz_model->rowCount(), 3);
        QCOMPARE(background_at(*tab, 0, 0), HIGHLIGHT);
        QCOMPARE(background_at(*tab, 1, 0), QColor(Qt::white));

        // Clearing an address drops its column with the next batch; its
        // values stay in the history.
        tab->cells[1]->sp_addr->setValue(0);
        batch(*tab, {1, 3, 9}, {O(13), O(33), O(93)}, 1003.0);
        QCOMPARE(resets.count(), 2);
        QCOMPARE(tab->horiz_model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("3号"));
        // History row 0 still holds cell 1's old value 20, and the ticks drop to three positions.
        QCOMPARE(tab->_horiz->value(1, 0), O(20));
        QCOMPARE(ticks_of(*tab).keys(), (QList<double>{1, 2, 3}));

        // A language change re-labels the columns.
        set_lang(QStringLiteral("en"));
        tab->retranslate();
        QCOMPARE(tab->horiz_model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("1#"));
        QCOMPARE(tab->horiz_plot->xAxis->label(), QStringLiteral("Probe No."));
        QCOMPARE(tab->horiz_model->rowCount(), 4);
    }

    void panel_hides_grid_controls() {
        auto tab = make_tab({1, 2});
        // isVisible checks need a shown, exposed window.
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        tab->_toggle_horiz();
        // The button text switches between the two directions as the panel is shown and hidden.
        QCOMPARE(tab->btn_horiz->text(), QStringLiteral("纵  向"));
        QVERIFY(!tab->box_grid_row->isVisible());
        QVERIFY(!tab->x_axis_row->isVisible());
        QVERIFY(!tab->cb_sync_zoom->isVisible());
        // The row header lines up with the plot's left axis once laid out.
        QTRY_VERIFY_WITH_TIMEOUT(tab->horiz_table->verticalHeader()->width() > 0 &&
                                     tab->horiz_table->verticalHeader()->width() ==
                                         tab->horiz_plot->axisRect()->minimumMargins().left(),
                                 10000);
        tab->_toggle_horiz();
        QCOMPARE(tab->btn_horiz->text(), QStringLiteral("横  向"));
        QVERIFY(tab->box_grid_row->isVisible());
        QVERIFY(tab->x_axis_row->isVisible());
        QVERIFY(tab->cb_sync_zoom->isVisible());
    }

    // The model takes every batch in either mode; the table view only while
    // the panel is shown, so a hidden panel lays out no rows per batch.
    void hidden_panel_table_catches_up_when_shown() {
        auto tab = make_tab({1, 2});
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        // The header's count is the number of rows the view has laid out.
        QHeaderView* rows = tab->horiz_table->verticalHeader();
        QSignalSpy inserted(tab->horiz_model, &QAbstractItemModel::rowsInserted);
        QSignalSpy row_count(rows, &QHeaderView::sectionCountChanged);
        for (int b = 0; b < 5; ++b) batch(*tab, {1, 2}, {O(10 + b), O(20 + b)}, 1000.0 + b);
        // Five batches: the first resets, the other four insert, yet the hidden view's header
        // never changes.
        QCOMPARE(inserted.count(), 4);  // the first batch brings the columns
        QCOMPARE(tab->horiz_model->rowCount(), 5);
        QCOMPARE(row_count.count(), 0);
        QCOMPARE(rows->count(), 0);

        // Showing the panel makes the view take all five rows at once, newest (14) on top.
        tab->_toggle_horiz();
        QCOMPARE(rows->count(), 5);
        QCOMPARE(tab->horiz_table->model()->index(0, 0).data().toString(), QStringLiteral("14.000"));
        QCOMPARE(tab->horiz_table->rowAt(0), 0);  // the newest row on top
        batch(*tab, {1, 2}, {O(15), O(25)}, 1005.0);
        QCOMPARE(rows->count(), 6);  // shown, it follows each batch
        QCOMPARE(tab->horiz_table->model()->index(0, 1).data().toString(), QStringLiteral("25.000"));

        // Hidden again, the model keeps growing to 7 rows while the view waits until it is shown.
        tab->_toggle_horiz();
        row_count.clear();
        batch(*tab, {1, 2}, {O(16), O(26)}, 1006.0);
        QCOMPARE(row_count.count(), 0);
        QCOMPARE(tab->horiz_model->rowCount(), 7);
        tab->_toggle_horiz();
        QCOMPARE(rows->count(), 7);
    }

    void esc_restores_the_views() {
        auto tab = make_tab({1, 2});
        batch(*tab, {1, 2}, {O(40), O(45)}, 1000.0);
        tab->show();
        tab->activateWindow();
        // Key clicks reach the widgets only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(tab.get()));

        // Grid mode: every cell follows its data again.
        tab->_set_all_view(1);
        // Turns time following off for each cell, as a user's scroll or zoom would, so Esc has
        // something to restore.
        for (ProbeCell* c : tab->cells) c->plot->_follow_time = false;
        tab->btn_clear->setFocus();
        QTest::keyClick(tab->btn_clear, Qt::Key_Escape);
        for (ProbeCell* c : tab->cells) QVERIFY(c->plot->_follow_time);

        // Panel: the span and the set Y range come back after a zoom.
        tab->_toggle_horiz();
        tab->horiz_plot->xAxis->setRange(3, 4);
        tab->horiz_plot->yAxis->setRange(10, 12);
        tab->horiz_table->setFocus();
        QTest::keyClick(tab->horiz_table, Qt::Key_Escape);
        QCOMPARE(tab->horiz_plot->xAxis->range().lower, 0.5);
        QCOMPARE(tab->horiz_plot->xAxis->range().upper, 15.5);
        const Range y = tab->y_axis_range();
        QCOMPARE(tab->horiz_plot->yAxis->range().lower, y.first);
        QCOMPARE(tab->horiz_plot->yAxis->range().upper, y.second);
        // The Y controls reach the panel's plot.
        tab->sp_y_offset->setValue(20);
        QCOMPARE(tab->horiz_plot->yAxis->range().upper, tab->y_axis_range().second);
    }

    // ---- view button ----

    void view_cycle_data() {
        QTest::addColumn<QVector<int>>("addrs");
        // Several probes cycle through views 0, 1, 2; one probe starts at 1 and alternates 1 and
        // 2, never 0.
        QTest::addColumn<QVector<int>>("views");   // the view after start and after each click
        QTest::addColumn<QStringList>("texts");    // the button's text at the same moments
        QTest::newRow("several probes") << QVector<int>{1, 2} << QVector<int>{0, 1, 2, 0}
                                        << QStringList{"曲线图", "表  格", "数  值", "曲线图"};
        QTest::newRow("one probe") << QVector<int>{1} << QVector<int>{1, 2, 1, 2}
                                   << QStringList{"表  格", "曲线图", "表  格", "曲线图"};
    }
    void view_cycle() {
        QFETCH(QVector<int>, addrs);
        QFETCH(QVector<int>, views);
        QFETCH(QStringList, texts);
        auto tab = make_tab(addrs, 12);
        for (int step = 0; step < views.size(); ++step) {
            // Step 0 checks the state before any click.
            if (step > 0) tab->btn_toggle_all->click();
            for (ProbeCell* c : tab->cells) QCOMPARE(c->stack->currentIndex(), views[step]);
            QCOMPARE(tab->btn_toggle_all->text(), texts[step]);
        }
    }

    // ---- clear all ----

    void clear_all_forgets_everything() {
        auto tab = make_tab({1, 2, 3});
        tab->_set_all_view(2);
        // With a high alert of 25, cell 2's values 30 and 31 set its alert background.
        tab->sp_alert_high->setValue(25);
        batch(*tab, {1, 2, 3}, {O(10), O(20), O(30)}, 1000.0);
        batch(*tab, {1, 2, 3}, {O(11), O(21), O(31)}, 1001.0);
        QVERIFY(tab->cells[2]->_bg_alert.value_or(false));
        // Set by hand because alerts are counted only while connected.
        tab->alert_count = 2;  // counted while connected
        tab->lbl_alert_count->setText(QStringLiteral("2"));
        QCOMPARE(tab->cells[0]->table_view()->model()->rowCount(), 2);
        tab->_toggle_horiz();

        // Everything is filled and the panel shown before clearing, so each part below has
        // something to lose.
        tab->_clear_all();
        for (ProbeCell* c : tab->cells) {
            QVERIFY(c->records.empty());
            QVERIFY(!c->has_times());
            QVERIFY(!c->t0);
            QVERIFY(!c->last_value);
            QCOMPARE(c->table_view()->model()->rowCount(), 0);
            QVERIFY(!c->_bg_alert.value_or(false));
        }
        QCOMPARE(tab->count, 0);
        QCOMPARE(tab->alert_count, 0);
        QVERIFY(!tab->_in_alert);
        QVERIFY(tab->all_values.isEmpty());
        QCOMPARE(tab->lbl_alert_count->text(), QStringLiteral("0"));
        QCOMPARE(tab->lbl_value->text(), tab->_avg_placeholder());
        for (QLabel* l : {static_cast<QLabel*>(tab->lbl_max), static_cast<QLabel*>(tab->lbl_min),
                          static_cast<QLabel*>(tab->lbl_avg), static_cast<QLabel*>(tab->lbl_uniform),
                          static_cast<QLabel*>(tab->lbl_count)})
            QCOMPARE(l->text(), QStringLiteral("--"));
        // The panel loses its rows and its columns, and the history is emptied too.
        QCOMPARE(tab->horiz_model->rowCount(), 0);
        QCOMPARE(tab->horiz_model->columnCount(), 0);
        QCOMPARE(tab->_horiz->rows(), 0);
        QVERIFY(tab->horiz_curve->data()->isEmpty());
        QVERIFY(svc_.logged(QStringLiteral("[组网] 已清空所有探头数据与统计")));
        // Addresses, views and the mode stay.
        QCOMPARE(tab->cells[2]->addr, 3);
        QCOMPARE(tab->cells[0]->stack->currentIndex(), 2);
        QVERIFY(tab->_horiz_mode);

        // New readings fill everything again, the curves from 0 s.
        batch(*tab, {1, 2, 3}, {O(12), O(22), O(32)}, 2000.0);
        QCOMPARE(tab->cells[1]->buffer->key_at(0), 0.0);
        QCOMPARE(tab->cells[1]->table_view()->model()->rowCount(), 1);
        QCOMPARE(tab->horiz_model->rowCount(), 1);
        QCOMPARE(tab->horiz_model->columnCount(), HORIZ_MIN_COLS);
        QCOMPARE(tab->count, 1);
    }

    void clear_while_sampling_refills() {
        // Probes 1 and 2 return 41 and 42; registering under SIM_PORT lets connect_tab open this
        // bus.
        bus_ = std::make_shared<SimBus>(57600);
        for (int a : {1, 2}) bus_->add_probe(ProbeKind::Transmittance, a)->set_value(ValueScript::constant(40.0 + a));
        register_sim_bus(SIM_PORT, bus_);
        auto tab = make_tab({1, 2});
        QVERIFY(connect_tab(*tab));
        tab->chk_auto->setChecked(true);
        // 100 in the default ms unit.
        tab->sp_interval->setValue(100);
        tab->start();
        QVERIFY(tab->_is_acquiring());
        // Waits for at least two records so the clear has data to drop.
        QTRY_VERIFY_WITH_TIMEOUT(tab->cells[1]->records.size() >= 2 && tab->_horiz->rows() >= 2, 20000);
        tab->_clear_all();
        QVERIFY(tab->cells[1]->records.empty());
        // Sampling goes on after the clear; the first new record of cell 1 is address 2's 42 at
        // key 0.
        QTRY_VERIFY_WITH_TIMEOUT(!tab->cells[1]->records.empty() && tab->_horiz->rows() >= 1, 20000);
        QCOMPARE(tab->cells[1]->buffer->key_at(0), 0.0);
        QCOMPARE(tab->cells[1]->records.front().value, 42.0);
        // Stops and disconnects so the next case starts with an idle client.
        tab->stop();
        svc_.client().disconnect();
    }

    // ---- defaults ----

    void defaults_reset_every_parameter_in_order() {
        auto tab = make_tab({5, 6, 7});
        // Three addresses, so the tab is not in single mode.
        QVERIFY(!tab->_single_mode);
        // Everything away from its first value.
        tab->cb_baud->setCurrentText(QStringLiteral("9600"));
        svc_.set_slave_addr(9);
        tab->chk_auto->setChecked(true);
        // Each click switches the unit; one click leaves it at s.
        tab->cb_interval_unit->click();  // to "s"
        tab->sp_interval->setValue(2.5);
        tab->sp_alert_low->setValue(3);
        tab->sp_alert_high->setValue(80);
        tab->_unif_algos = QStringList{QStringLiteral("min_max")};
        tab->_save_unif_algos();
        tab->cb_indep->setChecked(false);
        tab->cb_avg->setChecked(false);
        tab->sp_time_axis->setValue(30);
        tab->sp_y_center->setValue(30);
        tab->sp_y_offset->setValue(20);
        tab->cb_sync_zoom->setChecked(false);
        tab->sp_rows->setValue(3);
        tab->sp_cols->setValue(4);
        tab->cb_show_addr->setChecked(false);
        tab->_sound_avg = false;
        tab->_set_all_view(2);
        // One batch so cell 0 has a record and the history a row, both checked after the reset.
        batch(*tab, {5, 6, 7}, {O(50), O(60), O(70)}, 1000.0);
        QCOMPARE(tab->_horiz->rows(), 1);

        // Each step seen from its own signal, with what the later steps
        // have not yet changed.
        QStringList steps;
        auto mark = [&](const QString& name) { steps.append(name); };
        connect(tab->cb_baud, QOverload<int>::of(&QComboBox::currentIndexChanged), [&] { mark("baud"); });
        svc_.on_set_addr = [&] { mark("comm addr"); };
        connect(tab->chk_auto, &QCheckBox::toggled, [&] { mark("auto"); });
        connect(tab->sp_interval, QOverload<double>::of(&QDoubleSpinBox::valueChanged), [&] {
            // "interval ms" shows the unit went back to ms before the interval was set.
            mark(tab->cb_interval_unit->text() == QStringLiteral("ms") ? "interval ms" : "interval s");
        });
        connect(tab->sp_alert_low, QOverload<double>::of(&QDoubleSpinBox::valueChanged), [&] { mark("low"); });
        connect(tab->sp_alert_high, QOverload<double>::of(&QDoubleSpinBox::valueChanged), [&] { mark("high"); });
        connect(tab->cb_indep, &QCheckBox::toggled, [&] {
            QSettings main = main_scope(ACTIVE());
            const QStringList stored = TabSettings::load(main, ACTIVE()).unif_algos;
            // "indep after unif" shows the default algorithm list was stored before this checkbox
            // was reset.
            mark(stored == QStringList{QStringLiteral("cv")} ? "indep after unif" : "indep before unif");
        });
        connect(tab->cb_avg, &QCheckBox::toggled, [&] { mark("avg"); });
        connect(tab->sp_time_axis, QOverload<int>::of(&QSpinBox::valueChanged), [&] { mark("time axis"); });
        connect(tab->sp_y_center, QOverload<int>::of(&QSpinBox::valueChanged), [&] { mark("y center"); });
        connect(tab->sp_y_offset, QOverload<int>::of(&QSpinBox::valueChanged), [&] { mark("y offset"); });
        connect(tab->cb_sync_zoom, &QCheckBox::toggled, [&] { mark("sync zoom"); });
        connect(tab->sp_rows, QOverload<int>::of(&QSpinBox::valueChanged), [&] { mark("rows"); });
        connect(tab->sp_cols, QOverload<int>::of(&QSpinBox::valueChanged), [&] {
            // "cols" shows cell 1 still had address 6, so the probe addresses are reset after the
            // columns.
            mark(tab->cells[1]->addr == 6 ? "cols" : "cols after addresses");
        });
        const int lines_before = svc_.lines().size();

        tab->_reset_all_defaults();

        QCOMPARE(steps, (QStringList{"baud", "comm addr", "auto", "interval ms", "low", "high",
                                     "indep after unif", "avg", "time axis", "y center", "y offset",
                                     "sync zoom", "rows", "cols"}));
        // The probe addresses: cell 0 keeps its data, the others are blank.
        QCOMPARE(tab->cells[0]->addr, 1);
        QCOMPARE(tab->cells[0]->sp_addr->value(), 1);
        QCOMPARE(tab->cells[0]->records.size(), std::size_t(1));
        for (int i : {1, 2}) {
            QCOMPARE(tab->cells[i]->addr, 0);
            QCOMPARE(tab->cells[i]->sp_addr->value(), 0);
            QVERIFY(tab->cells[i]->records.empty());
            QVERIFY(!tab->cells[i]->last_value);
        }
        QVERIFY(!network_scope(ACTIVE()).contains(QStringLiteral("probe_addr_1")));
        QVERIFY(!network_scope(ACTIVE()).contains(QStringLiteral("probe_addr_0")));
        // One address left, so single mode: every cell shows view 1, and the history is emptied.
        QVERIFY(tab->_single_mode);
        for (ProbeCell* c : tab->cells) QCOMPARE(c->stack->currentIndex(), 1);
        QCOMPARE(tab->_horiz->rows(), 0);
        // No address was logged per cell; the closing line is the only one.
        const QStringList lines = svc_.lines().mid(lines_before);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.last(), QStringLiteral("[组网] 已将所有参数恢复为缺省值"));

        // Every listed parameter.
        QCOMPARE(tab->cb_baud->currentText(), QStringLiteral("57600"));
        QCOMPARE(network_scope(ACTIVE()).value(QStringLiteral("last_baud")).toInt(), 57600);
        QCOMPARE(svc_.slave_addr(), 1);
        QVERIFY(!tab->chk_auto->isChecked());
        QCOMPARE(tab->cb_interval_unit->text(), QStringLiteral("ms"));
        QCOMPARE(tab->_interval_ms_cached(), 100);
        QCOMPARE(tab->sp_alert_low->value(), ACTIVE().alert_default.first);
        QCOMPARE(tab->sp_alert_high->value(), ACTIVE().alert_default.second);
        QCOMPARE(tab->_unif_algos, QStringList{QStringLiteral("cv")});
        QVERIFY(tab->cb_indep->isChecked());
        QVERIFY(tab->cb_avg->isChecked());
        QCOMPARE(tab->sp_time_axis->value(), 10);
        QCOMPARE(tab->sp_y_center->value(), int(ACTIVE().y_center_default));
        QCOMPARE(tab->sp_y_offset->value(), int(ACTIVE().y_center_default));
        QVERIFY(tab->cb_sync_zoom->isChecked());
        QCOMPARE(tab->sp_rows->value(), 1);
        QCOMPARE(tab->sp_cols->value(), 1);
        // Stored as they are now, the view included.
        QSettings main = main_scope(ACTIVE());
        const TabSettings t = TabSettings::load(main, ACTIVE());
        QCOMPARE(t.grid_rows, 1);
        QCOMPARE(t.grid_cols, 1);
        QCOMPARE(t.interval_ms, 100);
        QCOMPARE(t.interval_unit, QStringLiteral("ms"));
        QVERIFY(!t.chk_auto);
        QCOMPARE(t.time_axis, 10);
        QCOMPARE(t.y_center, int(ACTIVE().y_center_default));
        QVERIFY(t.sync_zoom);
        QCOMPARE(t.view, 1);
        // Not reset.
        QVERIFY(!tab->cb_show_addr->isChecked());
        QVERIFY(!tab->_sound_avg);
    }

    void defaults_while_sampling_read_the_new_address() {
        bus_ = std::make_shared<SimBus>(57600);
        // Probes 1, 5 and 6 return 10, 50 and 60.
        for (int a : {1, 5, 6}) bus_->add_probe(ProbeKind::Transmittance, a)->set_value(ValueScript::constant(10.0 * a));
        register_sim_bus(SIM_PORT, bus_);
        auto tab = make_tab({5, 6});
        QVERIFY(connect_tab(*tab));
        tab->chk_auto->setChecked(true);
        tab->start();
        // Cell 0 holds address 5, so it reads 50.
        QTRY_VERIFY_WITH_TIMEOUT(tab->cells[0]->last_value == O(50.0), 20000);
        tab->_reset_all_defaults();
        // Sampling goes on, now with probe 1 in cell 0.
        QVERIFY(tab->_is_acquiring());
        // After the reset cell 0 holds address 1, and the running acquisition reads it: 10.
        QTRY_VERIFY_WITH_TIMEOUT(tab->cells[0]->last_value == O(10.0), 20000);
        tab->stop();
        svc_.client().disconnect();
    }
};

QTEST_MAIN(TestAllProbesPanel)
#include "test_all_probes_panel.moc"
