#include "command/runner.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

#include <exception>

namespace qwt {

struct Runner::Shared {
    QMutex m;
    QWaitCondition cv;
    bool cancelled = false;
};

namespace {

thread_local Runner* t_current = nullptr;

struct LiveCount {
    QMutex m;
    QWaitCondition cv;
    int n = 0;
};

LiveCount& live_count() {
    static LiveCount c;
    return c;
}

const int kMetaTypeId = qRegisterMetaType<std::any>("std::any");

}  // namespace

Runner::Runner(Func func, QObject* parent)
    : QThread(parent), shared_(std::make_shared<Shared>()), func_(std::move(func)) {
    (void)kMetaTypeId;
    // Counted from construction so that a wait cannot miss a runner that is
    // about to start; the count drops when its thread ends (or at once when
    // it never ran).
    LiveCount& c = live_count();
    QMutexLocker l(&c.m);
    ++c.n;
}

Runner::~Runner() {
    // Never destroyed while running (owners wait for `finished`); a runner
    // that was never started still has to leave the count.
    if (!isRunning() && !isFinished()) {
        LiveCount& c = live_count();
        QMutexLocker l(&c.m);
        --c.n;
        c.cv.wakeAll();
    }
}

void Runner::cancel() {
    QMutexLocker l(&shared_->m);
    shared_->cancelled = true;
    shared_->cv.wakeAll();
}

bool Runner::cancelled() const {
    QMutexLocker l(&shared_->m);
    return shared_->cancelled;
}

bool Runner::pause(int ms) {
    Runner* r = t_current;
    if (!r) {
        QThread::msleep(static_cast<unsigned long>(ms));
        return true;
    }
    Shared& s = *r->shared_;
    QMutexLocker l(&s.m);
    QDeadlineTimer deadline(ms);
    while (!s.cancelled && !deadline.hasExpired()) s.cv.wait(&s.m, deadline);
    return !s.cancelled;
}

bool Runner::current_cancelled() { return t_current && t_current->cancelled(); }

int Runner::live() {
    LiveCount& c = live_count();
    QMutexLocker l(&c.m);
    return c.n;
}

bool Runner::wait_all(int ms) {
    LiveCount& c = live_count();
    QMutexLocker l(&c.m);
    QDeadlineTimer deadline(ms);
    while (c.n > 0 && !deadline.hasExpired()) c.cv.wait(&c.m, deadline);
    return c.n == 0;
}

void Runner::run() {
    t_current = this;
    try {
        std::any result = func_();
        Q_EMIT ok(result);
    } catch (const std::exception& e) {
        Q_EMIT err(QString::fromUtf8(e.what()));
    } catch (...) {
        Q_EMIT err(QStringLiteral("未知错误"));
    }
    t_current = nullptr;
    LiveCount& c = live_count();
    QMutexLocker l(&c.m);
    --c.n;
    c.cv.wakeAll();
}

}  // namespace qwt
