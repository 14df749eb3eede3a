// The log's line store on its own: lines split as a plain-text document
// splits them, the cap with its note, and line ids that let a view keep its
// place and selection while the oldest lines go.
#include "core/log_lines.h"

#include <QtTest>

using namespace qwt;

class TestLogLines : public QObject {
    Q_OBJECT
    const QTime t0{9, 5, 3};

    static QStringList rows(const LogLines& l) {
        QStringList out;
        for (int r = 0; r < l.rows(); ++r) out << l.row(r);
        return out;
    }

private Q_SLOTS:
    void splits_like_a_text_document_data() {
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "abc" << QStringList{"[09:05:03] abc"} << "[09:05:03] abc";
        QTest::newRow("empty") << "" << QStringList{"[09:05:03] "} << "[09:05:03] ";
        QTest::newRow("LF") << "a\nb" << QStringList{"[09:05:03] a", "b"} << "[09:05:03] a\nb";
        QTest::newRow("CR LF is one break") << "a\r\nb" << QStringList{"[09:05:03] a", "b"} << "[09:05:03] a\nb";
        QTest::newRow("CR") << "a\rb" << QStringList{"[09:05:03] a", "b"} << "[09:05:03] a\nb";
        QTest::newRow("LF CR is two") << "a\n\rb" << QStringList{"[09:05:03] a", "", "b"} << "[09:05:03] a\n\nb";
        QTest::newRow("trailing LF") << "a\n" << QStringList{"[09:05:03] a", ""} << "[09:05:03] a\n";
        QTest::newRow("paragraph separator") << QString("a") + QChar(0x2029) + "b"
                                             << QStringList{"[09:05:03] a", "b"} << "[09:05:03] a\nb";
        // Kept in the row, turned into plain characters on the way out.
        QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b"
                                        << QStringList{QString("[09:05:03] a") + QChar(0x2028) + "b"}
                                        << "[09:05:03] a\nb";
        QTest::newRow("no-break space") << QString("a") + QChar(0x00a0) + "b"
                                        << QStringList{QString("[09:05:03] a") + QChar(0x00a0) + "b"}
                                        << "[09:05:03] a b";
        QTest::newRow("frame line") << "[09:05:03.120]发→ 01 03 00 00 00 02 C4 0B"
                                    << QStringList{"[09:05:03] [09:05:03.120]发→ 01 03 00 00 00 02 C4 0B"}
                                    << "[09:05:03] [09:05:03.120]发→ 01 03 00 00 00 02 C4 0B";
    }
    void splits_like_a_text_document() {
        QFETCH(QString, msg);
        QFETCH(QStringList, rows);
        QFETCH(QString, text);
        LogLines l(100);
        QCOMPARE(l.append({msg}, t0), rows.size());
        QCOMPARE(TestLogLines::rows(l), rows);
        QCOMPARE(l.text(), text);
    }

    void cap_drops_oldest_under_a_note() {
        LogLines l(5);
        QCOMPARE(l.append({"0", "1", "2", "3", "4"}, t0), 5);
        QVERIFY(!l.has_note());
        QCOMPARE(l.rows(), 5);
        l.append({"5", "6\n7"}, QTime(10, 0, 0));
        QCOMPARE(l.dropped(), 3);
        QCOMPARE(rows(l), (QStringList{"[10:00:00] 已丢弃较早的 3 行日志（仅保留最近 5 行）", "[09:05:03] 3",
                                       "[09:05:03] 4", "[10:00:00] 5", "[10:00:00] 6", "7"}));
        // A batch larger than the cap keeps only its own newest lines.
        l.append({"a", "b", "c", "d", "e", "f", "g"}, QTime(11, 0, 0));
        QCOMPARE(l.dropped(), 10);
        QCOMPARE(l.row(0), QStringLiteral("[11:00:00] 已丢弃较早的 10 行日志（仅保留最近 5 行）"));
        QCOMPARE(l.row(1), QStringLiteral("[11:00:00] c"));
        QCOMPARE(l.rows(), 6);
        l.clear();
        QCOMPARE(l.rows(), 0);
        QCOMPARE(l.dropped(), 0);
        QCOMPARE(l.text(), QString());
        l.append({"x"}, t0);
        QCOMPARE(rows(l), QStringList{"[09:05:03] x"});
        QCOMPARE(l.id_of(0), 0);
    }

    // A view holds rows by id: a kept line keeps its id while rows above it
    // go; a dropped line's id leads to the note.
    void ids_follow_lines_across_drops() {
        LogLines l(4);
        l.append({"0", "1", "2", "3"}, t0);
        const qint64 id2 = l.id_of(2);
        QCOMPARE(l.row_of(id2), 2);
        const qint64 id0 = l.id_of(0);
        l.append({"4", "5"}, t0);
        // Rows: note, 2, 3, 4, 5.
        QCOMPARE(l.row_of(id2), 1);
        QCOMPARE(l.row(l.row_of(id2)), QStringLiteral("[09:05:03] 2"));
        QCOMPARE(l.row_of(id0), 0);
        QCOMPARE(l.row_of(l.id_of(0)), 0);
        for (int r = 0; r < l.rows(); ++r) QCOMPARE(l.row_of(l.id_of(r)), r);
        l.append({"6", "7", "8"}, t0);
        QCOMPARE(l.row_of(id2), 0);
        QCOMPARE(l.row(l.row_of(l.id_of(4))), QStringLiteral("[09:05:03] 8"));
        // Past the newest line: the last row.
        QCOMPARE(l.row_of(1000), l.rows() - 1);
    }
};

QTEST_APPLESS_MAIN(TestLogLines)
#include "test_log_lines.moc"
