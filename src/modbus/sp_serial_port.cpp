/*
 * Implements SerialPort on libserialport. Failures while finding, opening or configuring a port
 * throw SerialError, or PortAccessDenied on a permission error. A failing I/O call on an open port
 * throws PortError, so the owner can tell a bad setting from a vanished device. Reads turn the
 * time-out in seconds into the library's milliseconds. When fewer bytes than asked arrive, a read
 * polls the descriptor for a hang-up that the library would report as plain silence.
 */
#include "modbus/sp_serial_port.h"

#include <libserialport.h>

#include <algorithm>
#include <cmath>
#ifndef _WIN32
#include <poll.h>
#endif

namespace qwt {

namespace {

// Turns a library return code into text; only SP_ERR_FAIL has a system message, which is copied
// and then freed here.
std::string library_message(sp_return r) {
    switch (r) {
    case SP_ERR_ARG: return "Invalid argument";
    case SP_ERR_MEM: return "Out of memory";
    case SP_ERR_SUPP: return "Operation not supported";
    case SP_ERR_FAIL: {
        char* m = sp_last_error_message();
        std::string s = m ? m : "Unknown failure";
        if (m) sp_free_error_message(m);
        return s;
    }
    default: return "Unknown error";
    }
}

[[noreturn]] void fail(const std::string& what, const std::string& name, sp_return r) {
    throw SerialError(what + " " + name + ": " + library_message(r));
}

void checked(sp_return r, const char* what, const std::string& name) {
    if (r != SP_OK) fail(what, name, r);
}

// Failures of an open port: the device is gone or the driver gave up.
[[noreturn]] void lost(const std::string& what, const std::string& name, sp_return r) {
    throw PortError(what + " " + name + ": " + library_message(r));
}

// Byte-count calls return the count on success or a negative sp_return code, so any negative value
// is a failure.
int counted(int r, const char* what, const std::string& name) {
    if (r < 0) lost(what, name, static_cast<sp_return>(r));
    return r;
}

void io_checked(sp_return r, const char* what, const std::string& name) {
    if (r != SP_OK) lost(what, name, r);
}

}  // namespace

// Exceptions are swallowed because one escaping a destructor would terminate the program.
SpSerialPort::~SpSerialPort() {
    try {
        close();
    } catch (...) {
    }
}

void SpSerialPort::open(const std::string& name, int baudrate, int databits, char parity,
                        int stopbits, double timeout_s) {
    // Reopening closes any previous port first, so one object holds at most one sp_port.
    close();
    name_ = name;
    sp_port* p = nullptr;
    checked(sp_get_port_by_name(name.c_str(), &p), "could not find port", name);
    const sp_return r = sp_open(p, SP_MODE_READ_WRITE);
    if (r != SP_OK) {
        // The system's error number, before anything else can change it.
        const int err = r == SP_ERR_FAIL ? sp_last_error_code() : 0;
        const std::string msg = library_message(r);
        // Freed by hand because port_ is not yet set, so close() would not release it.
        sp_free_port(p);
        throw_open_error(name, err, "could not open port " + name + ": " + msg);
    }
    try {
        sp_parity par = SP_PARITY_NONE;
        // Any parity letter other than E or O, in either case, means none.
        if (parity == 'E' || parity == 'e') par = SP_PARITY_EVEN;
        else if (parity == 'O' || parity == 'o') par = SP_PARITY_ODD;
        checked(sp_set_baudrate(p, baudrate), "could not set baud rate of", name);
        checked(sp_set_bits(p, databits), "could not set data bits of", name);
        checked(sp_set_parity(p, par), "could not set parity of", name);
        checked(sp_set_stopbits(p, stopbits), "could not set stop bits of", name);
        checked(sp_set_flowcontrol(p, SP_FLOWCONTROL_NONE), "could not set flow control of",
                name);
    } catch (...) {
        // A port that opened but rejected a setting is closed and freed here, for the same reason,
        // before the error is rethrown.
        sp_close(p);
        sp_free_port(p);
        throw;
    }
    // Set only after every setting succeeded, so a failed open leaves the object closed.
    port_ = p;
    baud_ = baudrate;
    timeout_ = timeout_s;
    open_ = true;
}

void SpSerialPort::close() {
    if (!port_) return;
    // open_ is cleared before the port is released, so another thread reading is_open() sees it
    // closed first.
    open_ = false;
    sp_close(port_);
    sp_free_port(port_);
    port_ = nullptr;
}

bool SpSerialPort::is_open() const { return open_; }
int SpSerialPort::baudrate() const { return baud_; }
double SpSerialPort::timeout() const { return timeout_; }
void SpSerialPort::set_timeout(double timeout_s) { timeout_ = timeout_s; }

void SpSerialPort::write(const Bytes& data) {
    if (!port_) throw SerialError("Attempting to use a port that is not open");
    if (data.empty()) return;
    // Timeout 0 waits until everything has been handed to the driver.
    counted(static_cast<int>(sp_blocking_write(port_, data.data(), data.size(), 0)), "write failed on", name_);
}

void SpSerialPort::flush() {
    if (!port_) throw SerialError("Attempting to use a port that is not open");
    io_checked(sp_drain(port_), "drain failed on", name_);
}

Bytes SpSerialPort::read(std::size_t n) {
    if (!port_) throw SerialError("Attempting to use a port that is not open");
    Bytes buf(n);
    if (n == 0) return buf;
    // Read once so a concurrent set_timeout cannot change the value between the test and the
    // conversion.
    const double t = timeout_;
    int got;
    // A time-out of zero or less returns only bytes already received, without waiting.
    if (t <= 0) {
        got = counted(static_cast<int>(sp_nonblocking_read(port_, buf.data(), n)), "read failed on", name_);
    } else {
        // A zero time-out would mean "wait forever" to the library.
        const unsigned ms = static_cast<unsigned>(std::max(1.0, std::ceil(t * 1000.0 - 1e-9)));
        got = counted(static_cast<int>(sp_blocking_read(port_, buf.data(), n, ms)), "read failed on", name_);
    }
    buf.resize(static_cast<std::size_t>(got));
    // A short read means either a time-out or an unplugged device; check_hangup throws in the
    // second case, otherwise the partial bytes are returned.
    if (buf.size() < n) check_hangup();
    return buf;
}

// An unplugged USB adapter leaves a hung-up terminal that reads as end of
// file at once and for ever; the library reports that as no bytes and no
// error, which would look like a silent slave. The hang-up is asked of the
// descriptor itself, so no stale errno ends up in the message.
void SpSerialPort::check_hangup() {
#ifndef _WIN32
    int fd = -1;
    // Without a usable descriptor the hang-up cannot be checked, so the short read stands as it
    // is.
    if (sp_get_port_handle(port_, &fd) != SP_OK || fd < 0) return;
    pollfd p{fd, POLLIN, 0};
    // A zero poll time-out only reports the current state; POLLNVAL also catches a descriptor that
    // is no longer valid.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLNVAL)))
        throw PortError("device hung up: " + name_);
#endif
}

std::size_t SpSerialPort::in_waiting() {
    if (!port_) throw SerialError("Attempting to use a port that is not open");
    return static_cast<std::size_t>(counted(static_cast<int>(sp_input_waiting(port_)), "input query failed on", name_));
}

std::size_t SpSerialPort::out_waiting() {
    if (!port_) throw SerialError("Attempting to use a port that is not open");
    return static_cast<std::size_t>(
        counted(static_cast<int>(sp_output_waiting(port_)), "output query failed on", name_));
}

void SpSerialPort::reset_input_buffer() {
    if (!port_) throw SerialError("Attempting to use a port that is not open");
    io_checked(sp_flush(port_, SP_BUF_INPUT), "flush failed on", name_);
}

void SpSerialPort::reset_output_buffer() {
    if (!port_) throw SerialError("Attempting to use a port that is not open");
    io_checked(sp_flush(port_, SP_BUF_OUTPUT), "flush failed on", name_);
}

}  // namespace qwt
