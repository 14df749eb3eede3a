// What the master reads off the line besides the reply search: the bytes
// already waiting after a request (with the adapter's echo at their front)
// and the line listened to while no answer is expected.
#pragma once
#include "modbus/bus_clock.h"
#include "modbus/bytes.h"
#include "modbus/serial_port.h"

#include <functional>
#include <optional>

namespace qwt {

// Seconds of one character (10 bit times) at the port's rate.
double byte_time(const SerialPort& port);

// A little more than the quiet that ends a frame: after a byte of a late
// frame, the line is listened to at least this long more.
double frame_gap(const SerialPort& port);

// Replies of 05 and 06 are byte for byte the request.
bool reply_repeats_request(const Bytes& request);

// What had already arrived when the master looked after sending.
struct PreRead {
    Bytes rest;              // the start of the reply, echo removed
    bool echoed = false;     // an adapter echo of the request was removed
    bool ambiguous = false;  // a lone copy of a 05/06 request was removed
                             // while the adapter's echo is unknown
};

// Reads what waits on the port and removes an echo of `request` at its
// front; `echoes` is what is known of the adapter.
PreRead pre_read(SerialPort& port, const Bytes& request, std::optional<bool> echoes);

// Reads and keeps what arrives until `until`, and after every arrival for
// `quiet` seconds more, never beyond `cap`. `nap` sleeps; time counts as the
// longer of the clock and the naps taken, so that a replaced sleep steps it
// as well.
Bytes listen_line(SerialPort& port, BusClock::time_point until, double quiet,
                  BusClock::time_point cap, const std::function<void(double)>& nap);

}  // namespace qwt
