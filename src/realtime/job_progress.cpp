/*
 * Runs a job on a new QThread while the calling thread spins its own event loop until the job sets
 * a done flag, so the window keeps painting and handling events. A queued slot on the thread's
 * finished signal and a 50 ms timer both post events that end each WaitForMoreEvents wait, letting
 * the loop recheck done and update the progress bar. The progress dialog is created lazily once
 * show_after_ms has passed, and user input is held back until it exists. Cancel only sets
 * ctl.cancel; the loop still waits for the job to return.
 */
#include "realtime/job_progress.h"

#include "core/lang.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

namespace qwt {

void run_with_progress(QWidget* parent, const QString& label, JobControl& ctl,
                       const std::function<void()>& work, int show_after_ms) {
    std::atomic<bool> done{false};
    // The lambda captures work and done by reference. That is valid because this function does not
    // return before th->wait().
    std::unique_ptr<QThread> th(QThread::create([&] {
        work();
        done = true;
    }));
    // The worker's end and a steady tick wake the wait below.
    QObject waker;
    // The empty queued slot exists only to post an event into this thread, so the blocking
    // processEvents wakes when the worker ends.
    QObject::connect(th.get(), &QThread::finished, &waker, [] {}, Qt::QueuedConnection);
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, &waker, [] {});
    tick.start();
    th->start();

    QElapsedTimer since;
    since.start();
    QPointer<QProgressDialog> dlg;
    while (!done) {
        if (!dlg && since.elapsed() >= show_after_ms) {
            dlg = new QProgressDialog(label, qwt::tr(QStringLiteral("取消")), 0, 1000, parent);
            dlg->setWindowModality(Qt::WindowModal);
            dlg->setMinimumDuration(0);
            dlg->setAutoClose(false);
            dlg->setAutoReset(false);
            QObject::connect(dlg, &QProgressDialog::canceled, &waker, [&ctl] { ctl.cancel = true; });
            dlg->show();
        }
        // Progress is read from ctl.permille and capped at 999 of the 1000 range, so the bar stays
        // short of full while the work runs; after Cancel it is no longer updated.
        if (dlg && !dlg->wasCanceled()) dlg->setValue(std::min(ctl.permille.load(), 999));
        QEventLoop::ProcessEventsFlags flags = QEventLoop::WaitForMoreEvents;
        // Without a dialog, mouse and key events stay queued and are delivered once the dialog
        // exists or the loop has ended.
        if (!dlg) flags |= QEventLoop::ExcludeUserInputEvents;
        QCoreApplication::processEvents(flags);
    }
    th->wait();
    // dlg is a QPointer, so if the dialog was already destroyed, for example with its parent, this
    // deletes null and does nothing.
    delete dlg.data();
}

}  // namespace qwt
