// Start-up and idle memory of qwt-host beside a minimal Qt Widgets window,
// both started as processes on a private X server and timed from the start
// of the process to the MapNotify of its top-level window (the moment the
// window becomes viewable, as `xdotool search --sync --onlyvisible` sees it,
// without polling). The runs alternate, so that the load of the machine hits
// both alike. After each map the process idles for a while and its resident
// set is read from /proc.
//
//   bench_startup [rounds] [idle_ms]      (defaults 5 and 3000)
//
// qwt-host runs with --demo from the folder of this program, once with fresh
// settings and once with 100 configured probe addresses.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "../tests/xvfb_server.h"

#include <X11/Xatom.h>
#include <sys/select.h>

namespace {

int minimal_window(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("minimal"));
    w.resize(800, 600);
    w.show();
    return app.exec();
}

long window_pid(Display* d, Window w) {
    static const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data && n == 1 && format == 32)
        pid = long(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

double rss_mb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

struct Run {
    double map_ms = -1;
    double rss = -1;
};

struct Setup {
    QString name;
    QString program;
    QStringList args;
    QProcessEnvironment env;
};

// Starts the program, waits for its top-level window to be mapped, idles,
// reads its resident set and ends it.
Run measure(Display* d, const Setup& s, int idle_ms) {
    XSync(d, False);
    while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
    }
    Run run;
    QProcess p;
    p.setProcessEnvironment(s.env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(s.program, s.args);
    if (!p.waitForStarted(10000)) return run;
    const int fd = ConnectionNumber(d);
    while (run.map_ms < 0 && t.elapsed() < 30000) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == MapNotify && !ev.xmap.override_redirect &&
                window_pid(d, ev.xmap.window) == long(p.processId())) {
                run.map_ms = t.nsecsElapsed() / 1e6;
                break;
            }
        }
        if (run.map_ms >= 0) break;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{0, 20000};
        select(fd + 1, &set, nullptr, nullptr, &tv);
    }
    if (run.map_ms >= 0) {
        QThread::msleep(static_cast<unsigned long>(idle_ms));
        run.rss = rss_mb(p.processId());
    }
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

QString list(const std::vector<double>& v) {
    QStringList s;
    for (double x : v) s << QString::number(x, 'f', 0);
    return s.join(QLatin1Char(' '));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--minimal-window") return minimal_window(argc, argv);
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int idle_ms = argc > 2 ? std::max(0, atoi(argv[2])) : 3000;
    const QString host = QCoreApplication::applicationDirPath() + QStringLiteral("/qwt-host");
    if (!QFile::exists(host)) {
        std::fprintf(stderr, "qwt-host not found beside this program\n");
        return 1;
    }
    XvfbServer xvfb;
    const QString display = xvfb.start(QStringLiteral("1280x800x24"));
    if (display.isEmpty()) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    Display* d = XOpenDisplay(display.toLocal8Bit().constData());
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);

    QTemporaryDir tmp;
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.remove(QStringLiteral("QT_QPA_PLATFORM"));
    base.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    base.insert(QStringLiteral("DISPLAY"), display);
    base.insert(QStringLiteral("QWT_FIRST_RUN_REPLY"), QStringLiteral("transmittance"));

    auto host_setup = [&](const QString& name, int probes) {
        const QString root = tmp.path() + QLatin1Char('/') + name;
        QDir().mkpath(root + QStringLiteral("/config/Qingwt"));
        QDir().mkpath(root + QStringLiteral("/app"));
        if (probes > 0) {
            QSettings s(root + QStringLiteral("/config/Qingwt/Transmittance_Network.conf"), QSettings::IniFormat);
            for (int i = 0; i < probes; ++i) s.setValue(QStringLiteral("probe_addr_%1").arg(i), i + 1);
        }
        QProcessEnvironment env = base;
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        return Setup{name, host, {QStringLiteral("--demo"), QStringLiteral("--app-dir"), root + QStringLiteral("/app")}, env};
    };
    // qwt-host tells Qt not to load the OpenGL driver, which a default Qt
    // window loads as it is created; the same minimal window without it is
    // timed too, so that the ratio can be read against both.
    QProcessEnvironment no_gl = base;
    no_gl.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    const std::vector<Setup> setups = {
        Setup{QStringLiteral("minimal Qt Widgets window"), QCoreApplication::applicationFilePath(),
              {QStringLiteral("--minimal-window")}, base},
        host_setup(QStringLiteral("qwt-host, fresh settings"), 0),
        host_setup(QStringLiteral("qwt-host, 100 configured cells"), 100),
        Setup{QStringLiteral("minimal window, no GL driver"), QCoreApplication::applicationFilePath(),
              {QStringLiteral("--minimal-window")}, no_gl},
    };
    std::vector<std::vector<double>> maps(setups.size()), rss(setups.size());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < setups.size(); ++i) {
            const Run run = measure(d, setups[i], idle_ms);
            if (run.map_ms < 0) {
                std::fprintf(stderr, "%s: no window mapped\n", qPrintable(setups[i].name));
                continue;
            }
            maps[i].push_back(run.map_ms);
            rss[i].push_back(run.rss);
        }
    }
    const double ref = median(maps[0]);
    std::printf("start-up to a mapped window, median of %d runs (X server %s):\n", rounds, qPrintable(display));
    for (std::size_t i = 0; i < setups.size(); ++i)
        std::printf("  %-32s %7.1f ms  ratio %.2f  [%s]\n", qPrintable(setups[i].name), median(maps[i]),
                    median(maps[i]) / ref, qPrintable(list(maps[i])));
    const double ref_no_gl = median(maps[3]);
    std::printf("  against the minimal window without the GL driver: fresh settings %.2f, 100 configured cells %.2f\n",
                median(maps[1]) / ref_no_gl, median(maps[2]) / ref_no_gl);
    std::printf("resident memory %d ms after the map, median:\n", idle_ms);
    for (std::size_t i = 0; i < setups.size(); ++i)
        std::printf("  %-32s %7.1f MB  [%s]\n", qPrintable(setups[i].name), median(rss[i]),
                    qPrintable(list(rss[i])));
    XCloseDisplay(d);
    return 0;
}
