// A port that the user may not open: the failure is told apart by the
// system's error number, a real pseudo-terminal without permission gives it,
// and the operator reads what to do in both languages, from the program's
// texts and from qwt-modbus.
#include "core/port_advice.h"
#include "modbus/serial_port.h"
#include "modbus/tty_port.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qwt;

namespace {

const uid_t NOBODY = 65534;

// A pseudo-terminal whose device nobody may open (mode 000).
struct LockedPty {
    // Master side of the pair; it stays open for the object's lifetime, because closing it takes
    // the terminal device away.
    int master = -1;
    QString path;
    LockedPty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // If any step fails, path stays empty and ok() reports false, so tests fail at
        // QVERIFY(pty.ok()) instead of opening a wrong device.
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        path = QString::fromLocal8Bit(::ptsname(master));
        // Mode 0 denies every user, but root still opens it; AsUnprivileged covers that case. A
        // failed chmod also clears path.
        if (::chmod(::ptsname(master), 0) != 0) path.clear();
    }
    ~LockedPty() {
        if (master >= 0) ::close(master);
    }
    bool ok() const { return !path.isEmpty(); }
};

// Root opens any device. For the length of the guard this thread uses the
// file permissions of the user nobody: changing the filesystem user away
// from 0 drops the capabilities that override them, for this thread only.
struct AsUnprivileged {
    // True only when running as root and the filesystem user really became NOBODY.
    bool active = false;
    AsUnprivileged() {
        // A non-root process is already subject to the mode, so nothing is changed.
        if (::geteuid() != 0) return;
        ::setfsuid(NOBODY);
        // setfsuid returns the previous filesystem user; passing -1 changes nothing and so reads
        // back the current one, confirming the switch took effect.
        active = ::setfsuid(static_cast<uid_t>(-1)) == NOBODY;
    }
    ~AsUnprivileged() {
        // Restores the filesystem user 0 only for root, matching the constructor's condition.
        if (::geteuid() == 0) ::setfsuid(0);
    }
    // Non-root needs no switch; root passes only if the switch was confirmed.
    bool works() const { return ::geteuid() != 0 || active; }
};

}  // namespace

class TestPortAccess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Only EACCES and EPERM count as permission errors; other numbers and 0 must give a plain
    // SerialError.
    void open_errors_data() {
        QTest::addColumn<int>("err");
        QTest::addColumn<bool>("denied");
        QTest::newRow("EACCES: not in the device's group") << EACCES << true;
        QTest::newRow("EPERM") << EPERM << true;
        QTest::newRow("ENOENT: unplugged") << ENOENT << false;
        QTest::newRow("EBUSY: held by another program") << EBUSY << false;
        QTest::newRow("EIO") << EIO << false;
        QTest::newRow("no number") << 0 << false;
    }
    // Each row is checked twice: the classifier's answer, and which exception type
    // throw_open_error picks, with port and message passed through unchanged.
    void open_errors() {
        QFETCH(int, err);
        QFETCH(bool, denied);
        QCOMPARE(is_permission_error(err), denied);
        bool threw_denied = false;
        try {
            throw_open_error("/dev/ttyUSB0", err, "could not open /dev/ttyUSB0: why");
        } catch (const PortAccessDenied& e) {
            threw_denied = true;
            QCOMPARE(e.port(), std::string("/dev/ttyUSB0"));
            QCOMPARE(std::string(e.what()), std::string("could not open /dev/ttyUSB0: why"));
        } catch (const SerialError& e) {
            QCOMPARE(std::string(e.what()), std::string("could not open /dev/ttyUSB0: why"));
        }
        // Catches that a permission row arrived as SerialError or a non-permission row as
        // PortAccessDenied.
        QCOMPARE(threw_denied, denied);
    }

    // The kernel's own answer for a device the user may not open.
    void real_device_without_permission() {
        LockedPty pty;
        QVERIFY(pty.ok());
        {
            // The guard's block ends before the chmod below, so root's filesystem user is back
            // before the second open.
            AsUnprivileged guard;
            if (!guard.works()) QSKIP("cannot drop the file permissions of root here");
            TtyPort port;
            try {
                port.open(pty.path.toStdString(), 9600, 8, 'N', 1, 0.1);
                QFAIL("a device of mode 000 was opened");
            } catch (const PortAccessDenied& e) {
                QCOMPARE(QString::fromStdString(e.port()), pty.path);
                // The message must carry the system's own text for the error, not only the port
                // name.
                QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("Permission denied")), e.what());
            }
        }
        // The same device with permission opens: it was the permission.
        QCOMPARE(::chmod(pty.path.toLocal8Bit().constData(), 0600), 0);
        // Same path and settings as the denied attempt, so only the mode differs between the two
        // opens.
        TtyPort port;
        port.open(pty.path.toStdString(), 9600, 8, 'N', 1, 0.1);
        QVERIFY(port.is_open());
    }

    void advice_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("first_line");
        QTest::addColumn<QString>("last_line");
        QTest::newRow("Chinese") << "zh" << "无权打开串口" << "没有打开串口 /dev/ttyUSB0 的权限。"
                                 << "然后注销并重新登录，再连接设备。";
        QTest::newRow("English") << "en" << "No permission for the serial port"
                                 << "No permission to open the serial port /dev/ttyUSB0."
                                 << "then log out and log in again, and connect.";
    }
    void advice() {
        QFETCH(QString, lang);
        QFETCH(QString, title);
        QFETCH(QString, first_line);
        QFETCH(QString, last_line);
        QCOMPARE(port_permission_title(lang), title);
        // No such device here: the group of Debian's serial ports is named.
        const QStringList lines = port_permission_text(QStringLiteral("/dev/ttyUSB0"), lang).split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], first_line);
        QVERIFY2(lines[1].contains(QStringLiteral(" dialout")), qPrintable(lines[1]));
        QCOMPARE(lines[2], QStringLiteral("sudo usermod -aG dialout $USER"));
        QCOMPARE(lines[3], last_line);
    }

    // A device of another group (uucp on some systems) names that group.
    void advice_names_the_device_group() {
        QTemporaryFile dev;
        QVERIFY(dev.open());
        // Without a group uucp, or when this user may not give the file to it, the check cannot
        // run.
        const group* g = ::getgrnam("uucp");
        if (!g || ::chown(QFile::encodeName(dev.fileName()).constData(), static_cast<uid_t>(-1), g->gr_gid) != 0)
            QSKIP("no group uucp to give a file to");
        // port_group reads the group from the file itself, so a temporary file stands in for a
        // device.
        QCOMPARE(port_group(dev.fileName()), QStringLiteral("uucp"));
        QVERIFY(port_permission_text(dev.fileName(), QStringLiteral("en"))
                    .contains(QStringLiteral("sudo usermod -aG uucp $USER")));
    }

    void command_line_explains_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("says");
        QTest::newRow("English") << "C.UTF-8" << "No permission to open the serial port ";
        QTest::newRow("Chinese") << "zh_CN.UTF-8" << "没有打开串口 ";
    }
    void command_line_explains() {
        QFETCH(QString, lang);
        QFETCH(QString, says);
        LockedPty pty;
        QVERIFY(pty.ok());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These variables take precedence over LANG in choosing messages, so they are removed to
        // let LANG alone choose the language.
        for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.remove(QString::fromLatin1(v));
        env.insert(QStringLiteral("LANG"), lang);
        p.setProcessEnvironment(env);
        const QStringList args{QStringLiteral("--port"), pty.path, QStringLiteral("read-input"),
                               QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("2")};
        if (::geteuid() == 0) {
            // Root opens the device anyway; the tool runs as nobody.
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty()) QSKIP("setpriv is needed to run the tool without root");
            // setpriv sets the real and effective user and group to 65534 and drops supplementary
            // groups, so no group grants access, then runs the tool after "--".
            p.start(setpriv, QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                         QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                         QStringLiteral(QWT_MODBUS)} +
                                 args);
        } else {
            p.start(QStringLiteral(QWT_MODBUS), args);
        }
        QVERIFY(p.waitForFinished(30000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // As nobody, a refusal that does not name the pty means the tool itself could not be run,
        // not that the port was refused.
        if (::geteuid() == 0 && err.contains(QStringLiteral("Permission denied")) && !err.contains(pty.path))
            QSKIP("the user nobody cannot run the tool from this folder");
        // The tool must end with exit code 3 on a refused port, and its stderr must hold the
        // system error, the localized explanation and the group command.
        QCOMPARE(p.exitCode(), 3);
        QVERIFY2(err.contains(pty.path + QStringLiteral(": Permission denied")), qPrintable(err));
        QVERIFY2(err.contains(says + pty.path), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("sudo usermod -aG ")), qPrintable(err));
    }
};

// No widgets are needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestPortAccess)
#include "test_port_access.moc"
