// SerialPort on libserialport.
#pragma once
#include "modbus/serial_port.h"

#include <atomic>

// The forward declaration keeps libserialport's header out of the files that include this one.
struct sp_port;

namespace qwt {

class SpSerialPort : public SerialPort {
public:
    SpSerialPort() = default;
    ~SpSerialPort() override;
    // Copies are deleted because two objects holding one sp_port would each close and free it.
    SpSerialPort(const SpSerialPort&) = delete;
    SpSerialPort& operator=(const SpSerialPort&) = delete;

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
    void check_hangup();

    // Set only by a successful open and cleared by close; while it is null every I/O call throws
    // SerialError.
    sp_port* port_ = nullptr;
    std::string name_;
    // These three are atomic so state, rate and time-out can be read from another thread; port_
    // and name_ are plain members.
    std::atomic<bool> open_{false};
    std::atomic<int> baud_{0};
    // Stays 0.3 s until open replaces it.
    std::atomic<double> timeout_{0.3};
};

}  // namespace qwt
