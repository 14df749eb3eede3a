/*
 * Checks the platform helpers: the resize and caption hit test of a frameless window, the signed
 * point packed in a message parameter, the raster GL preference in the environment, the choice of
 * processes to end by window title, machine and process id, a crash handler that logs the fault
 * and still lets the process die, and the sweep that ends running instances. The sweep is tested
 * on a private Xvfb server: helper processes open titled windows, the test waits until each window
 * carries its title and process id, and only then calls kill_existing_instances and checks which
 * helpers died.
 */
#include "platform/platform.h"
#include "platform/x11_windows.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// Xlib macros clash with Qt names: after every Qt header.
#include "xvfb_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using namespace qwt::platform;
namespace x11 = qwt::x11;

namespace {

// Titles as the instances bear them: wide gaps, a Chinese and an English one.
const QString TITLE_EN = QStringLiteral("QWT    Transmittance Tester  (ModBus RTU)");
const QString TITLE_ZH = QStringLiteral("青维泰    亮度计  (ModBus RTU)");

// The sweep's title list; the third helper's title only contains an English one, so it matches
// none and that helper must survive.
QStringList all_titles() { return {TITLE_ZH, QStringLiteral("QWT    Luminance Meter  (ModBus RTU)"), TITLE_EN}; }

std::string hostname() {
    // The zeroed buffer and the size one short of it keep the name terminated even if gethostname
    // truncates it.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// A real access violation: the sanitizers must not catch it first, because
// the crash handler under test is what has to see it.
__attribute__((no_sanitize("address", "undefined"), noinline)) void store_through_null() {
    // Both volatiles keep the store from being dropped or folded away, so it really writes through
    // address zero and raises SIGSEGV.
    volatile int* volatile p = nullptr;
    *p = 1;
}

// Polls `done` every 20 ms for up to `ms`.
template <typename F>
bool wait_for(F done, int ms) {
    // With ms = 60000 this polls about 3000 times; the check after the loop still counts a
    // condition met during the last sleep.
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        QThread::msleep(20);
    }
    return done();
}

}  // namespace

class TestPlatform : public QObject {
    Q_OBJECT
    XvfbServer xvfb_;
    // Display name from start_xvfb; empty until a test starts the server.
    QString display_;
    QTemporaryDir runtime_dir_;  // keeps the helpers' Qt from complaining

private Q_SLOTS:
    void hit_test_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<bool>("in_caption");
        QTest::addColumn<int>("expected");
        // window 100 x 80
        QTest::newRow("top-left") << 0 << 0 << false << true << int(HT_TOPLEFT);
        QTest::newRow("top-right") << 99 << 5 << false << false << int(HT_TOPRIGHT);
        QTest::newRow("bottom-left") << 5 << 74 << false << false << int(HT_BOTTOMLEFT);
        QTest::newRow("3 px inside bottom-right") << 97 << 77 << false << false << int(HT_BOTTOMRIGHT);
        QTest::newRow("top") << 50 << 5 << false << true << int(HT_TOP);
        QTest::newRow("left") << 5 << 40 << false << false << int(HT_LEFT);
        QTest::newRow("right edge starts at w-6") << 94 << 40 << false << false << int(HT_RIGHT);
        QTest::newRow("bottom edge starts at h-6") << 50 << 74 << false << false << int(HT_BOTTOM);
        // The edge band is 6 px wide: in the 100 x 80 window x = 94 to 99 and y = 74 to 79 resize,
        // while x = 6, x = 93 and y = 73 fall inside.
        QTest::newRow("inside left") << 6 << 40 << false << false << int(HT_NONE);
        QTest::newRow("inside right") << 93 << 40 << false << false << int(HT_NONE);
        QTest::newRow("inside bottom") << 50 << 73 << false << false << int(HT_NONE);
        QTest::newRow("caption") << 50 << 10 << false << true << int(HT_CAPTION);
        // Maximised, no point resizes: the corner gives nothing and the caption flag alone
        // decides.
        QTest::newRow("maximised corner") << 97 << 77 << true << false << int(HT_NONE);
        QTest::newRow("maximised caption at the edge") << 0 << 0 << true << true << int(HT_CAPTION);
    }
    void hit_test() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(bool, maximized);
        QFETCH(bool, in_caption);
        QFETCH(int, expected);
        QCOMPARE(nc_hit_test(x, y, 100, 80, maximized, in_caption), expected);
    }

    void lparam_point_signed() {
        // Low 16 bits are x, high 16 bits y, each sign-extended: 0xFF38 gives -200 and 0x00C8
        // gives 200; 0xFFFF gives -1; 0x8000 gives -32768.
        QCOMPARE(lparam_point(0x00C8FF38), QPoint(-200, 200));
        QCOMPARE(lparam_point(qintptr(0xFFFF0005)), QPoint(5, -1));
        QCOMPARE(lparam_point(0x7FFF8000), QPoint(-32768, 32767));
    }

    // The GL choice is this process's alone: a choice made in the
    // environment stands, and ours is gone once the window exists, so that
    // programs started from this one get the environment they would have.
    void raster_preference_data() {
        QTest::addColumn<QByteArray>("preset");
        QTest::addColumn<QByteArray>("during");
        // Unset before, the variable reads "none" while the preference holds; a value already
        // chosen is left as it is.
        QTest::newRow("unset") << QByteArray() << QByteArray("none");
        QTest::newRow("chosen") << QByteArray("xcb_egl") << QByteArray("xcb_egl");
    }
    void raster_preference() {
#ifdef Q_OS_WIN
        QSKIP("Qt on Windows has no GL integration to choose");
#endif
        QFETCH(QByteArray, preset);
        QFETCH(QByteArray, during);
        // Saved so the test leaves the variable as it found it; an empty saved value means it was
        // unset, so it is removed again after the put.
        const QByteArray kept = qgetenv("QT_XCB_GL_INTEGRATION");
        if (preset.isEmpty())
            qunsetenv("QT_XCB_GL_INTEGRATION");
        else
            qputenv("QT_XCB_GL_INTEGRATION", preset);
        prefer_raster_windows();
        QCOMPARE(qgetenv("QT_XCB_GL_INTEGRATION"), during);
        release_raster_preference();
        QCOMPARE(qgetenv("QT_XCB_GL_INTEGRATION"), preset);
        // Release must remove a variable it set, not leave it present with an empty value.
        QCOMPARE(qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"), !preset.isEmpty());
        qputenv("QT_XCB_GL_INTEGRATION", kept);
        if (kept.isEmpty()) qunsetenv("QT_XCB_GL_INTEGRATION");
    }

    void sweep_selection() {
        const std::string me = hostname();
        const std::vector<std::string> titles = {"A  (x)", "B"};
        std::vector<x11::TopWindow> w = {
            {1, "A  (x)", 100, me},   // match
            {2, "A (x)", 101, me},    // one space fewer
            {3, "B", 102, me},        // match
            {4, "B", 102, me},        // same process again
            {5, "B", 4242, me},       // own process
            {6, "B", 103, "elsewhere"},
            {7, "B", 104, ""},        // machine unknown
            {8, "B", 0, me},          // no process id
            {9, "BB", 105, me},
            {10, "", 106, me},
        };
        // Only windows 1 and 3 qualify: exact title, this machine, a nonzero process id other than
        // 4242; the second window of process 102 adds no second entry.
        QCOMPARE(x11::pids_to_end(w, titles, 4242, me), std::vector<long>({100, 102}));
    }

    void crash_log_data() {
        QTest::addColumn<int>("sig");
        QTest::addColumn<QString>("kind");
        QTest::newRow("clean exit") << 0 << QString();
        QTest::newRow("abort") << int(SIGABRT) << "SIGABRT";
        QTest::newRow("access violation") << int(SIGSEGV) << "SIGSEGV";
        QTest::newRow("arithmetic") << int(SIGFPE) << "SIGFPE";
    }
    void crash_log() {
        QFETCH(int, sig);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString log = dir.filePath("crash.log");
        {
            // Stale text in the log: a clean run must leave it empty and a crash must replace it,
            // so the handler cannot simply append.
            QFile old(log);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("left over from the last run\n");
        }
        // The log is expected as crash.log beside this executable path.
        const QString exe = dir.filePath("host");
        // The fault happens in a forked child so it kills the child, not the test runner.
        const pid_t pid = fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            install_crash_handler(exe);
            if (sig == SIGSEGV) {
                store_through_null();
            } else if (sig == SIGABRT) {
                abort();
            } else if (sig != 0) {
                raise(sig);
            }
            // _exit skips the exit handlers and Qt teardown the child copied from the parent.
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(pid, &status, 0), pid);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        if (sig == 0) {
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            QVERIFY2(text.isEmpty(), text.constData());
            return;
        }
        // The process still dies of its fault, and the report names it.
        QVERIFY(WIFSIGNALED(status));
        // The handler must hand the signal on: the child dies of the same signal it raised.
        QCOMPARE(WTERMSIG(status), sig);
        QVERIFY2(text.contains(kind.toLatin1()), text.constData());
        QVERIFY2(!text.contains("left over"), text.constData());
        // At least two bracketed addresses, the stack frames the report lists.
        QVERIFY2(text.count("[0x") >= 2, text.constData());  // stack frames
    }

    void sweep_on_x11_data() {
        QTest::addColumn<bool>("client_list");
        QTest::newRow("no window manager") << false;
        QTest::newRow("window manager's client list") << true;
    }
    void sweep_on_x11() {
        QFETCH(bool, client_list);
        start_xvfb();
        Display* d = XOpenDisplay(display_.toLocal8Bit().constData());
        QVERIFY(d);
        std::unique_ptr<Display, int (*)(Display*)> guard(d, XCloseDisplay);
        // Points this process at Xvfb too, since list_top_windows and kill_existing_instances take
        // no display argument.
        qputenv("DISPLAY", display_.toLocal8Bit());

        const QString helper = QDir(QCoreApplication::applicationDirPath()).filePath("qwt_title_window");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display_);
        env.insert("XDG_RUNTIME_DIR", runtime_dir_.path());
        struct Instance {
            QString title;
            bool dies;
            std::unique_ptr<QProcess> proc;
            Instance(QString t, bool d) : title(std::move(t)), dies(d) {}
            Instance(Instance&&) = default;
            ~Instance() {
                if (proc && proc->state() != QProcess::NotRunning) {
                    proc->kill();
                    proc->waitForFinished(3000);
                }
            }
        };
        std::vector<Instance> inst;
        inst.reserve(3);
        inst.emplace_back(TITLE_EN, true);
        inst.emplace_back(TITLE_ZH, true);
        // Contains a profile title without equalling it; this helper must keep running.
        inst.emplace_back("Notes - " + TITLE_EN, false);
        for (Instance& i : inst) {
            i.proc = std::make_unique<QProcess>();
            i.proc->setProcessEnvironment(env);
            i.proc->setStandardOutputFile(QProcess::nullDevice());
            i.proc->setStandardErrorFile(QProcess::nullDevice());
            i.proc->start(helper, {i.title});
            QVERIFY(i.proc->waitForStarted(3000));
        }

        // A window of this very process bearing a profile title.
        const Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
        const QByteArray own_title = TITLE_ZH.toUtf8();
        XChangeProperty(d, own, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False),
                        8, PropModeReplace, reinterpret_cast<const unsigned char*>(own_title.constData()),
                        own_title.size());
        // Format 32 property data is passed as an array of long-sized items, hence unsigned long
        // for the process id.
        const unsigned long own_pid = static_cast<unsigned long>(getpid());
        XChangeProperty(d, own, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&own_pid), 1);
        std::string host = hostname();
        char* host_list[] = {host.data()};
        XTextProperty tp{};
        QVERIFY(XStringListToTextProperty(host_list, 1, &tp));
        // The client machine makes this window match on host as well, so only its process id, this
        // test's own, can keep the sweep from ending the test.
        XSetWMClientMachine(d, own, &tp);
        XFree(tp.value);
        XSync(d, False);

        // Wait until every helper's window carries its title and process id
        // (this process's own window bears one of the titles too).
        const bool all_up = wait_for([&] {
            // No value means the display could not be listed; keep polling.
            const auto ws = x11::list_top_windows();
            if (!ws) return false;
            for (const Instance& i : inst) {
                const std::string t = i.title.toStdString();
                const long pid = static_cast<long>(i.proc->processId());
                if (std::none_of(ws->begin(), ws->end(),
                                 [&](const auto& w) { return w.title == t && w.pid == pid; }))
                    return false;
            }
            return true;
        }, 60000);  // instrumented builds on a loaded machine start slowly
        QVERIFY(all_up);

        const Atom list_atom = XInternAtom(d, "_NET_CLIENT_LIST", False);
        // The two rows cover a root with and without _NET_CLIENT_LIST, so the sweep must find the
        // helpers either way.
        if (client_list) {
            // Stand in for a window manager that publishes its clients.
            Window root_ret, parent;
            Window* kids = nullptr;
            unsigned int n = 0;
            XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n);
            // Copied into unsigned long for the format 32 property, and the array from XQueryTree
            // is released with XFree.
            std::vector<unsigned long> ids(kids, kids + n);
            if (kids) XFree(kids);
            XChangeProperty(d, DefaultRootWindow(d), list_atom, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(ids.data()), int(ids.size()));
        } else {
            XDeleteProperty(d, DefaultRootWindow(d), list_atom);
        }
        XSync(d, False);

        kill_existing_instances(all_titles());

        for (Instance& i : inst) {
            if (i.dies) {
                QVERIFY2(i.proc->waitForFinished(5000), qPrintable(i.title));
                // QProcess reports a process ended by a signal as CrashExit, which shows the sweep
                // killed it rather than it exiting.
                QCOMPARE(i.proc->exitStatus(), QProcess::CrashExit);
            }
        }
        for (Instance& i : inst) {
            if (!i.dies) {
                QVERIFY2(i.proc->state() == QProcess::Running, qPrintable(i.title));
                i.proc->kill();
                i.proc->waitForFinished(3000);
            }
        }
        XDestroyWindow(d, own);
        XSync(d, False);
    }

    void sweep_without_display() {
        // A display name that cannot be opened: the sweep must return without effect and listing
        // must fail.
        qputenv("DISPLAY", ":0.nonexistent");
        kill_existing_instances(all_titles());  // quietly nothing
        QVERIFY(!x11::list_top_windows());
    }

private:
    void start_xvfb() {
        if (!XvfbServer::available()) QSKIP("Xvfb is not installed");
        display_ = xvfb_.start();
        QVERIFY2(!display_.isEmpty(), "Xvfb did not start");
    }
};

// Runs without a GUI application; the tests talk to X through Xlib directly and to helpers through
// QProcess.
QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
