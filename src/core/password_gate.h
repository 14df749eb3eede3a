// Throttles guessing of the write password: after MAX_FAILURES wrong entries
// in a row, every further try is refused for LOCKOUT_MS. Widget-free; the
// clock can be replaced for tests.
#pragma once
#include <QtGlobal>

#include <functional>

namespace qwt {

class PasswordGate {
public:
    static constexpr int MAX_FAILURES = 5;
    static constexpr qint64 LOCKOUT_MS = 30000;

    using Clock = std::function<qint64()>;  // monotonic milliseconds
    explicit PasswordGate(Clock clock = Clock());

    // Milliseconds until tries are accepted again; 0 when not locked.
    qint64 locked_for_ms() const;
    bool locked() const { return locked_for_ms() > 0; }

    // Outcome of one checked entry. A failure that completes the series
    // starts the lock-out; a success clears the series.
    void record(bool accepted);
    int failures() const { return failures_; }

    // The gate of the program's write password, shared by every console.
    static PasswordGate& instance();

private:
    qint64 now() const;
    Clock clock_;
    int failures_ = 0;
    qint64 locked_until_ = 0;
};

}  // namespace qwt
