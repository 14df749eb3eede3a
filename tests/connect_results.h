// Results of a real-time tab's connection attempts. The connection worker
// emits them from its own thread, so they are queued into the test's thread
// before anything there reads them (a signal spy would be written by the
// worker while the test reads it).
#pragma once
#include "realtime/network_tab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QVector>

namespace qwt {

struct ConnectResults : QObject {
    QVector<bool> oks;
    explicit ConnectResults(NetworkTab* tab) {
        QObject::connect(
            tab, &NetworkTab::connect_result, this,
            [this](bool ok, const QString&, int) { oks.append(ok); }, Qt::QueuedConnection);
    }
    // Waits for the n-th result; false when it does not come in time.
    bool wait_for(int n, int timeout_ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (oks.size() < n && t.elapsed() < timeout_ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return oks.size() >= n;
    }
    // The n-th result came and was a success.
    bool succeeded(int n = 1, int timeout_ms = 10000) { return wait_for(n, timeout_ms) && oks[n - 1]; }
};

}  // namespace qwt
