// Where the program keeps instrument.ini, crash.log and live_data.json: beside
// the executable when it may write there, else in the per-user folder.
#include "app/app_folder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace qwt;

// Each row builds an executable folder inside a fresh temporary directory, calls choose_app_folder
// with a per-user folder in the same tree, and checks which one wins and that it takes files.
class TestAppFolder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Test mode makes QStandardPaths return test locations, so nothing here touches the real
    // per-user folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void choice_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("per_user");
        QTest::newRow("writable folder: portable copy") << "writable" << false;
        QTest::newRow("missing folder") << "missing" << true;
        QTest::newRow("below a plain file") << "under_file" << true;
        QTest::newRow("read-only folder: installed copy") << "read_only" << true;
    }

    void choice() {
        QFETCH(QString, kind);
        QFETCH(bool, per_user);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        // bin is created for every row; the missing and under_file rows then swap exe_dir for a
        // path that does not exist.
        QString exe_dir = tmp.filePath("bin");
        QVERIFY(QDir().mkpath(exe_dir));
        if (kind == "missing") {
            exe_dir = tmp.filePath("gone");
        } else if (kind == "under_file") {
            QFile f(tmp.filePath("file"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // No folder can be created below a regular file, so this path can never become
            // writable.
            exe_dir = tmp.filePath("file/bin");
        } else if (kind == "read_only") {
#ifdef Q_OS_WIN
            QSKIP("Windows keeps files out of Program Files by ACLs, not by a folder's read-only flag");
#else
            // Root ignores permission bits, so the folder would stay writable and the row would
            // expect the wrong answer.
            if (geteuid() == 0) QSKIP("the super-user writes into read-only folders");
#endif
            QVERIFY(QFile::setPermissions(exe_dir, QFile::ReadOwner | QFile::ExeOwner));
        }
        const QString user_dir = tmp.filePath("user/QWT/qwt-host");
        const AppFolder got = choose_app_folder(exe_dir, user_dir);
        // Write access is given back to bin before any comparison, because a failed QCOMPARE
        // returns at once and QTemporaryDir must still be able to delete the tree.
        QFile::setPermissions(tmp.filePath("bin"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(got.per_user, per_user);
        QCOMPARE(got.path, per_user ? user_dir : exe_dir);
        // The chosen folder exists and takes the program's files.
        QVERIFY(folder_takes_files(got.path));
        // The probe leaves nothing behind in the executable's folder.
        if (!per_user) QCOMPARE(QDir(exe_dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void per_user_folder_is_the_programs() {
        // These names differ from the expected folder, which shows that per_user_app_dir does not
        // build its path from them.
        QCoreApplication::setOrganizationName("Other");
        QCoreApplication::setApplicationName("Instrument");
        const QString dir = per_user_app_dir();
        QVERIFY2(dir.endsWith("/QWT/qwt-host"), qPrintable(dir));
        // The names the instrument set are left as they were.
        QCOMPARE(QCoreApplication::organizationName(), QString("Other"));
        QCOMPARE(QCoreApplication::applicationName(), QString("Instrument"));
    }

    void executable_folder() {
        // Both sides are canonicalized, so symbolic links or trailing separators do not make equal
        // folders compare unequal.
        QCOMPARE(QDir(executable_dir()).canonicalPath(),
                 QDir(QCoreApplication::applicationDirPath()).canonicalPath());
    }
};

QTEST_GUILESS_MAIN(TestAppFolder)
#include "test_app_folder.moc"
