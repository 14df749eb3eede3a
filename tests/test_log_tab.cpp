// The log tab over a long run: the view keeps the newest lines with one line
// saying how many were dropped, and export writes what the view holds.
#include "shell/log_tab.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

using namespace qwt;

class TestLogTab : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    static QString block(const LogTab& t, int i) {
        return t.log_view->document()->findBlockByNumber(i).text();
    }
    // The message part of a view line, after the "[HH:MM:SS] " prefix.
    static QString message(const LogTab& t, int i) { return block(t, i).mid(11); }

private Q_SLOTS:
    void bounded_view() {
        LogTab t;
        const int max = LogTab::MAX_LINES;
        for (int i = 0; i < max; ++i) t.append(QStringLiteral("line %1").arg(i));
        QCOMPARE(t.log_view->document()->blockCount(), max);
        QCOMPARE(t.dropped(), 0);
        QCOMPARE(message(t, 0), QStringLiteral("line 0"));

        // Past the limit the oldest lines go, and the first line says how many.
        for (int i = max; i < max + 250; ++i) t.append(QStringLiteral("line %1").arg(i));
        QCOMPARE(t.log_view->document()->blockCount(), max + 1);
        QCOMPARE(t.dropped(), 250);
        QCOMPARE(message(t, 0), QStringLiteral("已丢弃较早的 250 行日志（仅保留最近 100000 行）"));
        QCOMPARE(message(t, 1), QStringLiteral("line 250"));
        QCOMPARE(message(t, max), QStringLiteral("line %1").arg(max + 249));
        // The counter still counts every line appended.
        QCOMPARE(t.count(), max + 250);
        QCOMPARE(t.lbl_count->text(), QStringLiteral("共 %1 条").arg(max + 250));

        // A message with a line break takes two lines of the view.
        t.append(QStringLiteral("two\nparts"));
        QCOMPARE(t.log_view->document()->blockCount(), max + 1);
        QCOMPARE(t.dropped(), 252);
        QCOMPARE(message(t, 0), QStringLiteral("已丢弃较早的 252 行日志（仅保留最近 100000 行）"));
        QCOMPARE(message(t, 1), QStringLiteral("line 252"));
        QCOMPARE(block(t, max), QStringLiteral("parts"));
        // Nothing kept for undo: that history would grow with every line.
        QVERIFY(!t.log_view->document()->isUndoRedoEnabled());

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
        t.append(QStringLiteral("fresh"));
        QCOMPARE(t.log_view->document()->blockCount(), 1);
        QCOMPARE(t.dropped(), 0);
        QCOMPARE(message(t, 0), QStringLiteral("fresh"));
    }
};

QTEST_MAIN(TestLogTab)
#include "test_log_tab.moc"
