// Runs qwt-bus-sim for a test and hands out the terminal path it prints.
#pragma once
#include <QProcess>
#include <QStringList>
#include <QtTest>

class SimProcess {
public:
    explicit SimProcess(const QStringList& args) {
        proc_.setProgram(QStringLiteral(QWT_BUS_SIM));
        proc_.setArguments(args);
        proc_.start();
        // Each wait allows 5 s, and the program's first output line is taken as the terminal path;
        // if it fails to start or prints nothing in time, path_ stays empty, which callers can
        // test with path().isEmpty().
        if (proc_.waitForStarted(5000) && proc_.waitForReadyRead(5000))
            path_ = QString::fromLocal8Bit(proc_.readLine()).trimmed();
    }
    ~SimProcess() {
        // Terminate first, kill only if it has not ended within 3 s, then wait up to 1 s more so
        // the process has ended before the QProcess is destroyed.
        if (proc_.state() != QProcess::NotRunning) {
            proc_.terminate();
            if (!proc_.waitForFinished(3000)) proc_.kill();
            proc_.waitForFinished(1000);
        }
    }
    const QString& path() const { return path_; }
    QProcess& process() { return proc_; }

private:
    QProcess proc_;
    QString path_;
};
