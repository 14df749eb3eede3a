#include "modbus/line_reads.h"

#include <algorithm>
#include <chrono>

namespace qwt {

namespace {

// Polling step while the line is listened to.
const double kListenStep = 0.002;

bool starts_with(const Bytes& data, const Bytes& prefix) {
    return !prefix.empty() && data.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

double byte_time(const SerialPort& port) { return 10.0 / std::max(1, port.baudrate()); }

double frame_gap(const SerialPort& port) { return std::max(0.02, 4 * byte_time(port)); }

bool reply_repeats_request(const Bytes& request) {
    return request.size() > 1 && (request[1] == 0x05 || request[1] == 0x06);
}

// By the end of the master's wait an echo has always arrived, so a copy of
// the request at the front is the echo, except for 05/06: their reply is a
// copy as well. An adapter known not to echo leaves that copy as the reply;
// two copies are echo and reply; a lone copy with the echo unknown could be
// either, and the caller must not take it for a reply nor resend the write.
PreRead pre_read(SerialPort& port, const Bytes& request, std::optional<bool> echoes) {
    PreRead r;
    const std::size_t w = port.in_waiting();
    r.rest = w > 0 ? port.read(w) : Bytes();
    // A slow adapter (or a loaded machine) may not have passed the whole
    // echo on yet. Where an echo is due, or a 05/06 copy has begun, the rest
    // of the copy is waited for: half an echo taken as a frame start would
    // cost a retry, and the second half of a 05/06 echo completes what looks
    // exactly like the slave's reply.
    const bool echo_due = echoes == std::optional<bool>(true);
    const bool copy_begun = !r.rest.empty() && reply_repeats_request(request) && !echoes;
    if ((echo_due || copy_begun) && r.rest.size() < request.size() &&
        std::equal(r.rest.begin(), r.rest.end(), request.begin())) {
        const Bytes more = port.read(request.size() - r.rest.size());
        r.rest.insert(r.rest.end(), more.begin(), more.end());
    }
    if (!starts_with(r.rest, request)) return r;
    if (reply_repeats_request(request)) {
        if (echoes == std::optional<bool>(false)) return r;
        if (!echoes) {
            const Bytes after(r.rest.begin() + static_cast<std::ptrdiff_t>(request.size()),
                              r.rest.end());
            r.ambiguous = !starts_with(after, request);
        }
    }
    r.echoed = !r.ambiguous;
    r.rest.erase(r.rest.begin(), r.rest.begin() + static_cast<std::ptrdiff_t>(request.size()));
    return r;
}

Bytes listen_line(SerialPort& port, BusClock::time_point until, double quiet,
                  BusClock::time_point cap, const std::function<void(double)>& nap) {
    Bytes got;
    const auto start = bus_now();
    double napped = 0.0;
    for (;;) {
        const auto now = std::max(bus_now(), bus_after(start, napped));
        if (const std::size_t w = port.in_waiting(); w > 0) {
            const Bytes more = port.read(w);
            got.insert(got.end(), more.begin(), more.end());
            if (!more.empty()) until = std::max(until, std::min(cap, bus_after(now, quiet)));
        }
        if (now >= until) break;
        const double step = std::min(kListenStep, std::chrono::duration<double>(until - now).count());
        nap(step);
        napped += step;
    }
    return got;
}

}  // namespace qwt
