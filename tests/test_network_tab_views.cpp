// The cells' view while the set of addressed probes shrinks and grows: by
// typing into a cell's address box, by Enter, by the wheel, by an import,
// by the reset of all defaults and by an instrument switch, starting from
// each of the three views. Going down to one probe shows the curves (a new
// start keeps a stored table); nothing else changes the view, and the
// operator's address box keeps the keyboard focus throughout.
#include "core/lang.h"
#include "core/network_settings.h"
#include "core/profile.h"
#include "realtime/network_tab.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"
#include "shell/app_error_hook.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>
#include <algorithm>
#include <memory>

using namespace qwt;

namespace {

const char* const FIRST = "irradiance";
const char* const OTHER = "luminance";

void store_probes(const Profile& p, const QVector<int>& addrs, int view) {
    QSettings net = network_scope(p);
    for (int i = 0; i < addrs.size(); ++i) net.setValue(QStringLiteral("probe_addr_%1").arg(i), addrs[i]);
    net.sync();
    QSettings main = main_scope(p);
    main.setValue(QStringLiteral("network_view"), view);
    main.sync();
}

int configured(const QVector<int>& addrs) {
    return int(std::count_if(addrs.begin(), addrs.end(), [](int a) { return a > 0; }));
}

int active_count(const NetworkTab& tab) {
    int n = 0;
    for (const ProbeCell* c : tab.cells) n += c->addr > 0;
    return n;
}

QLineEdit* edit_of(ProbeAddrSpin* box) { return box->findChild<QLineEdit*>(); }

// The operator clicks into the box, as the first step of any edit.
void click_into(NetworkTab& tab, ProbeCell* cell) {
    tab.scroll_area->ensureWidgetVisible(cell);
    QTest::mouseClick(edit_of(cell->sp_addr), Qt::LeftButton);
}

void wheel_once(ProbeAddrSpin* box, int notches) {
    const QPointF at(box->width() / 2.0, box->height() / 2.0);
    QWheelEvent ev(at, box->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &ev);
}

// Puts `addr` into the cell's box the way the row names.
void edit_address(NetworkTab& tab, ProbeCell* cell, int addr, const QString& way) {
    ProbeAddrSpin* box = cell->sp_addr;
    click_into(tab, cell);
    QVERIFY(box->hasFocus());
    if (way == QLatin1String("wheel")) {
        const int step = addr > box->value() ? 1 : -1;
        while (box->value() != addr && box->hasFocus()) wheel_once(box, step);
    } else {
        QTest::keyClick(edit_of(box), Qt::Key_A, Qt::ControlModifier);
        if (way == QLatin1String("enter") && addr == 0)
            QTest::keyClick(edit_of(box), Qt::Key_Backspace);  // an emptied box is 0
        else
            QTest::keyClicks(edit_of(box), QString::number(addr));
        if (way == QLatin1String("enter")) QTest::keyClick(edit_of(box), Qt::Key_Return);
    }
    // Whatever the view did meanwhile, the box the operator works in keeps
    // the keyboard: the next key must not land in another cell's box.
    QVERIFY2(box->hasFocus(), qPrintable(QStringLiteral("focus left the box of cell %1 for %2")
                                             .arg(cell->idx + 1)
                                             .arg(QApplication::focusWidget()
                                                      ? QApplication::focusWidget()->metaObject()->className()
                                                      : "nothing")));
    QCOMPARE(box->value(), addr);
    QCOMPARE(cell->addr, addr);
}

}  // namespace

class TestNetworkTabViews : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString csv_;

private Q_SLOTS:
    void initTestCase() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        set_app_dir(dir_.path());
        set_error_box_enabled(false);
        MainWindow::auto_connect_delay_ms = -1;
        // Probes 1 to 3, one line.
        csv_ = dir_.filePath(QStringLiteral("three.csv"));
        QFile f(csv_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("序号,日期,时间,最大值,最小值,平均值,均匀性,告警数,1号,,2号,,3号,\r\n\r\n"
                "1,'2024-03-01,'10:00:00.250,,,,,,5,,6,,7,\r\n");
    }
    void init() {
        set_lang(QStringLiteral("zh"));
        for (const auto& [key, p] : PROFILES()) {
            network_scope(p).clear();
            main_scope(p).clear();
        }
        set_active(QString::fromLatin1(FIRST));
    }

    void view_follows_the_active_probes_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("view");         // the cells' view before
        QTest::addColumn<QVector<int>>("from");  // addresses of the first cells before
        QTest::addColumn<QVector<int>>("to");    // after (import: only their number counts)
        const QVector<int> three{2, 5, 7}, one{2, 0, 0}, two{2, 5, 0};
        const char* const names[] = {"value", "curve", "table"};
        for (const char* way : {"typing", "enter", "wheel", "switch"}) {
            for (int v = 0; v < 3; ++v) {
                QTest::addRow("%s, %s view, three to one", way, names[v]) << way << v << three << one;
                // One probe never shows the value view: it grows from two.
                QTest::addRow("%s, %s view, %s to three", way, names[v], v == 0 ? "two" : "one")
                    << way << v << (v == 0 ? two : one) << three;
            }
        }
        for (int v = 0; v < 3; ++v) {
            QTest::addRow("reset, %s view, three to one", names[v])
                << "reset" << v << three << QVector<int>{1, 0, 0};
            QTest::addRow("import, %s view, %s to three", names[v], v == 0 ? "two" : "one")
                << "import" << v << (v == 0 ? two : one) << three;
        }
    }
    void view_follows_the_active_probes() {
        QFETCH(QString, way);
        QFETCH(int, view);
        QFETCH(QVector<int>, from);
        QFETCH(QVector<int>, to);
        store_probes(ACTIVE(), from, view);
        MainWindow w;
        w.resize(1280, 800);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QPointer<NetworkTab> tab = w.tab_network();
        QCOMPARE(active_count(*tab), configured(from));
        QCOMPARE(tab->cells[0]->stack->currentIndex(), view);
        // Down to one probe the cells show curves; a new start (the switch)
        // keeps a stored table view.
        const bool to_one = configured(to) == 1;
        const int want = to_one && (view == 0 || way != QLatin1String("switch")) ? 1 : view;

        if (way == QLatin1String("switch")) {
            store_probes(profile_for(QString::fromLatin1(OTHER)), to, view);
            relaunch(QString::fromLatin1(OTHER));
            QVERIFY(tab.isNull() || tab != w.tab_network());
            tab = w.tab_network();
            QCOMPARE(ACTIVE().key, QString::fromLatin1(OTHER));
        } else if (way == QLatin1String("reset")) {
            // The operator was in a box when the menu entry came.
            click_into(*tab, tab->cells[2]);
            tab->_reset_all_defaults();
            QVERIFY(tab->cells[2]->sp_addr->hasFocus());
        } else if (way == QLatin1String("import")) {
            click_into(*tab, tab->cells[1]);
            tab->_file_dialog = [this](bool, const QString&, const QString&, const QString&) { return csv_; };
            tab->_import_csv();
            QVERIFY(tab->cells[1]->sp_addr->hasFocus());
        } else {
            // Several boxes, one after the other, as an operator does.
            for (int i = 0; i < to.size(); ++i) {
                if (tab->cells[i]->addr == to[i]) continue;
                edit_address(*tab, tab->cells[i], to[i], way);
                if (QTest::currentTestFailed()) return;
            }
        }
        const int n = configured(to);
        QCOMPARE(active_count(*tab), n);
        QCOMPARE(tab->_single_mode, n <= 1);
        // Every cell, those made meanwhile included, shows the same view.
        for (ProbeCell* c : tab->cells) QCOMPARE(c->stack->currentIndex(), want);
        static const char* const button[] = {"数  值", "曲线图", "表  格"};
        QCOMPARE(tab->btn_toggle_all->text(), QString::fromUtf8(button[tab->_toggle_next(want)]));
        // Once the focus has left the boxes, the overlays ride on the plots
        // of the curve view again (on the frames in the other views).
        tab->sp_time_axis->setFocus();
        for (ProbeCell* c : tab->cells) {
            QWidget* holder = want == 1 ? static_cast<QWidget*>(c->plot) : c->view_frame;
            QTRY_COMPARE(c->sp_addr->parentWidget(), holder);
            QCOMPARE(c->lbl_badge->parentWidget(), holder);
            QVERIFY(!c->sp_addr->isHidden());
        }
        // The view works on: a click on the button shows the next view in every cell.
        QTest::mouseClick(tab->btn_toggle_all, Qt::LeftButton);
        for (ProbeCell* c : tab->cells) QCOMPARE(c->stack->currentIndex(), tab->_toggle_next(want));
    }

    // A page change can scroll the grid (the focus moving on does), and a
    // scroll near the bottom makes cells in the middle of the change: they
    // follow it too, and the change goes on over the longer list.
    void cells_made_during_a_view_change_follow_it() {
        store_probes(ACTIVE(), {2, 5, 7}, 0);
        MainWindow w;
        w.resize(1280, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        NetworkTab* tab = w.tab_network();
        const int before = tab->cells.size();
        QScrollBar* bar = tab->scroll_area->verticalScrollBar();
        connect(tab->cells[1]->stack, &QStackedWidget::currentChanged, tab,
                [bar] { bar->setValue(bar->maximum()); });
        tab->_set_all_view(2);
        QVERIFY(tab->cells.size() > before);
        for (ProbeCell* c : tab->cells) QCOMPARE(c->stack->currentIndex(), 2);
        QCOMPARE(tab->btn_toggle_all->text(), QStringLiteral("数  值"));
    }

    void cleanupTestCase() { set_lang(QStringLiteral("zh")); }
};

int main(int argc, char** argv) {
    QwtApplication app(argc, argv);
    TestNetworkTabViews t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_network_tab_views.moc"
