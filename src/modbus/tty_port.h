// A serial port over a POSIX terminal device with plain termios calls. It
// opens what the serial-port library refuses, such as pseudo-terminals
// (which have no modem lines), so that the link can be driven over a real
// kernel tty against qwt-bus-sim.
#pragma once
#include "modbus/serial_port.h"

#include <atomic>
#include <string>

namespace qwt {

class TtyPort : public SerialPort {
public:
    TtyPort() = default;
    ~TtyPort() override;

    void open(const std::string& name, int baudrate, int databits, char parity, int stopbits,
              double timeout_s) override;
    void close() override;
    bool is_open() const override { return fd_ >= 0; }

    int baudrate() const override { return baud_; }
    double timeout() const override { return timeout_.load(); }
    void set_timeout(double timeout_s) override { timeout_.store(timeout_s); }

    void write(const Bytes& data) override;
    void flush() override;
    Bytes read(std::size_t n) override;

    std::size_t in_waiting() override;
    std::size_t out_waiting() override;
    void reset_input_buffer() override;
    void reset_output_buffer() override;

private:
    [[noreturn]] void fail(const std::string& what) const;  // opening
    [[noreturn]] void lost(const std::string& what) const;  // the open port failed
    int fd_ = -1;
    int baud_ = 0;
    std::string name_;
    std::atomic<double> timeout_{0.3};
};

}  // namespace qwt
