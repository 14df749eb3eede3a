/*
 * Parents the tab's poll threads as Qt children. shutdown sets the shared cancel flag, asks each
 * direct NetPollThread child to stop, then waits without limit for each direct QThread child; the
 * destructor calls it.
 */
#include "acquisition/acq_threads.h"

#include "acquisition/net_poll_thread.h"

namespace qwt {

AcqThreads::AcqThreads(std::shared_ptr<AcqShared> shared, QObject* parent)
    : QObject(parent), shared_(std::move(shared)) {}

AcqThreads::~AcqThreads() { shutdown(); }

void AcqThreads::drop(NetPollThread* t, unsigned long ms) {
    if (!t) return;
    t->stop();
    // A QThread must not be destroyed while still running, so a thread that outlasts the wait is
    // deleted later from its finished signal.
    if (t->wait(ms)) {
        delete t;
        return;
    }
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    // The thread may have ended between the wait and the connection.
    if (t->isFinished()) t->deleteLater();
}

void AcqThreads::shutdown() {
    if (shared_) shared_->cancel->store(true);
    for (QThread* t : findChildren<QThread*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (auto* p = qobject_cast<NetPollThread*>(t)) p->stop();
    }
    for (QThread* t : findChildren<QThread*>(QString(), Qt::FindDirectChildrenOnly)) t->wait();
}

}  // namespace qwt
