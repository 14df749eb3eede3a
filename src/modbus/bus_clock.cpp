#include "modbus/bus_clock.h"

#include <thread>

#if defined(__linux__)
#include <cerrno>
#include <ctime>
#include <sys/prctl.h>
#include <type_traits>
#endif

namespace qwt {

void sleep_until(BusClock::time_point deadline) {
#if defined(__linux__)
    // libstdc++'s steady_clock is CLOCK_MONOTONIC. An absolute sleep wakes
    // once, at the deadline, instead of re-arming relative sleeps.
    static_assert(std::is_same<BusClock::duration, std::chrono::nanoseconds>::value,
                  "steady_clock counts nanoseconds");
    const auto ns = deadline.time_since_epoch().count();
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    if (ns < 0) return;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
#else
    std::this_thread::sleep_until(deadline);
#endif
}

FineTimerSlack::FineTimerSlack() {
#if defined(__linux__)
    const int got = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (got > 1 && prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0) saved_ = got;
#endif
}

FineTimerSlack::~FineTimerSlack() {
#if defined(__linux__)
    if (saved_ > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_), 0, 0, 0);
#endif
}

}  // namespace qwt
