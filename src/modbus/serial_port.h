// The serial port as the transaction engine sees it: 8N1 at a baud rate, a
// read time-out that can change while open, blocking writes, reads that return
// whatever arrives within the time-out, and the two queue counters.
#pragma once
#include "modbus/bytes.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qwt {

// Failures of the port itself (missing, in use, vanished). These are not
// Modbus errors and pass through the engine unchanged.
class SerialError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An open port that failed: the device is gone (unplugged, hung up) or the
// driver reports an I/O error. Nothing more will come through it; the
// owner closes it rather than waiting for replies.
class PortError : public SerialError {
public:
    using SerialError::SerialError;
};

// A port that exists but that this user may not open: on Linux the device
// belongs to a group (usually dialout) the user is not in. The operator can
// fix this, so it is told apart from the other failures.
class PortAccessDenied : public SerialError {
public:
    PortAccessDenied(const std::string& port, const std::string& what)
        : SerialError(what), port_(port) {}
    const std::string& port() const { return port_; }

private:
    std::string port_;
};

// Whether opening a device failed for lack of permission, from the system's
// error number: EACCES or EPERM on POSIX systems. Never on Windows, where a
// port that is denied is one that another program holds open.
bool is_permission_error(int err);

// Throws the failure of opening `port` with the system's error number `err`:
// PortAccessDenied for a permission error, else SerialError; `what` is the
// message either way.
[[noreturn]] void throw_open_error(const std::string& port, int err, const std::string& what);

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens `name` with the given framing; `timeout_s` is the read time-out.
    // Throws SerialError when the port cannot be opened.
    virtual void open(const std::string& name, int baudrate, int databits, char parity,
                      int stopbits, double timeout_s) = 0;
    virtual void close() = 0;
    virtual bool is_open() const = 0;

    virtual int baudrate() const = 0;
    virtual double timeout() const = 0;
    virtual void set_timeout(double timeout_s) = 0;

    // Blocks until every byte has been handed to the driver.
    virtual void write(const Bytes& data) = 0;
    virtual void flush() = 0;
    // Returns up to n bytes: what arrives before the read time-out ends.
    virtual Bytes read(std::size_t n) = 0;

    virtual std::size_t in_waiting() = 0;
    virtual std::size_t out_waiting() = 0;
    virtual void reset_input_buffer() = 0;
    virtual void reset_output_buffer() = 0;
};

// Makes an unopened port for a device name. The client asks it at every connect.
using PortFactory = std::function<std::unique_ptr<SerialPort>(const std::string& name)>;

// Ports that the system does not list (the in-process demo bus, test buses)
// are registered by name; the default factory hands them out before it falls
// back to a real device.
void register_virtual_port(const std::string& name, PortFactory factory);
void unregister_virtual_port(const std::string& name);
std::vector<std::string> virtual_port_names();

// The default factory: a registered virtual port, else a device of the system
// (libserialport, or plain termios for a pseudo-terminal; Win32 on Windows).
std::unique_ptr<SerialPort> make_port(const std::string& name);

// Device names of the serial ports the system reports, in the library's order.
std::vector<std::string> list_serial_ports();

}  // namespace qwt
