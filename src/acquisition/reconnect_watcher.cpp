/*
 * Watches for a lost adapter once armed. Each one-second timer tick runs poll, which lists the
 * ports and, when the lost identity shows up again, stops the timer, sets trying_ and emits
 * port_returned. attempt_done then either ends the watch or, if the watcher is still armed,
 * restarts the timer.
 */
#include "acquisition/reconnect_watcher.h"

#include <QTimer>

namespace qwt {

ReconnectWatcher::ReconnectWatcher(Lister lister, QObject* parent)
    : QObject(parent), lister_(lister ? std::move(lister) : Lister(&list_port_identities)) {
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &ReconnectWatcher::poll);
}

void ReconnectWatcher::arm(const PortIdentity& lost) {
    lost_ = lost;
    armed_ = true;
    trying_ = false;
    timer_->start();
}

void ReconnectWatcher::cancel() {
    armed_ = false;
    trying_ = false;
    timer_->stop();
}

void ReconnectWatcher::attempt_done(bool ok) {
    trying_ = false;
    if (ok)
        cancel();
    else if (armed_)
        timer_->start();
}

void ReconnectWatcher::poll() {
    if (!armed_ || trying_) return;
    std::vector<PortIdentity> listed;
    try {
        listed = lister_();
    } catch (...) {
        return;  // a failing enumeration is no port; look again later
    }
    const std::optional<std::string> name = find_returned_port(lost_, listed);
    if (!name) return;
    trying_ = true;
    // No tick may report the port again while the owner's connection try is still running.
    timer_->stop();
    Q_EMIT port_returned(QString::fromStdString(*name));
}

void ReconnectWatcher::set_interval_ms(int ms) { timer_->setInterval(ms); }
int ReconnectWatcher::interval_ms() const { return timer_->interval(); }

}  // namespace qwt
