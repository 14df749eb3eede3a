// The least time a cycle can take on the wire: the silences and waits the
// transaction engine mandates plus the bytes' own time. Both the link and the
// acquisition benchmarks measure against it.
#pragma once
#include "sim/sim_bus.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace qwt::bench {

constexpr std::size_t kRequestLen = 8;  // function 04, 2 registers
constexpr std::size_t kReplyLen = 9;    // 2 registers
constexpr double kGapChars = 4.0;       // the simulator's pause between group answers

inline double steady_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One read transaction of any size: the silence, the request, then the
// longer of the engine's wait and the reply's arrival.
inline double transaction_floor(std::size_t request_len, std::size_t reply_len, int baud,
                                double silence_s, double turnaround) {
    const double t = sim::SimBus::char_time(baud);
    const double wait = std::max(0.015, t * (request_len + 5) + t * 13 + 0.005);
    return silence_s + request_len * t + std::max(wait, turnaround + reply_len * t);
}

// One transaction per probe; the reply arrives during the computed wait, so
// only the longer of the two counts.
inline double poll_floor(int probes, int baud, double silence_s, double turnaround) {
    const double t = sim::SimBus::char_time(baud);
    const double wait = std::max(0.015, t * (kRequestLen + 5) + t * 13 + 0.005);
    const double reply = turnaround + kReplyLen * t;
    return probes * (silence_s + kRequestLen * t + std::max(wait, reply));
}

// One request, then every answer back to back after the echo wait.
inline double group_floor(int probes, int baud, double turnaround) {
    const double t = sim::SimBus::char_time(baud);
    const double echo_wait = std::max(0.015, t * (kRequestLen + 5));
    const double answers = turnaround + probes * kReplyLen * t + (probes - 1) * kGapChars * t;
    return 0.015 + kRequestLen * t + std::max(echo_wait, answers);
}

}  // namespace qwt::bench
