// The CSV line writer and the splitter: quoting, line ends and quotes, the
// limit on a line's length and on the fields held, and the UTF-8 check.
#include "records/csv_reader.h"
#include "records/csv_writer.h"

#include <QtTest>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace qwt;

namespace {

// The lines one run of the reader produced, each as decoded fields, and the error state it
// reported once next() returned false.
struct Split {
    QList<QStringList> lines;
    CsvReader::Error error = CsvReader::Error::None;
    int error_line = 0;
};

// Runs a CsvReader to the end over the bytes of text and turns each field view into a QString. The
// views point into text's storage, so they are copied before the next call to next() reuses f.
// max_line defaults to the reader's own limit.
Split split_all(const QByteArray& text, std::size_t max_line = CsvReader::DEFAULT_MAX_LINE) {
    CsvReader rd(std::string_view(text.constData(), std::size_t(text.size())), max_line);
    std::vector<std::string_view> f;
    Split out;
    // next() fills f with one line's fields and returns false at the end of the input or on an
    // error, so the error is read only after the loop.
    while (rd.next(f)) {
        QStringList l;
        for (auto s : f) l << QString::fromUtf8(s.data(), int(s.size()));
        out.lines << l;
    }
    // error_line stays 0 when reading ended without an error, as the line-limit rows expect.
    out.error = rd.error();
    out.error_line = rd.error_line();
    return out;
}

}  // namespace

class TestCsvReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writer_quotes_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << "abc" << QByteArray("abc");
        QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
        QTest::newRow("quote") << "say \"hi\"" << QByteArray("\"say \"\"hi\"\"\"");
        QTest::newRow("line feed") << "a\nb" << QByteArray("\"a\nb\"");
        QTest::newRow("carriage return") << "a\rb" << QByteArray("\"a\rb\"");
        QTest::newRow("apostrophe") << "'2024-01-02" << QByteArray("'2024-01-02");
    }
    // Writes the field, then an empty field and a line end, so every expected output ends in
    // ",\r\n". Reading that back must give the field and an empty string, so the writer's quoting
    // is checked against the reader.
    void writer_quotes() {
        QFETCH(QString, field);
        QFETCH(QByteArray, written);
        std::string out;
        CsvLineWriter w(out);
        w.field(field.toStdString());
        w.empty();
        w.end_line();
        QCOMPARE(QByteArray::fromStdString(out), written + ",\r\n");
        QCOMPARE(split_all(QByteArray::fromStdString(out)).lines, (QList<QStringList>{{field, QString()}}));
    }

    void splitter_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QStringList>>("lines");
        using L = QList<QStringList>;
        QTest::newRow("CR LF") << QByteArray("a,b\r\nc,d\r\n") << L{{"a", "b"}, {"c", "d"}};
        QTest::newRow("LF and CR") << QByteArray("a\nb\rc") << L{{"a"}, {"b"}, {"c"}};
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFx,y") << L{{"x", "y"}};
        QTest::newRow("quoted comma") << QByteArray("\"1,5\",x") << L{{"1,5", "x"}};
        QTest::newRow("doubled quotes") << QByteArray("\"a\"\"b\"\"\",c") << L{{"a\"b\"", "c"}};
        QTest::newRow("line break in quotes")
            << QByteArray("\"l1\r\nl2\",x\r\ny") << L{{"l1\r\nl2", "x"}, {"y"}};
        QTest::newRow("empty line has no fields") << QByteArray("a\r\n\r\nb\r\n") << L{{"a"}, {}, {"b"}};
        QTest::newRow("empty fields") << QByteArray(",,\r\n") << L{{"", "", ""}};
        QTest::newRow("empty quoted") << QByteArray("\"\",x") << L{{"", "x"}};
        QTest::newRow("text after closing quote") << QByteArray("\"ab\"cd,e") << L{{"abcd", "e"}};
        QTest::newRow("quote inside plain field") << QByteArray("a\"b,c") << L{{"a\"b", "c"}};
        QTest::newRow("no final line end") << QByteArray("a,") << L{{"a", ""}};
    }
    // Every row is read with the default limit and must end without an error.
    void splitter() {
        QFETCH(QByteArray, text);
        QFETCH(QList<QStringList>, lines);
        const Split got = split_all(text);
        QCOMPARE(got.lines, lines);
        QCOMPARE(got.error, CsvReader::Error::None);
    }

    void splitter_open_quote_is_an_error() {
        const Split got = split_all("a,b\r\n\"open,\r\nmore");
        QCOMPARE(got.lines.size(), 1);
        QCOMPARE(got.error, CsvReader::Error::OpenQuote);
        QCOMPARE(got.error_line, 2);
    }

    // A line longer than the limit ends the reading with an error that names
    // the line where it starts; a line of exactly the limit is read.
    void splitter_line_limit_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("read");  // lines read before the error
        QTest::addColumn<int>("line");  // the line named, 0: no error
        // With the limit of 8, eight bytes form a line that is read. "\"abcdefgh\"" holds eight
        // bytes inside its quotes but ten in all, and it is over: the limit counts the line's raw
        // bytes, quotes included. Line ends are not counted, since eight bytes plus "\r\n" still
        // read.
        const QByteArray eight(8, 'x');
        QTest::newRow("at the limit") << QByteArray(eight + "\r\n" + eight) << 2 << 0;
        QTest::newRow("at the limit, fields") << QByteArray("a,b,c,d\r\n,,,,,,,\n") << 2 << 0;
        QTest::newRow("at the limit, quoted") << QByteArray("\"abc\"\"d\"\r\n") << 1 << 0;
        QTest::newRow("one field over") << QByteArray("ok\r\n" + eight + "y\r\nok") << 1 << 2;
        QTest::newRow("commas over") << QByteArray("a\r\nb\r\n,,,,,,,,,\r\n") << 2 << 3;
        QTest::newRow("last line over") << QByteArray("a\r\n" + eight + "y") << 1 << 2;
        QTest::newRow("quoted field over") << QByteArray("\"abcdefgh\"\r\n") << 0 << 1;
        QTest::newRow("doubled quote over") << QByteArray("\"abcdef\"\"\"\r\n") << 0 << 1;
        QTest::newRow("text after quote over") << QByteArray("\"ab\"cdefgh\r\n") << 0 << 1;
        QTest::newRow("quoted line breaks over")
            << QByteArray("a\r\n\"1\n2\n3\n4\n5\",x\r\n") << 1 << 2;
        QTest::newRow("open quote over the limit") << QByteArray("a\n\"bcdefghijk") << 1 << 2;
    }
    void splitter_line_limit() {
        QFETCH(QByteArray, text);
        QFETCH(int, read);
        QFETCH(int, line);
        // Every row is read with a limit of 8 bytes per line.
        const Split got = split_all(text, 8);
        QCOMPARE(got.lines.size(), read);
        // A named line of 0 means no error is expected.
        QCOMPARE(got.error, line ? CsvReader::Error::LineTooLong : CsvReader::Error::None);
        QCOMPARE(got.error_line, line);
    }

    // Fields past those asked for are read past, not held: a line of a
    // million empty fields takes no more room than the three asked for.
    void splitter_keeps_only_the_fields_asked() {
        // The line holds "a", the quoted b with a doubled quote, "c", then 1 << 20 = 1048576
        // commas and a last quoted field. That is over a million fields. The limit 2 << 20 =
        // 2097152 bytes lets the line through, so only the field count is tested.
        const QByteArray wide = "a,\"b\"\"\",c" + QByteArray(1 << 20, ',') + "\"x\"\"y\"\r\nnext";
        CsvReader rd(std::string_view(wide.constData(), std::size_t(wide.size())), 2 << 20);
        std::vector<std::string_view> f;
        // Asks for at most three fields. The rest of the line must be skipped without growing f,
        // as the capacity check shows.
        QVERIFY(rd.next(f, 3));
        QCOMPARE(int(f.size()), 3);
        QVERIFY(f.capacity() < 64);
        QCOMPARE(QByteArray(f[1].data(), int(f[1].size())), QByteArray("b\""));
        QCOMPARE(QByteArray(f[2].data(), int(f[2].size())), QByteArray("c"));
        // The second line, "next", has no line end and gives its single field.
        QVERIFY(rd.next(f, 3));
        QCOMPARE(int(f.size()), 1);
        // Reading stops at the end of the input, not on an error.
        QVERIFY(!rd.next(f));
        QVERIFY(!rd.failed());
    }

#ifdef Q_OS_UNIX
    // The reader looks no further than the limit: the bytes after it are
    // unreadable memory here, so a reader that went on to find the line's
    // end would crash instead of failing.
    void splitter_stops_at_the_limit() {
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t limit = 1000;
        // Three private anonymous pages. The last two are made unreadable below, so only the first
        // can be touched.
        void* m = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(m != MAP_FAILED);
        char* base = static_cast<char*>(m);
        QVERIFY(mprotect(base + page, 2 * page, PROT_NONE) == 0);
        // Commas, plain text and a run of quotes each take the scan through a different kind of
        // field.
        for (const char fill : {',', 'x', '"'}) {
            // Line 2 runs up to the guard pages and, as far as the text
            // says, beyond them.
            char* text = base + page - (limit + 20);
            std::memcpy(text, "head\r\n", 6);
            std::memset(text + 6, fill, limit + 14);
            // The view claims two more pages past the readable bytes. The reader must stop once
            // the line passes limit bytes, not look for the line's end.
            CsvReader rd(std::string_view(text, limit + 20 + 2 * page), limit);
            std::vector<std::string_view> f;
            QVERIFY(rd.next(f));
            QVERIFY(!rd.next(f));
            QCOMPARE(rd.error(), CsvReader::Error::LineTooLong);
            QCOMPARE(rd.error_line(), 2);
        }
        // Released only after all three fills have been read.
        munmap(m, 3 * page);
    }
#endif

    void utf8_check_data() {
        QTest::addColumn<QByteArray>("text");
        // The byte offset where the first bad sequence starts, as the rows give it. For "cut
        // short" that offset is 3, the start of the incomplete sequence, not its end.
        QTest::addColumn<int>("bad");  // -1: valid
        QTest::newRow("ascii") << QByteArray("plain ascii text, long enough") << -1;
        QTest::newRow("chinese") << QByteArray("序号,日期") << -1;
        QTest::newRow("gbk") << QByteArray("ab\xD0\xF2\xBA\xC5") << 2;
        QTest::newRow("cut short") << QByteArray("abc\xE5\xBA") << 3;
        QTest::newRow("overlong") << QByteArray("\xC0\xAF") << 0;
        QTest::newRow("surrogate") << QByteArray("x\xED\xA0\x80") << 1;
    }
    void utf8_check() {
        QFETCH(QByteArray, text);
        QFETCH(int, bad);
        std::size_t at = 0;
        // valid_utf8 returns whether the whole view is valid. It sets at only to be checked for
        // invalid rows.
        QCOMPARE(valid_utf8(std::string_view(text.constData(), std::size_t(text.size())), at), bad < 0);
        if (bad >= 0) QCOMPARE(int(at), bad);
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestCsvReader)
#include "test_csv_reader.moc"
