// SerialPort on the Win32 communications API, and the list of the COM ports
// the system knows with the USB adapter behind each.
#pragma once
#include "modbus/port_identity.h"
#include "modbus/serial_port.h"

#include <atomic>
#include <mutex>

namespace qwt {

class WinSerialPort : public SerialPort {
public:
    WinSerialPort() = default;
    ~WinSerialPort() override;
    WinSerialPort(const WinSerialPort&) = delete;
    WinSerialPort& operator=(const WinSerialPort&) = delete;

    // `name` is COMn (or a full \\.\ device path).
    void open(const std::string& name, int baudrate, int databits, char parity, int stopbits,
              double timeout_s) override;
    void close() override;
    bool is_open() const override;

    int baudrate() const override;
    double timeout() const override;
    // Safe while another thread reads: the next read picks it up.
    void set_timeout(double timeout_s) override;

    void write(const Bytes& data) override;
    void flush() override;
    Bytes read(std::size_t n) override;

    std::size_t in_waiting() override;
    std::size_t out_waiting() override;
    void reset_input_buffer() override;
    void reset_output_buffer() override;

private:
    void* handle() const;
    void set_read_timeouts(unsigned long interval, unsigned long constant);
    void queue_sizes(std::size_t* in, std::size_t* out);

    void* handle_ = nullptr;  // HANDLE; opened for overlapped I/O
    std::string name_;
    std::atomic<bool> open_{false};
    std::atomic<int> baud_{0};
    std::atomic<double> timeout_{0.3};
    std::mutex timeouts_mutex_;
    long long applied_read_ms_ = -2;  // the read time-out last given to the driver
};

// Vendor, product and serial number out of a device instance id such as
// USB\VID_0403&PID_6001\A6008ISP or FTDIBUS\VID_0403+PID_6001+A6008ISPA\0000.
// Windows makes up an id with '&' in it when the device has no serial
// number; the serial stays empty then. False when the id names no USB device.
bool parse_usb_instance_id(const std::wstring& id, PortIdentity* out);

// COMn names with their USB vendor, product and serial number where the
// device has them, in the order COM1, COM2, ..., COM10.
std::vector<PortIdentity> list_win_ports();

}  // namespace qwt
