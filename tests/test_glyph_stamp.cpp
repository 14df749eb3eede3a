// Big text stamped from glyph pictures must give drawText's pixels:
// the big reading is what operators read from across the room.
#include "image_gap.h"
#include "widgets/glyph_stamp.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace qwt;

namespace {
QImage canvas(QSize size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0xf5, 0xf7, 0xfa));
    return img;
}

QFont big_font(int px) {
    QFont f;
    f.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Microsoft YaHei")});
    f.setPixelSize(px);
    f.setBold(true);
    return f;
}
}  // namespace

class TestGlyphStamp : public QObject {
    Q_OBJECT
private slots:
    // Sizes either side of Qt's own glyph pictures, every alignment the tab
    // uses, rectangles whose centre falls between pixels, texts that
    // overflow their rectangle and texts with spaces and other scripts.
    void same_pixels_as_draw_text_data() {
        QTest::addColumn<int>("px");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("align");
        QTest::addColumn<QString>("text");
        const int centre = Qt::AlignCenter, bottom_right = Qt::AlignBottom | Qt::AlignRight;
        QTest::newRow("centre, 120 px") << 120 << QRect(10, 20, 601, 181) << centre << QStringLiteral("88.03");
        QTest::newRow("centre, odd sizes") << 97 << QRect(3, 7, 480, 150) << centre << QStringLiteral("-1234.5");
        QTest::newRow("bottom right") << 150 << QRect(0, 0, 640, 230) << bottom_right << QStringLiteral("0.000");
        QTest::newRow("placeholder with spaces") << 110 << QRect(5, 5, 600, 170) << centre
                                                 << QStringLiteral("   --  ");
        QTest::newRow("overflows: clipped") << 140 << QRect(40, 30, 250, 90) << centre
                                            << QStringLiteral("123456.78");
        QTest::newRow("other script") << 100 << QRect(0, 0, 620, 160) << centre << QStringLiteral("12.5 流明");
    }
    void same_pixels_as_draw_text() {
        QFETCH(int, px);
        QFETCH(QRect, rect);
        QFETCH(int, align);
        QFETCH(QString, text);
        const QSize size(660, 260);
        const QFont font = big_font(px);
        const QColor colour(0x2d, 0x8c, 0xf0);
        QImage want = canvas(size);
        {
            QPainter p(&want);
            p.setFont(font);
            p.setPen(colour);
            p.drawText(rect, align, text);
        }
        GlyphStamp stamp;
        for (int round = 0; round < 2; ++round) {  // taking the pictures, then reusing them
            QImage got = canvas(size);
            QPainter p(&got);
            p.setFont(font);
            QVERIFY(GlyphStamp::worth(p, font));
            QVERIFY(stamp.draw(p, rect, align, font, colour, text));
            p.end();
            QVERIFY(largest_channel_gap(got, want) <= TEXT_SAME);
        }
        QVERIFY(stamp.size() > 0);
    }

    // Where Qt keeps glyph pictures itself the stamp is not worth it; where
    // it cannot match drawText it declines and draws nothing.
    void declines_what_it_cannot_match() {
        const QFont small = big_font(40), big = big_font(120);
        QImage img = canvas(QSize(300, 200));
        const QImage blank = img;
        QPainter p(&img);
        QVERIFY(!GlyphStamp::worth(p, small));
        QVERIFY(GlyphStamp::worth(p, big));
        GlyphStamp stamp;
        QVERIFY(!stamp.draw(p, img.rect(), Qt::AlignCenter, big, Qt::black, QStringLiteral("1\n2")));
        p.save();
        p.scale(1.5, 1.5);
        QVERIFY(!stamp.draw(p, img.rect(), Qt::AlignCenter, big, Qt::black, QStringLiteral("12")));
        p.restore();
        p.setOpacity(0.5);
        QVERIFY(!stamp.draw(p, img.rect(), Qt::AlignCenter, big, Qt::black, QStringLiteral("12")));
        p.setOpacity(1);
        QVERIFY(!stamp.draw(p, img.rect(), Qt::AlignCenter, big, QColor(0, 0, 0, 128), QStringLiteral("12")));
        p.setRenderHint(QPainter::TextAntialiasing, false);
        QVERIFY(!stamp.draw(p, img.rect(), Qt::AlignCenter, big, Qt::black, QStringLiteral("12")));
        p.end();
        QCOMPARE(img, blank);
    }

    // Readings change with every batch and alarms change the colour: the
    // pictures kept stay bounded.
    void pictures_stay_bounded() {
        QImage img = canvas(QSize(640, 200));
        QPainter p(&img);
        const QFont font = big_font(100);
        GlyphStamp stamp;
        const QColor colours[] = {QColor(0x2d, 0x8c, 0xf0), QColor(0xed, 0x40, 0x14), QColor(0x19, 0xbe, 0x6b)};
        for (int i = 0; i < 2000; ++i) {
            const QString text = QString::number(i * 0.37 - 300.0, 'f', 2);
            QVERIFY(stamp.draw(p, QRect(i % 4, 0, 641 - i % 2, 200), Qt::AlignCenter, font, colours[i % 3], text));
            QVERIFY(stamp.size() <= GlyphStamp::MAX_GLYPHS);
        }
    }
};

QTEST_MAIN(TestGlyphStamp)
#include "test_glyph_stamp.moc"
