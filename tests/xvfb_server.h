// A private X server for tests that need real windows: Xvfb picks a free
// display itself (-displayfd), so parallel tests never collide. Include it
// after every Qt header: Xlib's macros clash with Qt's names.
#pragma once
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <X11/Xlib.h>

class XvfbServer {
public:
    ~XvfbServer() {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.terminate();
            if (!proc_.waitForFinished(3000)) proc_.kill();
            proc_.waitForFinished(1000);
        }
    }

    static bool available() { return !QStandardPaths::findExecutable("Xvfb").isEmpty(); }

    // Starts the server and waits until it takes connections; the display
    // name (":N") or empty on failure.
    QString start(const QString& screen = QStringLiteral("1024x768x24")) {
        if (proc_.state() == QProcess::Running) return display_;
        proc_.setStandardErrorFile(QProcess::nullDevice());
        // -noreset keeps it from restarting whenever its last client leaves.
        proc_.start(QStandardPaths::findExecutable("Xvfb"),
                    {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", screen});
        if (!proc_.waitForStarted(3000)) return QString();
        QByteArray out;
        for (int waited = 0; !out.contains('\n') && waited < 5000; waited += 20) {
            proc_.waitForReadyRead(20);
            out += proc_.readAllStandardOutput();
        }
        if (!out.contains('\n')) return QString();
        display_ = ":" + QString::fromLatin1(out.trimmed());
        const QByteArray name = display_.toLocal8Bit();
        for (int waited = 0; waited < 5000; waited += 20) {
            if (Display* d = XOpenDisplay(name.constData())) {
                XCloseDisplay(d);
                return display_;
            }
            QThread::msleep(20);
        }
        return QString();
    }

    QString display() const { return display_; }

private:
    QProcess proc_;
    QString display_;
};
