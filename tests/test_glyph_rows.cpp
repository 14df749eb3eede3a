// Log rows drawn as glyph runs must give the pixels a text layout gives:
// the frames, times and Chinese marks an operator reads while tracing.
#include "image_gap.h"
#include "widgets/glyph_rows.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QtTest>

using namespace qwt;

namespace {
const QColor BASE(0x1e, 0x1e, 0x1e), TEXT(0xd4, 0xd4, 0xd4);

QFont log_font() {
    QFont f;
    f.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Microsoft YaHei")});
    f.setPixelSize(14);
    return f;
}

QImage canvas() {
    QImage img(QSize(520, 24), QImage::Format_ARGB32_Premultiplied);
    img.fill(BASE);
    return img;
}

// As a text layout draws one unwrapped line with its baseline at `baseline`.
QImage laid_out(const QString& text, const QFont& font, const QPointF& baseline) {
    QImage img = canvas();
    QTextLayout lay(text, font, &img);
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    lay.setTextOption(opt);
    lay.beginLayout();
    QTextLine l = lay.createLine();
    l.setLineWidth(1e6);
    lay.endLayout();
    QPainter p(&img);
    p.setPen(TEXT);
    lay.draw(&p, QPointF(baseline.x(), baseline.y() - l.ascent()));
    return img;
}
}  // namespace

class TestGlyphRows : public QObject {
    Q_OBJECT
private slots:
    // Traced frames, the drop note with full-width brackets, messages in
    // both languages, rows that start with Chinese, baselines between
    // pixels, and a row scrolled left past its start.
    void same_pixels_as_a_layout_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPointF>("baseline");
        QTest::newRow("request") << QStringLiteral("[14:03:07] [14:03:07.120]发→ FF 04 00 00 00 01 24 14")
                                 << QPointF(4, 17);
        QTest::newRow("reply") << QStringLiteral("[14:03:07] [14:03:07.131]收← 0A 04 02 03 B8 B8 FA")
                               << QPointF(4, 16.6);
        QTest::newRow("drop note")
            << QStringLiteral("[14:03:07] 已丢弃较早的 12345 行日志（仅保留最近 100000 行）") << QPointF(4, 17);
        QTest::newRow("message zh") << QStringLiteral("[13:18:07] [组网] 手动保存完成：1/1 个探头成功")
                                    << QPointF(4, 17);
        QTest::newRow("message en") << QStringLiteral("[13:18:07] [Network] Manual save done: 1/1 probes, \"ok\"")
                                    << QPointF(4, 17);
        QTest::newRow("starts Chinese") << QStringLiteral("收← (05) 读取失败；超时 ~ 1,000 ms") << QPointF(4, 17);
        QTest::newRow("scrolled left") << QStringLiteral("[14:03:07] [14:03:07.131]收← 0A 04 02 03 B8 B8 FA")
                                       << QPointF(-123, 17);
    }
    void same_pixels_as_a_layout() {
        QFETCH(QString, text);
        QFETCH(QPointF, baseline);
        const QFont font = log_font();
        const QImage want = laid_out(text, font, baseline);
        QImage got = canvas();
        GlyphRows rows;
        rows.set_font(font, &got);
        GlyphRows::Band band;
        band.height = got.height();
        band.pen = TEXT.rgba();
        band.base = BASE.rgba();
        // Looking the glyphs up, then from the table; as glyphs, then with
        // a band: words seen once as glyphs, then pictures made and reused.
        for (int round = 0; round < 5; ++round) {
            got.fill(BASE);
            QPainter p(&got);
            p.setPen(TEXT);
            const qreal w = rows.add(baseline, text, 0, got.width(), round < 2 ? nullptr : &band);
            QVERIFY(w > 0);
            rows.flush(p);
            p.end();
            QCOMPARE(largest_channel_gap(got, want), 0);
            if (round == 2) QCOMPARE(rows.words(), 0);
        }
        QVERIFY(rows.words() > 0);
        QTextLayout lay(text, font, &got);
        lay.beginLayout();
        QTextLine l = lay.createLine();
        l.setLineWidth(1e6);
        lay.endLayout();
        QCOMPARE(rows.width(text), l.horizontalAdvance());
    }

    // Only glyphs that reach into [left, right) are drawn; the width is the
    // whole row's.
    void clips_to_the_window() {
        const QFont font = log_font();
        const QString text = QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123456789");
        GlyphRows rows;
        QImage img = canvas();
        rows.set_font(font, &img);
        const qreal whole = rows.width(text);
        QPainter p(&img);
        p.setPen(TEXT);
        QCOMPARE(rows.add(QPointF(0, 17), text, 0, 100), whole);
        rows.flush(p);
        p.end();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 110; x < img.width(); ++x) QCOMPARE(img.pixel(x, y), BASE.rgb());
        QVERIFY(img != canvas());
    }

    // Text that needs shaping is refused and nothing is drawn; the row's
    // own layout draws it.
    void refuses_text_that_needs_shaping_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("Arabic") << QStringLiteral("[14:03:07] ") + QString::fromUtf8("مرحبا");
        QTest::newRow("combining mark") << QStringLiteral("e") + QChar(0x0301);
        QTest::newRow("surrogate pair") << QString::fromUcs4(U"\U0001F600 ok");
        QTest::newRow("tab") << QStringLiteral("a\tb");
        QTest::newRow("Devanagari") << QString::fromUtf8("नमस्ते");
    }
    void refuses_text_that_needs_shaping() {
        QFETCH(QString, text);
        QImage img = canvas();
        GlyphRows rows;
        rows.set_font(log_font(), &img);
        QPainter p(&img);
        p.setPen(TEXT);
        QCOMPARE(rows.add(QPointF(4, 17), QStringLiteral("plain ") + text, 0, img.width()), qreal(-1));
        rows.flush(p);
        p.end();
        QCOMPARE(img, canvas());
    }
};

QTEST_MAIN(TestGlyphRows)
#include "test_glyph_rows.moc"
