// Waits of the transaction engine. A transaction's pauses are slept to
// absolute deadlines on the monotonic clock, so that the lateness of one
// wake-up does not add to the next one.
#pragma once
#include <chrono>

namespace qwt {

using BusClock = std::chrono::steady_clock;

inline BusClock::time_point bus_now() { return BusClock::now(); }

inline BusClock::time_point bus_after(BusClock::time_point from, double seconds) {
    return from + std::chrono::duration_cast<BusClock::duration>(
                      std::chrono::duration<double>(seconds));
}

// Sleeps until `deadline` (returns at once when it has passed); never early.
void sleep_until(BusClock::time_point deadline);

// For the life of the object the calling thread's timers expire as close to
// their deadlines as the system allows (Linux: timer slack of 1 ns instead
// of the default 50 us; the previous slack comes back afterwards). Windows
// gets its 1 ms timer resolution once for the process at start-up.
class FineTimerSlack {
public:
    FineTimerSlack();
    ~FineTimerSlack();
    FineTimerSlack(const FineTimerSlack&) = delete;
    FineTimerSlack& operator=(const FineTimerSlack&) = delete;

private:
    long saved_ = -1;
};

}  // namespace qwt
