/*
 * Checks the translation table, lookup by exact Chinese text under each language, and how set_lang
 * stores the choice per instrument and notifies listeners. initTestCase must run first: it points
 * QSettings at a fresh temporary directory and picks the transmittance instrument, so stored
 * languages start empty and never touch real user settings. set_lang_stores_and_notifies registers
 * listeners that stay for the rest of the run, which is why every listener lives in that one test
 * and it ends by restoring transmittance and zh.
 */
#include "core/lang.h"
#include "core/maker_info.h"
#include "core/profile.h"

#include <QSettings>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <stdexcept>

using namespace qwt;

class TestLang : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        set_app_dir(dir_.path());  // no instrument.ini: transmittance
        qputenv("QW_INSTRUMENT", "transmittance");
        // Both scopes are redirected, so nothing stored in the user's or the system's real
        // settings can change the starting language.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir_.path());
        // With nothing stored yet in the fresh directory, the language reads as zh.
        QCOMPARE(current_lang(), QStringLiteral("zh"));
    }

    void table() {
        const auto& t = TR();
        // The instrument's own 178 entries, then those of later features.
        QVERIFY(t.size() >= 178);
        QSet<QString> keys;
        // Keys are the Chinese texts; a duplicate fails with that text printed, and every entry
        // needs a non-empty English side.
        for (const auto& [zh, en] : t) {
            QVERIFY2(!keys.contains(zh), qPrintable(zh));
            QVERIFY(!en.isEmpty());
            keys << zh;
        }
        QCOMPARE(t.front().first, QStringLiteral("实时显示"));
        QVERIFY(std::any_of(t.begin(), t.end(), [](const auto& p) { return p.second == QStringLiteral("Broadcast"); }));
    }

    void translate_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh keeps") << "zh" << "导出日志" << "导出日志";
        QTest::newRow("en") << "en" << "导出日志" << "Export Log";
        QTest::newRow("no entry") << "en" << "切换设备类型" << "切换设备类型";
        QTest::newRow("other code is Chinese") << "fr" << "导出日志" << "导出日志";
        QTest::newRow("no spaces") << "en" << "横向" << "Landscape";
        QTest::newRow("two spaces") << "en" << "横  向" << "Horizontal";
        QTest::newRow("one space") << "en" << "横 向" << "横 向";
        QTest::newRow("ideographic space") << "en" << "文　件" << "File";
        QTest::newRow("ascii space for ideographic") << "en" << "文 件" << "文 件";
        QTest::newRow("full-width colon") << "en" << "：" << ":";
        QTest::newRow("trailing space kept") << "en" << "密码不正确，无法写入"
                                             << "Incorrect password, cannot write ";
        QTest::newRow("line break") << "en" << "日志已导出到：\n{path}" << "Log exported to:\n{path}";
        QTest::newRow("ellipsis") << "en" << "连接中…" << "Connecting…";
        QTest::newRow("three dots") << "en" << "连接中..." << "连接中...";
        QTest::newRow("maker") << "en" << QString::fromUtf8(MAKER_NAME_ZH)
                               << QString::fromUtf8(MAKER_NAME_EN);
    }
    void translate() {
        QFETCH(QString, lang);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        set_lang(lang);
        // The code is stored as given even when it has no translations, as the "fr" row shows.
        QCOMPARE(current_lang(), lang);
        QCOMPARE(qwt::tr(text), expected);
    }

    void placeholder_after_translation() {
        set_lang(QStringLiteral("en"));
        // The key keeps the literal {n}, so the number is substituted only after translating;
        // substituting first would miss the table entry.
        QCOMPARE(qwt::tr(QStringLiteral("共 {n} 条")).replace(QStringLiteral("{n}"), QString::number(7)),
                 QStringLiteral("7 entries"));
        set_lang(QStringLiteral("zh"));
        QCOMPARE(qwt::tr(QStringLiteral("共 {n} 条")).replace(QStringLiteral("{n}"), QString::number(7)),
                 QStringLiteral("共 7 条"));
    }

    // Listeners cannot be removed, so this one test owns all of them.
    void set_lang_stores_and_notifies() {
        QStringList calls;
        bool late_added = false;
        // Throwing a std::runtime_error here and a plain int below both leave the later listeners
        // to run, in registration order.
        on_change([&](const QString& l) { calls << "a:" + l; });
        on_change([&](const QString&) { throw std::runtime_error("listener failed"); });
        on_change([&](const QString& l) {
            calls << "c:" + l;
            if (!late_added) {
                late_added = true;
                // Registered during a notification, this listener is not called for the set_lang
                // in progress, only from the next one on.
                on_change([&](const QString& l2) { calls << "late:" + l2; });
            }
        });
        on_change([&](const QString&) { throw 42; });
        on_change([&](const QString& l) { calls << "e:" + l; });

        set_lang(QStringLiteral("en"));
        // In order, past the failing ones; the listener added meanwhile waits.
        QCOMPARE(calls, QStringList({"a:en", "c:en", "e:en"}));
        // The active instrument's namespace is Transmittance here, the same key read back below.
        QCOMPARE(QSettings(QStringLiteral("QWT"), ACTIVE().app_namespace).value("lang").toString(),
                 QStringLiteral("en"));

        calls.clear();
        set_lang(QStringLiteral("zh"));
        QCOMPARE(calls, QStringList({"a:zh", "c:zh", "e:zh", "late:zh"}));
        QCOMPARE(QSettings(QStringLiteral("QWT"), QStringLiteral("Transmittance")).value("lang").toString(),
                 QStringLiteral("zh"));

        // Each instrument keeps its own stored language.
        set_active(QStringLiteral("luminance"));
        calls.clear();
        set_lang(QStringLiteral("en"));
        QCOMPARE(QSettings(QStringLiteral("QWT"), QStringLiteral("Luminance")).value("lang").toString(),
                 QStringLiteral("en"));
        QCOMPARE(QSettings(QStringLiteral("QWT"), QStringLiteral("Transmittance")).value("lang").toString(),
                 QStringLiteral("zh"));
        // Puts back the instrument and language that initTestCase established.
        set_active(QStringLiteral("transmittance"));
        set_lang(QStringLiteral("zh"));
    }
};

QTEST_GUILESS_MAIN(TestLang)
#include "test_lang.moc"
