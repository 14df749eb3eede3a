// Two starts of the built program on one X display: the second start ends the
// first, whichever language the first shows, and leaves alone a window of
// another program whose title merely contains a profile title.
#include "platform/x11_windows.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Xlib macros clash with Qt names: after every Qt header.
#include "xvfb_server.h"

#include <algorithm>
#include <memory>

namespace {

const QString TITLE_EN = QStringLiteral("QWT    Luminance Meter  (ModBus RTU)");
const QString TITLE_ZH = QStringLiteral("青维泰    亮度计  (ModBus RTU)");

// True only when one top-level window has exactly this title and belongs to this pid. Exact
// equality is what keeps the bystander's "Notes - <title>" window from counting as the host. An
// empty result from list_top_windows counts as not up, so the QTRY loops keep polling instead of
// failing.
bool window_up(const QString& title, qint64 pid) {
    const auto ws = qwt::x11::list_top_windows();
    if (!ws) return false;
    const std::string t = title.toStdString();
    return std::any_of(ws->begin(), ws->end(),
                       [&](const auto& w) { return w.title == t && w.pid == pid; });
}

// Its destructor kills a process that is still running and waits up to 3 s. A row that fails
// half-way therefore leaves no host or bystander on the shared Xvfb display for the next row.
struct Child {
    QProcess proc;
    ~Child() {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(3000);
        }
    }
};

}  // namespace

class TestSingleInstanceE2E : public QObject {
    Q_OBJECT
    XvfbServer xvfb_;
    // These live for the whole test case, so both rows share one app folder (passed as --app-dir),
    // one config home and one runtime dir.
    QTemporaryDir app_, cfg_, runtime_;
    QProcessEnvironment env_;

    // Output goes to the null device so that a chatty host can never block on a full pipe.
    // QWT_HOST is a string macro holding the host executable's path.
    void start_host(Child& c) {
        c.proc.setProcessEnvironment(env_);
        c.proc.setStandardOutputFile(QProcess::nullDevice());
        c.proc.setStandardErrorFile(QProcess::nullDevice());
        c.proc.start(QStringLiteral(QWT_HOST), {QStringLiteral("--app-dir"), app_.path()});
        QVERIFY(c.proc.waitForStarted(30000));
    }

    // The file sits under cfg_, which is the children's XDG_CONFIG_HOME, so the next host started
    // reads this language. QSettings writes when it is destroyed at the end of this function,
    // before start_host runs.
    void set_lang(const QString& lang) {
        QSettings s(cfg_.filePath(QStringLiteral("QWT/Luminance.conf")), QSettings::IniFormat);
        s.setValue(QStringLiteral("lang"), lang);
    }

private Q_SLOTS:
    void initTestCase() {
        if (!XvfbServer::available()) QSKIP("Xvfb is not installed");
        const QString display = xvfb_.start();
        QVERIFY2(!display.isEmpty(), "Xvfb did not start");
        // The test process needs DISPLAY too, because window_up queries the X server itself.
        qputenv("DISPLAY", display.toLocal8Bit());
        QVERIFY(app_.isValid() && cfg_.isValid() && runtime_.isValid());
        // A stored "luminance" choice, so the host starts straight into its window without asking
        // for an instrument.
        QFile ini(app_.filePath(QStringLiteral("instrument.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("luminance");
        ini.close();
        env_ = QProcessEnvironment::systemEnvironment();
        // Forcing xcb makes the host open real X windows, which list_top_windows can see.
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env_.insert(QStringLiteral("DISPLAY"), display);
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), cfg_.path());  // settings kept private
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env_.insert(QStringLiteral("QWT_NO_ERROR_BOX"), QStringLiteral("1"));
    }

    void second_start_ends_the_first_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::newRow("first runs in English") << "en" << TITLE_EN;
        QTest::newRow("first runs in Chinese") << "zh" << TITLE_ZH;
    }

    void second_start_ends_the_first() {
        QFETCH(QString, lang);
        QFETCH(QString, title);
        set_lang(lang);
        // Destroyed in reverse order, so on failure second is killed first, then bystander, then
        // first.
        Child first, bystander, second;
        start_host(first);
        QTRY_VERIFY_WITH_TIMEOUT(window_up(title, first.proc.processId()), 60000);

        bystander.proc.setProcessEnvironment(env_);
        // A helper built beside this test opens a window with the given title. The title contains
        // the profile title only as a substring.
        bystander.proc.start(QDir(QCoreApplication::applicationDirPath()).filePath("qwt_title_window"),
                             {"Notes - " + title});
        QVERIFY(bystander.proc.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(window_up("Notes - " + title, bystander.proc.processId()), 60000);

        start_host(second);
        QVERIFY2(first.proc.waitForFinished(60000), "the first instance is still running");
        // A crash exit means the first instance was ended by a signal rather than returning from
        // its own main loop.
        QCOMPARE(first.proc.exitStatus(), QProcess::CrashExit);  // ended by the sweep
        QTRY_VERIFY_WITH_TIMEOUT(window_up(title, second.proc.processId()), 60000);
        QCOMPARE(second.proc.state(), QProcess::Running);
        // The bystander must survive even though its title contains the profile title.
        QCOMPARE(bystander.proc.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstanceE2E)
#include "test_single_instance_e2e.moc"
