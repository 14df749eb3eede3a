// The main window offscreen: window services, log wiring and frame tracing
// over a simulated bus, language refresh of titles, tabs and menus, click
// beeps, toasts, the instrument switch, the close sequence, printing
// geometry, the support card and the error hook that keeps the program
// alive.
#include "app/demo_bus.h"
#include "core/extra_ports.h"
#include "core/lang.h"
#include "core/profile.h"
#include "core/qt_translations.h"
#include "realtime/network_tab.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"
#include "shell/app_error_hook.h"
#include "widgets/combo_arrow_style.h"
#include "widgets/style.h"
#include "shell/log_tab.h"
#include "core/settings_guard.h"
#include "shell/main_window.h"
#include "main_window_fixture.h"
#include "shell/support_tab.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace qwt;

namespace {

// Reads the tab's whole text and splits it on '\n'; an empty log gives an empty list, where
// splitting an empty string would give one empty entry.
QStringList log_lines(MainWindow& w) {
    const QString text = w.tab_log->text();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Strips the tab's own "[HH:MM:SS] " prefix after checking it.
QStringList messages(MainWindow& w) {
    // Static, so the pattern is built once for all calls. It matches exactly the 11 characters
    // "[HH:MM:SS] ", the same count that mid(11) below cuts off.
    static const QRegularExpression prefix(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
    QStringList out;
    for (const QString& l : log_lines(w)) {
        // Any line without the prefix, such as the second row of a message that held a line break,
        // makes the whole result one "bad line: …" entry. Every comparison against expected
        // messages then fails and shows the offending line.
        if (!prefix.match(l).hasMatch()) return {QStringLiteral("bad line: ") + l};
        out << l.mid(11);
    }
    return out;
}

// A left press and release near the widget's top-left corner, sent as two events so the window's
// press handling sees a real press on that widget; click_beep counts the beeps that follow.
void press(QWidget* w) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
}

// Answers the next message box that shows with `button`, keeping its text;
// polls for it, so it works whether the box shows now or later. Stops with
// the object.
class BoxAnswer {
public:
    // Polls every 5 ms for the active modal widget. The timer also fires inside the box's own
    // modal loop, so it works whether the box shows during the next call or later.
    explicit BoxAnswer(QMessageBox::StandardButton button) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // No modal widget, or one that is not a message box: keep polling.
            if (!box) return;
            // Stopped before clicking, so each BoxAnswer answers at most one box, even if the
            // click leads to another.
            timer_.stop();
            text = box->text();
            ++seen;
            // A box without the requested button is closed instead, so the test never hangs on it.
            if (QAbstractButton* b = box->button(button)) b->click();
            else box->close();
        });
        timer_.start();
    }
    QString text;
    // Stays 0 if no box ever shows; switch_asks_and_keeps_settings uses that to prove no question
    // was asked.
    int seen = 0;

private:
    // Owned by the object, so leaving the scope stops the polling, and a later box is not answered
    // by an instance that belongs to an earlier step.
    QTimer timer_;
};

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    test::MainWindowDirs dirs_;

    // The instrument key stored in the selection file; "<missing>" makes a comparison fail visibly
    // when the file is absent.
    QByteArray ini() {
        QFile f(SELECT_FILE());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    // Sets up the directories once for the whole run; a failed set-up fails the run here.
    void initTestCase() { QVERIFY(dirs_.set_up()); }
    // Runs before each test function and each data row, so settings from one case do not carry
    // into the next.
    void init() { test::MainWindowDirs::fresh_case(); }

    // A constructed window registers itself as the active window and starts at slave address 1.
    void services() {
        MainWindow w;
        QCOMPARE(MainWindow::_active_window, &w);
        QCOMPARE(w.slave_addr(), 1);
        w.set_slave_addr(7);
        w._set_broadcast_mode(true);
        QVERIFY(w.broadcast_mode());
        // In broadcast mode both arguments give the stored address 7.
        QCOMPARE(w.slave_for(true), 7);
        QCOMPARE(w.slave_for(false), 7);
        // The mode is written to settings at once and logged in the default Chinese text.
        QVERIFY(QSettings("QWT", "Transmittance").value("acq_broadcast").toBool());
        QVERIFY(messages(w).contains(QStringLiteral("采集模式：广播")));
        w._set_broadcast_mode(false);
        QVERIFY(!QSettings("QWT", "Transmittance").value("acq_broadcast").toBool());
        QCOMPARE(w.tabs()->objectName(), QStringLiteral("mainTabs"));
        QCOMPARE(w.tabs()->currentWidget(), static_cast<QWidget*>(w.tab_network()));
        QCOMPARE(messages(w).first(), QStringLiteral("程序已启动，正在自动连接设备…"));
    }

    // Two hundred lines logged from a worker thread, joined before any check, so all of them are
    // still waiting for the window thread.
    void log_from_threads_keeps_order() {
        MainWindow w;
        w.tab_log->clear();
        std::thread t([&w] {
            for (int i = 0; i < 200; ++i) w.log(QStringLiteral("bg %1").arg(i));
        });
        t.join();
        // All that came while the window thread was busy joins the view in
        // one edit.
        QSignalSpy edits(w.tab_log, &LogTab::appended);
        QTRY_COMPARE(w.tab_log->count(), 200);
        QCOMPARE(edits.count(), 1);
        const QStringList m = messages(w);
        for (int i = 0; i < 200; ++i) QCOMPARE(m.at(i), QStringLiteral("bg %1").arg(i));
        QCOMPARE(w.tab_log->lbl_count->text(), QStringLiteral("共 200 条"));
        // The window thread's own lines are in the view at once, after
        // those other threads logged before them and that still wait.
        std::thread later([&w] { w.log(QStringLiteral("bg late")); });
        later.join();
        w.log(QStringLiteral("fg"));
        QCOMPARE(messages(w).mid(200), (QStringList{QStringLiteral("bg late"), QStringLiteral("fg")}));
    }

    // A simulated 9600-baud bus with one transmittance probe at address 1 holding a constant
    // value, registered under a port name the client can open.
    void frame_trace_over_the_bus() {
        auto bus = std::make_shared<sim::SimBus>(9600);
        bus->add_probe(sim::ProbeKind::Transmittance, 1)->set_value(sim::ValueScript::constant(50));
        sim::register_sim_bus("SHELL-TEST", bus);
        MainWindow w;
        // Frame tracing is on by default.
        QVERIFY(w.tab_log->cb_debug_frames->isChecked());
        // A generous time-out: on a loaded machine a retry would add frames.
        w.client().connect("SHELL-TEST", 9600, 8, 'N', 1, 3.0);
        w.tab_log->clear();
        // Only the raw-frame lines: the window's own start-up steps may log
        // other lines while the test waits.
        const auto frames = [&w] {
            QStringList out;
            for (const QString& l : messages(w))
                if (l.contains(QStringLiteral("]发→ ")) || l.contains(QStringLiteral("]收← "))) out << l;
            return out;
        };
        // Read from a worker thread, so the frame lines come through the cross-thread logging
        // path.
        std::thread([&w] { w.client().read_input_registers(1, 4, 2); }).join();
        QTRY_COMPARE(frames().size(), 2);
        const QStringList m = frames();
        // The request must be slave 01, function 04, start 0004, count 0002, then any two check
        // bytes.
        QVERIFY2(QRegularExpression(QStringLiteral(
                     "^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]发→ 01 04 00 04 00 02 [0-9A-F]{2} [0-9A-F]{2}$"))
                     .match(m.at(0)).hasMatch(),
                 qPrintable(m.at(0)));
        // The reply is slave 01, function 04, a byte count of 04, four data bytes, then any two
        // check bytes.
        QVERIFY2(QRegularExpression(QStringLiteral(
                     "^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]收← 01 04 04 00 00 C3 50( [0-9A-F]{2}){2}$"))
                     .match(m.at(1)).hasMatch(),
                 qPrintable(m.at(1)));

        // Unchecking stops the trace; checking resumes it.
        w.tab_log->cb_debug_frames->setChecked(false);
        // With tracing off, a read from the window thread plus one event pass must leave the count
        // at 2.
        w.client().read_input_registers(1, 4, 2);
        QCoreApplication::processEvents();
        QCOMPARE(frames().size(), 2);
        w.tab_log->cb_debug_frames->setChecked(true);
        w.client().read_input_registers(1, 4, 2);
        // Checked again, the next read adds exactly one request and one reply line.
        QTRY_COMPARE(frames().size(), 4);
        w.client().disconnect();
        // Removed so later tests cannot open this port.
        unregister_virtual_port("SHELL-TEST");
    }

    // Export of two lines, one of them non-ASCII.
    void log_export_file() {
        MainWindow w;
        w.tab_log->clear();
        w.tab_log->append(QStringLiteral("第一行"));
        w.tab_log->append(QStringLiteral("second"));
        const QString path = dirs_.app_dir.filePath("out.log");
        QCOMPARE(w.tab_log->write_log_file(path), QString());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        // No UTF-8 byte order mark at the start of the file.
        QVERIFY(!b.startsWith("\xEF\xBB\xBF"));
        // Exactly two parts after splitting on '\n': the lines are joined with CR LF, and nothing
        // follows the last line.
        const QList<QByteArray> lines = b.split('\n');
        QCOMPARE(lines.size(), 2);
        // The first line ends with the encoded first message and the CR of the CR LF between
        // lines.
        QVERIFY(lines[0].endsWith("] \xE7\xAC\xAC\xE4\xB8\x80\xE8\xA1\x8C\r"));
        QVERIFY(lines[1].endsWith("] second"));
        // A path that cannot be written reports the error.
        QVERIFY(!w.tab_log->write_log_file(dirs_.app_dir.filePath("no/such/dir/x.log")).isEmpty());
    }

    // With the log cleared, export only informs; it must open a message box, not a file dialog.
    void export_of_empty_log_only_informs() {
        MainWindow w;
        w.tab_log->append(QStringLiteral("x"));
        w.tab_log->clear();
        QCOMPARE(w.tab_log->lbl_count->text(), QStringLiteral("共 0 条"));
        QString seen_class, seen_text;
        // Runs inside the modal loop that export_log starts: it records what kind of widget is
        // open and its text, then closes it so export_log returns.
        QTimer::singleShot(0, qApp, [&] {
            QWidget* m = QApplication::activeModalWidget();
            if (!m) return;
            seen_class = QString::fromLatin1(m->metaObject()->className());
            if (auto* box = qobject_cast<QMessageBox*>(m)) seen_text = box->text();
            m->close();
        });
        w.tab_log->export_log();
        QCOMPARE(seen_class, QStringLiteral("QMessageBox"));
        QCOMPARE(seen_text, QStringLiteral("日志为空，无需导出。"));
    }

    // Language switching reaches menus, tabs, titles and child tabs.
    void language_refresh() {
        MainWindow w;
        auto menu_texts = [&w] {
            return QStringList{w.btn_menu->text(),    w.btn_settings->text(), w.act_import->text(),
                               w.act_export->text(),  w.act_print->text(),    w.act_unif->text(),
                               w.menu_lang->title(),  w.act_zh->text(),       w.act_en->text(),
                               w.menu_acq->title(),   w.act_poll->text(),     w.act_broad->text(),
                               w.act_default->text()};
        };
        auto tab_texts = [&w] {
            QStringList t;
            for (int i = 0; i < w.tabs()->count(); ++i) t << w.tabs()->tabText(i);
            return t;
        };
        // Two-character Chinese labels carry an ideographic space between their characters.
        const QStringList zh_menus{"文　件", "设　置", "导 入", "导 出", "打 印", "均匀性", "语 言",
                                   "汉 语", "英 语", "采集模式", "轮 询", "广 播", "缺省值"};
        QCOMPARE(menu_texts(), zh_menus);
        QCOMPARE(tab_texts(), (QStringList{"实时显示", "命令控制", "运行日志", "技术支持"}));
        QVERIFY(w.act_zh->isChecked());

        // Only set_lang is called, with no retranslate call, so the window must react to the
        // change by itself.
        set_lang("en");
        QCOMPARE(w.windowTitle(), ACTIVE().window_title_en);
        QCOMPARE(w.lbl_title->text(), ACTIVE().window_title_en);
        QCOMPARE(tab_texts(), (QStringList{"Realtime", "Commands", "Log", "Support"}));
        QCOMPARE(menu_texts(),
                 (QStringList{"File", "Settings", "Import", "Export", "Print", "Uniformity",
                              "Language", "Chinese", "English", "Acq Mode", "Poll", "Broadcast",
                              "Defaults"}));
        QVERIFY(w.act_en->isChecked() && !w.act_zh->isChecked());
        // The switch zone's tooltip stays Chinese in English mode.
        QCOMPARE(w._switch_zone->toolTip(), QStringLiteral("切换设备类型"));
        QCOMPARE(w.tab_log->btn_export->text(), QStringLiteral("Export Log"));
        QCOMPARE(w.tab_support->_key_labels.at(0)->text(), QStringLiteral("Version:"));

        set_lang("zh");
        QCOMPARE(menu_texts(), zh_menus);
        QCOMPARE(w.windowTitle(), ACTIVE().window_title);
        QCOMPARE(w.tab_support->_key_labels.at(0)->text(), QStringLiteral("软件版本："));
    }

    // An unknown stored code is still reported by current_lang(), yet the title stays Chinese and
    // English stays unchecked.
    void stored_language_restored_at_construction_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("title_lang");
        QTest::addColumn<bool>("en_checked");
        QTest::newRow("en") << "en" << "en" << true;
        QTest::newRow("unknown code stays Chinese") << "fr" << "zh" << false;
    }
    void stored_language_restored_at_construction() {
        QFETCH(QString, stored);
        QFETCH(QString, title_lang);
        QFETCH(bool, en_checked);
        // Written before construction, since the window reads the language when it is built;
        // removed afterwards so later cases start in Chinese.
        QSettings("QWT", "Transmittance").setValue("lang", stored);
        MainWindow w;
        QCOMPARE(current_lang(), stored);
        QCOMPARE(w.windowTitle(),
                 title_lang == "en" ? ACTIVE().window_title_en : ACTIVE().window_title);
        QCOMPARE(w.act_en->isChecked(), en_checked);
        QSettings("QWT", "Transmittance").remove("lang");
    }

    // A frameless window with its own 30-pixel title bar; the close button is 46 by 30, and the
    // logo is no wider than 21 pixels.
    void title_bar() {
        MainWindow w;
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w.title_bar->objectName(), QStringLiteral("titleBar"));
        QCOMPARE(w.title_bar->height(), 30);
        QCOMPARE(w.lbl_title->objectName(), QStringLiteral("titleText"));
        QCOMPARE(w.lbl_url->objectName(), QStringLiteral("titleUrl"));
        QCOMPARE(w.btn_min->text() + w.btn_max->text() + w.btn_close->text(), QStringLiteral("—□×"));
        QCOMPARE(w.btn_close->size(), QSize(46, 30));
        QVERIFY(w.lbl_logo->pixmap(Qt::ReturnByValue).width() <= 21);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Caption: the title text yes; the link and the buttons no.
        const auto centre = [](QWidget* x) { return x->mapToGlobal(x->rect().center()); };
        // _in_caption takes global points: the title text counts as caption, while the link,
        // buttons and tab area do not.
        QVERIFY(w._in_caption(centre(w.lbl_title)));
        QVERIFY(!w._in_caption(centre(w.lbl_url)));
        QVERIFY(!w._in_caption(centre(w.btn_max)));
        QVERIFY(!w._in_caption(centre(w.tabs())));

#ifndef Q_OS_WIN
        // A press on the caption does not hand the pointer to the window
        // system yet (a window manager would swallow the double click);
        // moving past the drag distance does.
        const auto send = [&w](QEvent::Type type, const QPoint& local, Qt::MouseButtons buttons) {
            // Moves carry no button of their own but report the left button held; the release
            // reports no buttons left held.
            QMouseEvent ev(type, local, w.lbl_title->mapToGlobal(local),
                           type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                           Qt::NoModifier);
            QApplication::sendEvent(w.lbl_title, &ev);
        };
        const QPoint p0 = w.lbl_title->rect().center();
        send(QEvent::MouseButtonPress, p0, Qt::LeftButton);
        // A press alone, and a 1-pixel move, keep the press pending; a 40-pixel move passes the
        // drag distance and hands the pointer over, clearing the flag.
        QVERIFY(w._caption_pressed);
        send(QEvent::MouseMove, p0 + QPoint(1, 0), Qt::LeftButton);
        QVERIFY(w._caption_pressed);
        send(QEvent::MouseMove, p0 + QPoint(40, 0), Qt::LeftButton);
        QVERIFY(!w._caption_pressed);
        send(QEvent::MouseButtonRelease, p0 + QPoint(40, 0), Qt::NoButton);
        // Double click on empty title-bar space maximises and restores.
        const QPoint empty = w.lbl_title->geometry().topRight() + QPoint(20, 5);
        QVERIFY(w._in_caption(w.title_bar->mapToGlobal(empty)));
        QTest::mouseDClick(w.title_bar, Qt::LeftButton, Qt::NoModifier, empty);
        // QTRY, since the window system may apply maximising later; the maximise glyph then
        // changes, and changes back on restore.
        QTRY_VERIFY(w.isMaximized());
        QCOMPARE(w.btn_max->text(), QStringLiteral("❐"));
        QTest::mouseDClick(w.title_bar, Qt::LeftButton, Qt::NoModifier, empty);
        QTRY_VERIFY(!w.isMaximized());
        QCOMPARE(w.btn_max->text(), QStringLiteral("□"));
#endif
    }

    // _last_beep_at is set to 0 before each press so the rate limit never mutes it; 100 seconds in
    // the future makes any press count as too soon.
    void click_beep() {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const int start = w.beep_count;
        w._last_beep_at = 0;
        press(w.tab_log->btn_clear);
        QCOMPARE(w.beep_count, start + 1);
        // Too soon after the stored time: silent.
        w._last_beep_at = MainWindow::monotonic_s() + 100;
        press(w.tab_log->btn_clear);
        QCOMPARE(w.beep_count, start + 1);
        // Tab bars beep; the File and Settings tool buttons and check boxes never do.
        w._last_beep_at = 0;
        press(w.tabs()->tabBar());
        // A press on the tab bar beeps; the check box press that follows leaves the count
        // unchanged.
        QCOMPARE(w.beep_count, start + 2);
        w._last_beep_at = 0;
        press(w.tab_log->cb_debug_frames);
        QCOMPARE(w.beep_count, start + 2);
    }

    // Settings files set aside at start-up are named in the log, and one
    // toast says so once the window is up.
    void settings_damage_is_reported_once() {
        // Notices the window picks up when built; the paths are only text to look for in the log.
        keep_settings_notices({QStringLiteral("设置文件无法读取，已另存为 /x/a.conf.damaged-1"),
                               QStringLiteral("设置文件无法读取，已另存为 /x/b.conf.damaged-1")});
        MainWindow w;
        const QString toast = QStringLiteral("设置文件已损坏，已备份并恢复默认值");
        auto toasts = [&w, &toast] {
            int n = 0;
            // Direct children only: toasts are labels placed straight on the window.
            for (QLabel* l : w.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
                n += l->text() == toast;
            return n;
        };
        QTRY_COMPARE(toasts(), 1);
        QVERIFY(messages(w).contains(QStringLiteral("设置文件无法读取，已另存为 /x/a.conf.damaged-1")));
        QVERIFY(messages(w).contains(QStringLiteral("设置文件无法读取，已另存为 /x/b.conf.damaged-1")));
        // The next window (an instrument switch rebuilds only the contents) says nothing.
        MainWindow again;
        QCoreApplication::processEvents();
        QVERIFY(!messages(again).join('\n').contains(QStringLiteral("设置文件无法读取")));
    }

    void toast_is_centred_and_goes_away() {
        MainWindow w;
        w.resize(1000, 700);
        // The toast shows for a short time, 10 in the unit show_toast takes.
        w.show_toast(QStringLiteral("设备未连接"), 10);
        QLabel* toast = nullptr;
        for (QLabel* l : w.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            if (l->text() == QStringLiteral("设备未连接")) toast = l;
        QVERIFY(toast);
        // The toast lets clicks through, sits where toast_pos puts a toast of its size in a window
        // of this size, and is deleted afterwards, which nulls the QPointer.
        QVERIFY(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(toast->pos(), toast_pos(w.size(), toast->size()));
        QPointer<QLabel> gone(toast);
        QTRY_VERIFY(gone.isNull());
    }

    // Starting from transmittance, three switches go irradiance, luminance and back to
    // transmittance, checking each step.
    void instrument_switch_cycles_and_stores() {
        // Reconnects after each switch go to the in-process demo bus.
        install_demo_port();
        prefer_demo_port();
        MainWindow w;
        ModbusClient* client = &w.client();
        const QStringList expected{"irradiance", "luminance", "transmittance"};
        for (const QString& key : expected) {
            QPointer<NetworkTab> old_tab(w.tab_network());
            w._switch_zone->click();
            QCOMPARE(ACTIVE().key, key);
            // Each switch writes the new key to the selection file, renames the application, and
            // replaces the network tab while keeping the same client.
            QCOMPARE(ini(), key.toUtf8());
            QCOMPARE(QCoreApplication::applicationName(), ACTIVE().app_namespace);
            QCOMPARE(w.windowTitle(), ACTIVE().window_title);
            QCOMPARE(w.lbl_title->text(), ACTIVE().window_title);
            QVERIFY(w.tab_network() != old_tab);
            QCOMPARE(w.tabs()->currentWidget(), static_cast<QWidget*>(w.tab_network()));
            QVERIFY(messages(w).contains(
                QStringLiteral("已切换到 %1 模式。").arg(ACTIVE().device_name)));
            QCOMPARE(&w.client(), client);
            // The old tab is deleted later, not during the click, so QTRY waits for it.
            QTRY_VERIFY(old_tab.isNull());
        }
    }

    // The switch zone is easy to hit: recorded readings make it ask first,
    // and what the operator set is stored for the instrument left behind.
    void switch_asks_and_keeps_settings() {
        // A raised alert limit and one recorded reading make the switch ask first.
        MainWindow w;
        NetworkTab* net = w.tab_network();
        net->sp_alert_high->setValue(77.7);
        QVERIFY(!net->cells.isEmpty());
        net->cells[0]->set_value(50.0, 1000.0);
        QCOMPARE(int(net->cells[0]->records.size()), 1);
        {
            // Scoped, so its polling stops before the next step.
            BoxAnswer no(QMessageBox::No);
            w._switch_zone->click();
            QCOMPARE(no.seen, 1);
            QCOMPARE(no.text, QStringLiteral("切换仪器将清除当前记录的数据，是否继续？"));
        }
        QCOMPARE(ACTIVE().key, QStringLiteral("transmittance"));
        QCOMPARE(w.tab_network(), net);
        // Answering No leaves the instrument, the tab and its record untouched.
        QCOMPARE(int(net->cells[0]->records.size()), 1);

        set_lang(QStringLiteral("en"));
        {
            BoxAnswer yes(QMessageBox::Yes);
            w._switch_zone->click();
            QCOMPARE(yes.seen, 1);
            QCOMPARE(yes.text, QStringLiteral("Switching the instrument clears the recorded data. Continue?"));
        }
        QCOMPARE(ACTIVE().key, QStringLiteral("irradiance"));
        // After Yes, the alert limit is read back from the settings of the instrument just left.
        QCOMPARE(QSettings("QWT", "Transmittance").value("network_alert_high").toDouble(), 77.7);
        set_lang(QStringLiteral("zh"));

        // Nothing recorded: no question, the switch goes ahead.
        BoxAnswer none(QMessageBox::No);
        w._switch_zone->click();
        QCOMPARE(none.seen, 0);
        QCOMPARE(ACTIVE().key, QStringLiteral("luminance"));
        w._switch_zone->click();
        QCOMPARE(ACTIVE().key, QStringLiteral("transmittance"));
    }

    void print_without_printer_says_so() {
        // With a printer present a real print dialog would open, so the case only runs without
        // one.
        if (!QPrinterInfo::availablePrinterNames().isEmpty()) QSKIP("this machine has a printer");
        MainWindow w;
        BoxAnswer ok(QMessageBox::Ok);
        w.act_print->trigger();
        QCOMPARE(ok.seen, 1);
        QCOMPARE(ok.text, QStringLiteral("没有可用的打印机，无法打印。"));
    }

    void switch_during_connection_attempt() {
        // A port whose opening hangs until the switch has begun: the old
        // tab's connection attempt is still running when the switch comes.
        install_demo_port();
        prefer_demo_port();
        auto bus = std::make_shared<sim::SimBus>(9600);
        bus->add_probe(sim::ProbeKind::Transmittance, 1)->set_value(sim::ValueScript::constant(50));
        auto gate = std::make_shared<std::atomic<bool>>(false);
        class GatedPort : public sim::VirtualPort {
        public:
            GatedPort(std::shared_ptr<sim::SimBus> b, std::shared_ptr<std::atomic<bool>> g)
                : sim::VirtualPort(std::move(b)), gate_(std::move(g)) {}
            // Runs in the connection attempt's thread and spins until the gate opens, keeping that
            // thread busy while the switch starts.
            void open(const std::string& n, int baud, int db, char par, int sb, double t) override {
                while (!gate_->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                sim::VirtualPort::open(n, baud, db, par, sb, t);
            }

        private:
            std::shared_ptr<std::atomic<bool>> gate_;
        };
        register_virtual_port("GATED", [bus, gate](const std::string&) -> std::unique_ptr<SerialPort> {
            return std::make_unique<GatedPort>(bus, gate);
        });
        add_extra_port(QStringLiteral("GATED"));
        // Makes do_connect pick the gated port.
        QSettings("Qingwt", "Transmittance_Network").setValue("last_port", "GATED");

        MainWindow w;
        w.tab_network()->refresh_ports();
        w.tab_network()->do_connect();
        QPointer<NetworkTab> old_tab(w.tab_network());
        // Let the hanging open go once the switch is under way.
        std::thread opener([gate] {
            // Bounded, so that a switch that never comes fails instead of hanging.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Opens the gate once the active key leaves transmittance, i.e. once the switch is
            // under way; the 20-second bound turns a missing switch into a failure.
            while (active_snapshot().key == QStringLiteral("transmittance") &&
                   std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            gate->store(true);
        });
        // Runs on the window thread while the old tab's open is still blocked; the switch has to
        // wait for or stop that attempt.
        w._switch_next();
        opener.join();
        // No thread of the old tab is left working the shared client.
        QVERIFY(old_tab);
        // The old tab is not yet deleted, but every thread it owns must have finished.
        for (QThread* t : old_tab->findChildren<QThread*>()) QVERIFY(t->isFinished());

        // The new tab's own attempt is the only one reported.
        const QString connected = QStringLiteral("设备已连接，可使用命令控制 / 实时显示功能。");
        QTRY_VERIFY_WITH_TIMEOUT(messages(w).contains(connected), 10000);
        QTRY_VERIFY(old_tab.isNull());
        QVERIFY(w.client().is_open());
        const QStringList m = messages(w);
        // Only the new tab's connection is reported, and no line starts with the failure prefix.
        QCOMPARE(m.count(connected), 1);
        for (const QString& line : m) QVERIFY2(!line.startsWith(QStringLiteral("通讯失败")), qPrintable(line));

        // Restores the shared state: disconnects, removes the gated port, and points the last port
        // back at the demo port.
        w.client().disconnect();
        unregister_virtual_port("GATED");
        clear_extra_ports();
        install_demo_port();
        QSettings("Qingwt", "Transmittance_Network").setValue("last_port", "DEMO");
    }

    void switch_keeps_language() {
        MainWindow w;
        set_lang("en");
        // After a switch the language, title, menu text and checked language action stay English.
        w._switch_next();
        QCOMPARE(current_lang(), QStringLiteral("en"));
        QCOMPARE(w.windowTitle(), ACTIVE().window_title_en);
        QCOMPARE(w.act_import->text(), QStringLiteral("Import"));
        QVERIFY(w.act_en->isChecked());
    }

    void close_sequence() {
        MainWindow w;
        QStringList names;
        // The close steps in their order; closing then succeeds, hides the window and leaves the
        // client closed.
        for (const auto& s : w._close_steps()) names << s.first;
        QCOMPARE(names, (QStringList{"stop", "_stop_idle_thread", "save_all_inputs",
                                     "_save_settings", "disconnect"}));
        w.show();
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        QVERIFY(!w.client().is_open());
    }

    void print_fit_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QRect>("drawn");
        // Scale is the smaller of page width over image width and page height over image height:
        // 200x100 on 400x600 gives min(2, 6) = 2, so 400x200 at the origin.
        QTest::newRow("wide window on a portrait page: full width, at the top")
            << QSize(200, 100) << QSize(400, 600) << QRect(0, 0, 400, 200);
        // 100x200 on 600x400 gives min(6, 2) = 2, so 200x400 at the origin.
        QTest::newRow("tall window on a landscape page: full height, at the left")
            << QSize(100, 200) << QSize(600, 400) << QRect(0, 0, 200, 400);
    }
    void print_fit() {
        QFETCH(QSize, image);
        QFETCH(QSize, page);
        QFETCH(QRect, drawn);
        QImage src(image, QImage::Format_RGB32);
        src.fill(Qt::red);
        QImage dst(page, QImage::Format_RGB32);
        dst.fill(Qt::white);
        {
            QPainter p(&dst);
            MainWindow::paint_fitted(p, src);
        }
        // Grows to the bounding box of all pure red pixels, which must equal the expected drawn
        // rectangle.
        QRect red;
        for (int y = 0; y < dst.height(); ++y)
            for (int x = 0; x < dst.width(); ++x)
                if (dst.pixel(x, y) == QColor(Qt::red).rgb()) red |= QRect(x, y, 1, 1);
        QCOMPARE(red, drawn);
    }

    // Four rows; the version stays V1.5 in both languages; only the website row opens external
    // links.
    void support_card() {
        SupportTab t;
        QCOMPARE(t._key_labels.size(), 4);
        QCOMPARE(t._value_labels.at(0)->text(), QStringLiteral("V1.5"));
        QLabel* link = t._value_labels.at(3);
        QVERIFY(link->openExternalLinks());
        QVERIFY(link->text().startsWith(QStringLiteral("<a href=\"http")));
        QVERIFY(!t._value_labels.at(2)->openExternalLinks());
        set_lang("en");
        t.retranslate();
        QStringList keys;
        for (QLabel* l : t._key_labels) keys << l->text();
        QCOMPARE(keys, (QStringList{"Version:", "Copyright:", "Support:", "Website:"}));
        QCOMPARE(t._value_labels.at(0)->text(), QStringLiteral("V1.5"));
        // In English the company row shows text other than the Chinese stored in _lines.
        QVERIFY(t._value_labels.at(1)->text() != t._lines.at(1).second);  // English company name
    }

    void error_hook_keeps_running_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("report");
        // A standard exception is reported with its type and message; a thrown int is reported
        // with "(no message)".
        QTest::newRow("std exception") << 0 << "std::runtime_error: boom";
        QTest::newRow("non-std exception") << 1 << "int: (no message)";
    }
    void error_hook_keeps_running() {
        QFETCH(int, kind);
        QFETCH(QString, report);
        const int before = error_report_count();
        bool later_ran = false;
        // The exception leaves a timer slot; the 5 ms timer still running proves the event loop
        // survived, with exactly one report added.
        QTimer::singleShot(0, qApp, [kind] {
            if (kind == 0) throw std::runtime_error("boom");
            throw 42;
        });
        QTimer::singleShot(5, qApp, [&later_ran] { later_ran = true; });
        QTRY_VERIFY(later_ran);
        QCOMPARE(error_report_count(), before + 1);
        QCOMPARE(last_error_report(), report);
    }

    // Qt's own buttons and dialogs follow the language both ways.
    void qt_texts_follow_language() {
        // Skipped when Qt's Chinese catalogue is not installed, since the Chinese check could not
        // pass.
        if (!QFile::exists(qt_translations_dir() + QStringLiteral("/qtbase_zh_CN.qm")))
            QSKIP("Qt's Chinese catalogue is not installed (qttranslations5-l10n)");
        QVERIFY(install_qt_translations());
        const auto cancel_text = [] {
            QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                            QMessageBox::Ok | QMessageBox::Cancel);
            // The '&' mnemonic markers are removed so the comparison holds whatever letter a
            // catalogue marks.
            return box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&'));
        };
        set_lang(QStringLiteral("zh"));
        QCOMPARE(cancel_text(), QStringLiteral("取消"));
        set_lang(QStringLiteral("en"));
        QCOMPARE(cancel_text(), QStringLiteral("Cancel"));
        set_lang(QStringLiteral("zh"));
        QCOMPARE(cancel_text(), QStringLiteral("取消"));
    }

    // Several cases switch language, so the run ends back in Chinese.
    void cleanupTestCase() { set_lang(QStringLiteral("zh")); }
};

int main(int argc, char** argv) {
    // The tests run under the program's own application class rather than a plain QApplication.
    QwtApplication app(argc, argv);
    TestMainWindow t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_main_window.moc"
