// Start-up decisions: which instrument.ini contents count as a choice, what
// the first-run selection writes, the real executable ending with 0 and
// writing nothing when the choice is cancelled, the demo bus addresses, and
// where an installed copy keeps its files and finds its images.
#include "app/demo_bus.h"
#include "core/extra_ports.h"
#include "core/install_paths.h"
#include "records/live_snapshot.h"
#include "modbus/modbus_client.h"
#include "core/profile.h"
#include "app/select_instrument_dialog.h"
#include "app/startup.h"

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace qwt;

namespace {

// On a root run, uid and gid 65534 are given the folder so that it is not root's own.
const uid_t NOBODY = 65534;
// present() reports these files in this order, so expected lists follow it.
const QStringList DATA_FILES{"instrument.ini", "crash.log", "live_data.json"};

// A stand-in for the executable's folder, inside `parent`: "writable" is a
// folder the user may fill (for root: one that is not root's own), "read-only"
// one that the user cannot write (for root: root's own, as /usr/bin is).
QString exe_folder(const QTemporaryDir& parent, const QString& kind) {
    // Every failure returns an empty string, and callers check for that with QVERIFY. For a
    // non-root user a "writable" folder is simply the one made here. Mode 0555 is read and search
    // for everyone, with no write.
    const QString dir = parent.filePath(QStringLiteral("bin"));
    if (!QDir().mkpath(dir)) return QString();
    const QByteArray native = QFile::encodeName(dir);
    if (kind == QLatin1String("writable") && ::geteuid() == 0 && ::chown(native.constData(), NOBODY, NOBODY) != 0)
        return QString();
    if (kind == QLatin1String("read-only") && ::chmod(native.constData(), 0555) != 0) return QString();
    return dir;
}

QStringList present(const QString& dir) {
    QStringList found;
    for (const QString& f : DATA_FILES)
        if (QFile::exists(QDir(dir).filePath(f))) found << f;
    return found;
}

}  // namespace

// Tests that change the active profile or app_dir restore them, because later slots rely on the
// state set in initTestCase.
class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QTemporaryDir settings_dir_;

    // "<missing>" tells an absent file apart from an empty one. The "empty" row expects
    // QByteArray(), while rows without a file expect "<missing>".
    QByteArray ini() {
        QFile f(SELECT_FILE());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // QWT_FIRST_RUN_REPLY answers the first-run question ("cancel" or a key), and offscreen needs
    // no display. HOME and XDG_CONFIG_HOME point at settings_dir_, so the child's settings stay
    // out of the user's.
    QProcessEnvironment child_env(const QString& reply) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QWT_FIRST_RUN_REPLY", reply);
        env.insert("QWT_NO_ERROR_BOX", "1");
        // The program must set its own fallback whatever it inherits.
        env.insert("QW_INSTRUMENT", "luminance");
        env.insert("HOME", settings_dir_.path());
        env.insert("XDG_CONFIG_HOME", settings_dir_.path());
        return env;
    }

private Q_SLOTS:
    // set_app_dir makes SELECT_FILE() resolve inside dir_. The rows below expect "transmittance"
    // to be active whenever no valid choice stands, which matches the QW_INSTRUMENT set here for
    // this process.
    void initTestCase() {
        QVERIFY(dir_.isValid() && settings_dir_.isValid());
        set_app_dir(dir_.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir_.path());
        qputenv("QW_INSTRUMENT", "transmittance");
    }

    // Only the exact key passes, and a trailing line end is accepted. Wrong case, an empty file
    // and a leading byte-order mark all ask again, and a cancel leaves such a file byte for byte.
    // A chosen key is written without a line end, replacing whatever was there.
    void first_run_decision_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("answer");  // empty: cancelled
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("go_on");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("stored with line end") << true << QByteArray("luminance\n") << "" << false
                                              << true << "luminance" << QByteArray("luminance\n");
        QTest::newRow("wrong case") << true << QByteArray("Luminance") << "" << true << false
                                    << "transmittance" << QByteArray("Luminance");
        QTest::newRow("empty") << true << QByteArray() << "" << true << false << "transmittance"
                               << QByteArray();
        QTest::newRow("byte-order mark") << true << QByteArray("\xEF\xBB\xBFluminance") << ""
                                         << true << false << "transmittance"
                                         << QByteArray("\xEF\xBB\xBFluminance");
        QTest::newRow("missing, cancelled") << false << QByteArray() << "" << true << false
                                            << "transmittance" << QByteArray("<missing>");
        QTest::newRow("missing, luminance chosen") << false << QByteArray() << "luminance" << true
                                                   << true << "luminance" << QByteArray("luminance");
        QTest::newRow("invalid, irradiance chosen") << true << QByteArray("x") << "irradiance"
                                                    << true << true << "irradiance"
                                                    << QByteArray("irradiance");
    }
    // Removing the file first keeps one row's file from leaking into the next.
    void first_run_decision() {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(QString, answer);
        QFETCH(bool, asked);
        QFETCH(bool, go_on);
        QFETCH(QString, active);
        QFETCH(QByteArray, after);
        QFile::remove(SELECT_FILE());
        if (exists) {
            QFile f(SELECT_FILE());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // The profile is reset before each decision, so the key seen inside the callback is the
        // fallback and not a previous row's choice.
        init_active_profile();
        bool was_asked = false;
        QString active_when_asked;
        // The callback stands in for the dialog: it records that it was called and which profile
        // was active then. An empty answer maps to std::nullopt, which the function treats as
        // cancel.
        const bool result = ensure_instrument_selected([&]() -> std::optional<QString> {
            was_asked = true;
            active_when_asked = ACTIVE().key;
            if (answer.isEmpty()) return std::nullopt;
            return answer;
        });
        QCOMPARE(was_asked, asked);
        // Until a choice is made the preset fallback is active.
        if (asked) QCOMPARE(active_when_asked, QStringLiteral("transmittance"));
        QCOMPARE(result, go_on);
        QCOMPARE(ACTIVE().key, active);
        QCOMPARE(ini(), after);
    }

    // With the reply "cancel" the real executable must end normally with exit code 0 and leave the
    // fresh app folder without instrument.ini.
    void cancelled_first_run_ends_with_zero_and_writes_nothing() {
        QTemporaryDir app;
        QProcess p;
        p.setProcessEnvironment(child_env("cancel"));
        p.start(QStringLiteral(QWT_HOST_EXE), {"--app-dir", app.path()});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(!QFile::exists(app.filePath("instrument.ini")));
    }

    void first_run_choice_is_stored_by_the_executable() {
        QTemporaryDir app;
        QProcess p;
        p.setProcessEnvironment(child_env("luminance"));
        p.start(QStringLiteral(QWT_HOST_EXE), {"--app-dir", app.path()});
        QVERIFY(p.waitForStarted());
        // The window then runs until closed: wait for the file, then end it.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(app.filePath("instrument.ini")), 30000);
        // Killing is needed because the window stays open; the file is read only once the process
        // has ended.
        p.kill();
        p.waitForFinished();
        QFile f(app.filePath("instrument.ini"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("luminance"));
        // The fault report belongs to this run's folder, not the build's.
        QVERIFY(QFile::exists(app.filePath("crash.log")));
    }

    // The buttons are compared in findChildren order, so reordering them in the dialog fails this
    // test. Each must be 130x48, _key must stay empty until a click, and clicking the matching
    // button must accept the dialog with "luminance".
    void dialog_buttons_choose_their_key() {
        SelectInstrumentDialog dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("设备类型"));
        QStringList texts;
        QPushButton* luminance = nullptr;
        for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
            texts << b->text();
            QCOMPARE(b->size(), QSize(130, 48));
            if (b->text() == QStringLiteral("亮度计")) luminance = b;
        }
        QCOMPARE(texts, (QStringList{"辐照计", "亮度计", "透光率计"}));
        QVERIFY(!dlg._key);
        luminance->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg._key.value_or(QString()), QStringLiteral("luminance"));
    }

    // The count is pinned at six, so adding a profile or a language title changes this test.
    void known_titles_cover_both_languages() {
        const QStringList t = known_titles();
        QCOMPARE(t.size(), 6);
        QVERIFY(t.contains(QStringLiteral("QWT    Luminance Meter  (ModBus RTU)")));
        QVERIFY(t.contains(QStringLiteral("青维泰    透光率测试仪  (ModBus RTU)")));
    }

    // The demo bus answers wherever an operator may put a probe, also at
    // addresses typed during the run and after another cell's address was
    // stored, by polling and by group read.
    void demo_bus_answers_every_address_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("transmittance") << "transmittance";
        QTest::newRow("irradiance") << "irradiance";
    }
    // Stored addresses 0 and 42 are written before install_demo_port, so the port is built after
    // another cell's address was stored. Addresses 57 and 100 are stored nowhere and must answer
    // all the same. The broadcast read at 255 must return one result for each of 1..100. The
    // active profile is set back to transmittance only when every check passes.
    void demo_bus_answers_every_address() {
        QFETCH(QString, key);
        set_active(key);
        // Organization plus the profile's app_namespace with "_Network" names the settings that
        // hold each probe cell's address.
        QSettings s(QStringLiteral("Qingwt"), ACTIVE().app_namespace + QStringLiteral("_Network"));
        s.setValue(QStringLiteral("probe_addr_0"), 0);
        s.setValue(QStringLiteral("probe_addr_3"), 42);
        s.sync();
        install_demo_port();
        ModbusClient client;
        // 57600 baud 8N1, with the response timeout taken from the active profile.
        client.connect(DEMO_PORT, 57600, 8, 'N', 1, ACTIVE().resp_timeout);
        for (int a : {1, 2, 42, 57, 100}) {
            try {
                const double v = read_measure(client, a, 3);
                QVERIFY2(v > 0, qPrintable(QString::number(a)));
            } catch (const std::exception& e) {
                QFAIL(qPrintable(QStringLiteral("address %1: %2").arg(a).arg(e.what())));
            }
        }
        std::vector<int> wanted;
        for (int a = 1; a <= 100; ++a) wanted.push_back(a);
        const auto got = read_measure_broadcast(client, 255, wanted);
        QCOMPARE(int(got.size()), 100);
        client.disconnect();
        set_active(QStringLiteral("transmittance"));
    }

    // ---- where an installed copy keeps its files ----

    void folder_takes_files_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("takes");
        QTest::newRow("writable") << "writable" << true;
        QTest::newRow("read-only") << "read-only" << false;
        QTest::newRow("missing") << "missing" << false;
    }
    // A missing folder must report false. QDir::entryList on a missing path yields an empty list,
    // so the last check also holds for that row.
    void folder_takes_files() {
        QFETCH(QString, kind);
        QFETCH(bool, takes);
        QTemporaryDir parent;
        const QString dir = kind == QLatin1String("missing") ? parent.filePath(QStringLiteral("none"))
                                                              : exe_folder(parent, kind);
        QVERIFY(!dir.isEmpty());
        QCOMPARE(qwt::folder_takes_files(dir), takes);
        // The test leaves nothing behind.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Root may write anywhere; a run through sudo keeps out of root's folders.
    void root_keeps_out_of_its_own_folders() {
        // A QTemporaryDir made by root is root's own: writable, yet it must be refused.
        if (::geteuid() != 0) QSKIP("only a run as root has folders it may write but must not fill");
        QTemporaryDir parent;
        QVERIFY(QFileInfo(parent.path()).isWritable());
        QVERIFY(!qwt::folder_takes_files(parent.path()));
    }

    // The start-up step before the profile is read, on a stand-in for the
    // executable's folder; the files then follow app_dir().
    void data_dir_at_start_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("app_dir_option");
        QTest::addColumn<QString>("expected");  // exe, user or option
        QTest::newRow("writable: beside the executable") << "writable" << false << "exe";
        QTest::newRow("read-only: per-user folder") << "read-only" << false << "user";
        QTest::newRow("read-only with --app-dir") << "read-only" << true << "option";
    }
    // prepare_data_dir moves app_dir(), so the scope guard puts dir_ back for later slots even
    // when a check fails. The per-user folder may exist only in the "user" row, and the notice is
    // non-empty and names it only there. After save_selected_key, instrument.ini alone must appear
    // in the chosen folder, and SELECT_FILE() and LIVE_SNAPSHOT_PATH() must both follow it.
    void data_dir_at_start() {
        QFETCH(QString, kind);
        QFETCH(bool, app_dir_option);
        QFETCH(QString, expected);
        const auto restore = qScopeGuard([this] { set_app_dir(dir_.path()); });
        QTemporaryDir root;
        const QString exe = exe_folder(root, kind);
        QVERIFY(!exe.isEmpty());
        // The per-user path is passed in directly here, not derived from HOME.
        const QString user = root.filePath(QStringLiteral("home/.local/share/QWT/qwt-host"));
        const QString option = root.filePath(QStringLiteral("option"));
        QVERIFY(QDir().mkpath(option));
        StartOptions opts;
        if (app_dir_option) opts.app_dir = option;
        const QString notice = data_dir_notice(prepare_data_dir(opts, exe, user));
        const QString want = expected == QLatin1String("exe") ? exe : expected == QLatin1String("user") ? user : option;
        QCOMPARE(app_dir(), want);
        QCOMPARE(QFileInfo(user).isDir(), expected == QLatin1String("user"));
        // Logged once, and only when the files are not where they used to be.
        QCOMPARE(notice.contains(user), expected == QLatin1String("user"));
        QCOMPARE(notice.isEmpty(), expected != QLatin1String("user"));
        save_selected_key(QStringLiteral("irradiance"));
        QCOMPARE(get_selected_key().value_or(QString()), QStringLiteral("irradiance"));
        QCOMPARE(QFileInfo(SELECT_FILE()).absolutePath(), want);
        QCOMPARE(QFileInfo(LIVE_SNAPSHOT_PATH()).absolutePath(), want);
        QCOMPARE(present(want), QStringList{"instrument.ini"});
    }

    // The real executable in a folder it cannot write: its files go to the
    // per-user folder of a private home, and it says so once.
    void executable_keeps_files_where_it_may_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("per_user");
        QTest::newRow("portable copy") << "writable" << false;
        QTest::newRow("installed copy") << "read-only" << true;
    }
    void executable_keeps_files_where_it_may() {
        QFETCH(QString, kind);
        QFETCH(bool, per_user);
        // Beside the build, so that the executable can be linked, not copied.
        QTemporaryDir root(QCoreApplication::applicationDirPath() + QStringLiteral("/installed-XXXXXX"));
        QVERIFY(root.isValid());
        const QString bin = exe_folder(root, QStringLiteral("writable"));
        QVERIFY(!bin.isEmpty());
        const QString exe = QDir(bin).filePath(QStringLiteral("qwt-host"));
        // When link() fails, for example across file systems, a copy of the executable is used
        // instead.
        if (::link(QWT_HOST_EXE, QFile::encodeName(exe).constData()) != 0)
            QVERIFY(QFile::copy(QStringLiteral(QWT_HOST_EXE), exe));
        if (kind == QLatin1String("read-only")) {
            // Root's own folder, like /usr/bin, or one the user cannot write.
            if (::geteuid() == 0) QCOMPARE(::chown(QFile::encodeName(bin).constData(), 0, 0), 0);
            QCOMPARE(::chmod(QFile::encodeName(bin).constData(), 0555), 0);
        }
        // The guard gives write permission back so that QTemporaryDir can delete the folder
        // afterwards.
        const auto writable_again = qScopeGuard([&] { ::chmod(QFile::encodeName(bin).constData(), 0755); });
        const QString home = root.filePath(QStringLiteral("home"));
        const QString user = home + QStringLiteral("/.local/share/QWT/qwt-host");
        QProcessEnvironment env = child_env(QStringLiteral("luminance"));
        env.insert("HOME", home);
        // Without XDG_DATA_HOME the per-user folder follows HOME, giving exactly the user path
        // built above.
        env.remove("XDG_DATA_HOME");
        env.insert("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
        QProcess p;
        p.setProcessEnvironment(env);
        // --demo with --sample makes the child sample the demo bus, which writes live_data.json
        // next to instrument.ini and crash.log.
        p.start(exe, {QStringLiteral("--demo"), QStringLiteral("--sample")});
        QVERIFY(p.waitForStarted());
        const auto end = qScopeGuard([&] {
            p.kill();
            p.waitForFinished();
        });
        const QString where = per_user ? user : bin;
        // Sampling on the demo bus writes the live snapshot.
        QTRY_VERIFY_WITH_TIMEOUT(present(where).size() == 3, 60000);
        QCOMPARE(present(per_user ? bin : user), QStringList());
        QFile ini(QDir(where).filePath(QStringLiteral("instrument.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), QByteArray("luminance"));
        p.kill();
        p.waitForFinished();
        const QString said = QString::fromUtf8(p.readAllStandardError());
        // Stderr is read after the kill. The notice naming the per-user folder must appear exactly
        // once for an installed copy and never for a portable one.
        QCOMPARE(said.count(QStringLiteral("are kept in ") + user), per_user ? 1 : 0);
    }

    // The images: beside the executable in the build and a portable copy,
    // in <prefix>/share/qwt-host when installed.
    void images_folder_data() {
        // A logo folder beside the executable wins when it exists. Otherwise share/qwt-host is
        // used if it has one, and bin is the answer when neither exists.
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("expected");
        QTest::newRow("beside the executable") << true << false << "bin";
        QTest::newRow("beside wins") << true << true << "bin";
        QTest::newRow("installed") << false << true << "share/qwt-host";
        QTest::newRow("nowhere") << false << false << "bin";
    }
    void images_folder() {
        QFETCH(bool, beside);
        QFETCH(bool, shared);
        QFETCH(QString, expected);
        QTemporaryDir prefix;
        QVERIFY(QDir().mkpath(prefix.filePath(QStringLiteral("bin"))));
        if (beside) QVERIFY(QDir().mkpath(prefix.filePath(QStringLiteral("bin/logo"))));
        if (shared) QVERIFY(QDir().mkpath(prefix.filePath(QStringLiteral("share/qwt-host/logo"))));
        // resource_dir_for receives the bin folder and must answer with the prefix-relative folder
        // given by the row.
        QCOMPARE(resource_dir_for(prefix.filePath(QStringLiteral("bin"))), prefix.filePath(expected));
    }
};

// QTEST_MAIN rather than the GUI-less form, because dialog_buttons_choose_their_key builds real
// widgets.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
