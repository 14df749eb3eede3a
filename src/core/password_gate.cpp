/*
 * Counts wrong write-password entries in a row. At MAX_FAILURES it sets a deadline LOCKOUT_MS
 * ahead on a monotonic clock, and locked_for_ms measures the time left against that deadline.
 * record clears, advances or restarts the series, and a deadline of 0 means no lock-out.
 */
#include "core/password_gate.h"

#include <QElapsedTimer>

namespace qwt {

PasswordGate::PasswordGate(Clock clock) : clock_(std::move(clock)) {}

qint64 PasswordGate::now() const {
    if (clock_) return clock_();
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

qint64 PasswordGate::locked_for_ms() const {
    if (locked_until_ == 0) return 0;
    const qint64 left = locked_until_ - now();
    return left > 0 ? left : 0;
}

void PasswordGate::record(bool accepted) {
    if (accepted) {
        failures_ = 0;
        locked_until_ = 0;
        return;
    }
    if (locked_until_ != 0 && locked_for_ms() == 0) {
        // The previous lock-out is over: a new series begins.
        locked_until_ = 0;
        failures_ = 0;
    }
    if (++failures_ >= MAX_FAILURES) {
        locked_until_ = now() + LOCKOUT_MS;
        // Keeps a deadline that lands exactly on 0 from reading as unlocked.
        if (locked_until_ == 0) locked_until_ = 1;
        failures_ = 0;
    }
}

PasswordGate& PasswordGate::instance() {
    static PasswordGate gate;
    return gate;
}

}  // namespace qwt
