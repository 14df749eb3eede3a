#include "modbus/bus_clock.h"

#include <thread>

#if defined(__linux__)
#include <cerrno>
#include <ctime>
#include <sys/prctl.h>
#include <type_traits>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace qwt {

#if defined(_WIN32)
namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// A waitable timer for one sleep. The high-resolution kind
// (Windows 10 1803 and later) expires within a fraction of a millisecond;
// older systems give a plain one, which follows the 1 ms period the program
// asks for at start-up.
class SleepTimer {
public:
    SleepTimer() {
        handle_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                         TIMER_ALL_ACCESS);
        if (!handle_) handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    ~SleepTimer() {
        if (handle_) CloseHandle(handle_);
    }
    SleepTimer(const SleepTimer&) = delete;
    SleepTimer& operator=(const SleepTimer&) = delete;

    // Waits about `ns` nanoseconds; false when no timer could be made.
    bool wait(long long ns) {
        if (!handle_) return false;
        LARGE_INTEGER due;
        due.QuadPart = -((ns + 99) / 100);  // negative: relative, in 100 ns units
        if (!SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE)) return false;
        return WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace
#endif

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
#elif defined(_WIN32)
    // Windows timers take relative times: re-arm from the current time until
    // the deadline has passed, so the wait never ends early. One timer per
    // sleep, not per thread: MinGW runs a thread_local's destructor after it
    // has freed the variable, and making a timer costs microseconds.
    if (deadline <= BusClock::now()) return;
    SleepTimer timer;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - BusClock::now());
        if (left.count() <= 0) return;
        if (!timer.wait(left.count())) {
            std::this_thread::sleep_until(deadline);
            return;
        }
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
