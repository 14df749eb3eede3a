// The log tab over a long run: the view keeps the newest lines with one line
// saying how many were dropped, export writes what the view holds, a hidden
// view does no layout work, and a shown one follows the newest line unless
// the operator scrolled up.
#include "shell/log_tab.h"

#include "core/lang.h"
#include "core/qt_translations.h"
#include "core/shell_text.h"
#include "widgets/log_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace qwt;

namespace {

// Paint events that reach a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// What tracing writes for one group read of `n` probes.
QStringList traced_batch(int n, int seq) {
    QStringList out;
    out << QStringLiteral("[12:00:00.%1]发→ FF 04 00 00 00 01 24 14").arg(seq % 1000, 3, 10, QLatin1Char('0'));
    for (int a = 1; a <= n; ++a)
        out << QStringLiteral("[12:00:00.%1]收← %2 04 02 03 E8 B8 FA")
                   .arg(seq % 1000, 3, 10, QLatin1Char('0'))
                   .arg(a, 2, 16, QLatin1Char('0'))
                   .toUpper();
    return out;
}

// A window like the program's: the log tab is one page of a tab widget.
struct Window {
    QTabWidget tabs;
    QWidget* other = new QWidget;
    LogTab* log = new LogTab;
    Window() {
        tabs.addTab(other, QStringLiteral("other"));
        tabs.addTab(log, QStringLiteral("log"));
        tabs.resize(900, 600);
    }
};

}  // namespace

class TestLogTab : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // The message part of a view line, after the "[HH:MM:SS] " prefix.
    static QString message(const LogTab& t, int i) { return t.lines().row(i).mid(11); }
    static QString read_file(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("(unreadable)");
    }

private Q_SLOTS:
    void initTestCase() {
        set_lang(QStringLiteral("zh"));
        install_qt_translations();
    }

    void bounded_view() {
        LogTab t;
        const int max = LogTab::MAX_LINES;
        for (int i = 0; i < max; ++i) t.append(QStringLiteral("line %1").arg(i));
        QCOMPARE(t.lines().rows(), max);
        QCOMPARE(t.dropped(), 0);
        QCOMPARE(message(t, 0), QStringLiteral("line 0"));

        // Past the limit the oldest lines go, and the first line says how many.
        for (int i = max; i < max + 250; ++i) t.append(QStringLiteral("line %1").arg(i));
        QCOMPARE(t.lines().rows(), max + 1);
        QCOMPARE(t.dropped(), 250);
        QCOMPARE(message(t, 0), QStringLiteral("已丢弃较早的 250 行日志（仅保留最近 100000 行）"));
        QCOMPARE(message(t, 1), QStringLiteral("line 250"));
        QCOMPARE(message(t, max), QStringLiteral("line %1").arg(max + 249));
        // The counter still counts every line appended.
        QCOMPARE(t.count(), max + 250);
        QCOMPARE(t.lbl_count->text(), QStringLiteral("共 %1 条").arg(max + 250));

        // A message with a line break takes two lines of the view.
        t.append(QStringLiteral("two\nparts"));
        QCOMPARE(t.lines().rows(), max + 1);
        QCOMPARE(t.dropped(), 252);
        QCOMPARE(message(t, 0), QStringLiteral("已丢弃较早的 252 行日志（仅保留最近 100000 行）"));
        QCOMPARE(message(t, 1), QStringLiteral("line 252"));
        QCOMPARE(t.lines().row(max), QStringLiteral("parts"));

        // Export writes exactly what the view holds, the note first.
        const QString path = dir_.filePath(QStringLiteral("long.log"));
        QCOMPARE(t.write_log_file(path), QString());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), max + 1);
        QVERIFY(lines.first().contains(QStringLiteral("已丢弃较早的 252 行日志").toUtf8()));
        QCOMPARE(lines.last(), QByteArray("parts"));

        // Clearing starts over.
        t.clear();
        QCOMPARE(t.lbl_count->text(), QStringLiteral("共 0 条"));
        t.append(QStringLiteral("fresh"));
        QCOMPARE(t.lines().rows(), 1);
        QCOMPARE(t.dropped(), 0);
        QCOMPARE(message(t, 0), QStringLiteral("fresh"));
    }

    // The exported file is what the plain-text editor the log used to be
    // gave for the same messages, whatever breaks and spaces they hold.
    void export_as_a_text_editor_gave_it() {
        const QStringList msgs{
            QStringLiteral("[14:03:07.120]发→ 01 03 00 00 00 02 C4 0B"),
            QStringLiteral("[14:03:07.180]收← 01 03 04 00 00 03 E8 FA 8D"),
            QStringLiteral("[14:03:07.380]!! 响应超时"),
            QStringLiteral("two\nlines"),
            QStringLiteral("crlf\r\nand cr\rend"),
            QString(QStringLiteral("sep")) + QChar(0x2029) + QStringLiteral("par") + QChar(0x2028) +
                QStringLiteral("line") + QChar(0x00a0) + QStringLiteral("nbsp"),
            QString(),
            QStringLiteral("trailing\n"),
            QStringLiteral("[组网] ✔ 全部完成"),
        };
        LogTab t;
        t.append_lines(msgs);
        // The old way: the same lines, stamped alike, appended to an editor.
        const QString stamp = t.lines().row(0).left(11);
        QPlainTextEdit old;
        QString text;
        for (const QString& m : msgs) {
            if (!text.isEmpty()) text += QLatin1Char('\n');
            text += stamp + m;
        }
        old.appendPlainText(text);
        QCOMPARE(t.lines().rows(), old.document()->blockCount());
        const QString path = dir_.filePath(QStringLiteral("same.log"));
        QCOMPARE(t.write_log_file(path), QString());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), log_export_bytes(old.toPlainText()));
    }

    // Appending to the hidden tab stores lines and nothing more; opening
    // it draws only the rows in sight, the newest last.
    void hidden_view_does_no_layout_work() {
        Window w;
        w.tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.tabs));
        LogView* v = w.log->log_view;
        PaintCounter paints(v->viewport());
        const qint64 drawn = v->drawn_rows();
        for (int b = 0; b < 200; ++b) w.log->append_lines(traced_batch(100, b));
        QApplication::processEvents();
        QCOMPARE(v->drawn_rows(), drawn);
        QCOMPARE(paints.paints, 0);
        QCOMPARE(w.log->lines().rows(), 200 * 101);

        w.tabs.setCurrentWidget(w.log);
        QTRY_VERIFY(paints.paints > 0);
        const int rows = w.log->lines().rows();
        QCOMPARE(v->last_visible_row(), rows - 1);
        QVERIFY(v->first_visible_row() > 0);
        QVERIFY(v->following());
        // Each paint drew only the rows in sight (and a part-shown one).
        const int in_sight = v->last_visible_row() - v->first_visible_row() + 1;
        QVERIFY2(v->drawn_rows() - drawn <= qint64(in_sight + 1) * paints.paints,
                 qPrintable(QStringLiteral("%1 drawn in %2 paints for %3 in sight")
                                .arg(v->drawn_rows() - drawn)
                                .arg(paints.paints)
                                .arg(in_sight)));
        QVERIFY(in_sight >= 10);

        // Hidden again: more lines cost the view nothing; shown, the newest
        // line is in sight.
        w.tabs.setCurrentWidget(w.other);
        const int painted = paints.paints;
        const qint64 drawn2 = v->drawn_rows();
        for (int b = 0; b < 20; ++b) w.log->append_lines(traced_batch(100, b));
        QApplication::processEvents();
        QCOMPARE(v->drawn_rows(), drawn2);
        QCOMPARE(paints.paints, painted);
        w.tabs.setCurrentWidget(w.log);
        QTRY_VERIFY(paints.paints > painted);
        QCOMPARE(v->last_visible_row(), w.log->lines().rows() - 1);
    }

    // Following the newest line, or staying on what the operator scrolled
    // to, also while the oldest lines are dropped at the cap.
    void follows_or_stays_put() {
        Window w;
        w.tabs.setCurrentWidget(w.log);
        w.tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.tabs));
        LogView* v = w.log->log_view;
        QScrollBar* bar = v->verticalScrollBar();
        int seq = 0;
        for (; seq < 50; ++seq) w.log->append_lines(traced_batch(100, seq));
        QVERIFY(v->following());
        QCOMPARE(v->last_visible_row(), w.log->lines().rows() - 1);

        // Scrolled up: new lines do not move the view.
        bar->setValue(bar->maximum() - 300);
        QVERIFY(!v->following());
        const int top = v->first_visible_row();
        const QString top_text = w.log->lines().row(top);
        w.log->append_lines(traced_batch(100, seq++));
        QCOMPARE(v->first_visible_row(), top);
        QCOMPARE(w.log->lines().row(v->first_visible_row()), top_text);

        // At the cap the rows above move up as old lines go; the view moves
        // with its lines, so the operator still sees the same ones.
        const int per_batch = 101;
        while (w.log->lines().rows() < LogTab::MAX_LINES) w.log->append_lines(traced_batch(100, seq++));
        w.log->append_lines(traced_batch(100, seq++));
        QVERIFY(w.log->dropped() > 0);
        bar->setValue(5000);
        const QString held = w.log->lines().row(5000);
        for (int i = 0; i < 10; ++i) w.log->append_lines(traced_batch(100, seq++));
        QCOMPARE(v->first_visible_row(), 5000 - 10 * per_batch);
        QCOMPARE(w.log->lines().row(v->first_visible_row()), held);
        QVERIFY(!v->following());

        // On top, the note stays on top as lines drop beneath it.
        bar->setValue(0);
        w.log->append_lines(traced_batch(100, seq++));
        QCOMPARE(v->first_visible_row(), 0);
        QVERIFY(w.log->lines().row(0).contains(QStringLiteral("已丢弃较早的")));

        // Back at the bottom it follows again.
        bar->setValue(bar->maximum());
        QVERIFY(v->following());
        w.log->append(QStringLiteral("newest"));
        QCOMPARE(v->last_visible_row(), w.log->lines().rows() - 1);
        QCOMPARE(message(*w.log, v->last_visible_row()), QStringLiteral("newest"));

        // Clearing empties the view and follows from the start.
        bar->setValue(0);
        w.log->clear();
        QVERIFY(v->following());
        QVERIFY(!v->has_selection());
        QCOMPARE(v->last_visible_row(), -1);
        w.log->append(QStringLiteral("after clear"));
        QCOMPARE(v->last_visible_row(), 0);
    }

    // Operators copy frames out of the log: rows picked with the mouse
    // (Shift extends), Ctrl+A, Ctrl+C and the context menu.
    void copy_selected_lines() {
        Window w;
        w.tabs.setCurrentWidget(w.log);
        w.tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.tabs));
        LogView* v = w.log->log_view;
        for (int i = 0; i < 5; ++i) w.log->append(QStringLiteral("m%1").arg(i));
        const auto row_y = [v](int r) { return 4 + r * v->line_height() + v->line_height() / 2; };
        QClipboard* cb = QGuiApplication::clipboard();

        QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(30, row_y(1)));
        QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(30, row_y(3)));
        QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(cb->text(), w.log->lines().row(1) + "\n" + w.log->lines().row(2) + "\n" + w.log->lines().row(3));

        // Dragging selects too.
        QTest::mousePress(v->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(30, row_y(4)));
        QMouseEvent move(QEvent::MouseMove, QPoint(30, row_y(2)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v->viewport(), &move);
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(30, row_y(2)));
        QCOMPARE(v->selection_first(), 2);
        QCOMPARE(v->selection_last(), 4);

        QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(cb->text(), w.log->text());

        // The context menu: Copy and Select All, as a text editor's, in
        // Qt's own words for the language.
        cb->clear();
        v->select_rows(0, 0);
        QStringList texts;
        QTimer::singleShot(0, this, [&texts] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) texts << a->text().section(QLatin1Char('\t'), 0, 0);
            for (QAction* a : menu->actions())
                if (a->objectName() == QStringLiteral("edit-copy")) a->trigger();
            menu->close();
        });
        QContextMenuEvent ctx(QContextMenuEvent::Mouse, QPoint(30, row_y(0)),
                              v->viewport()->mapToGlobal(QPoint(30, row_y(0))));
        QApplication::sendEvent(v->viewport(), &ctx);
        QCOMPARE(texts, (QStringList{QCoreApplication::translate("QWidgetTextControl", "&Copy"),
                                     QCoreApplication::translate("QWidgetTextControl", "Select All")}));
        QCOMPARE(cb->text(), w.log->lines().row(0));
    }

    void retranslate_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("zh") << "zh"
                            << QStringList{"导出日志", "清空日志", "显示原始帧",
                                           "勾选后，所有 ModBus 请求/响应的十六进制将写入运行日志", "共 2 条"};
        QTest::newRow("en") << "en"
                            << QStringList{"Export Log", "Clear Log", "Show Raw Frames",
                                           "When checked, all Modbus request/response hex frames are written to the log",
                                           "2 entries"};
    }
    // Switching the language changes the controls, not the lines.
    void retranslate() {
        QFETCH(QString, lang);
        QFETCH(QStringList, texts);
        LogTab t;
        t.append(QStringLiteral("abc"));
        t.append(QStringLiteral("[14:03:07.120]发→ 01 03"));
        const QString before = t.text();
        set_lang(lang);
        t.retranslate();
        const QStringList shown{t.btn_export->text(), t.btn_clear->text(), t.cb_debug_frames->text(),
                                t.cb_debug_frames->toolTip(), t.lbl_count->text()};
        set_lang(QStringLiteral("zh"));
        QCOMPARE(shown, texts);
        QCOMPARE(t.text(), before);
    }
};

QTEST_MAIN(TestLogTab)
#include "test_log_tab.moc"
