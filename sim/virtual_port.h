// An in-process serial port wired to a simulated bus. Bytes take their time
// on the wire: a written byte is on the line for 10 bit times, the slaves
// hear a request once its last byte is through, and reply bytes become
// readable one character time after another, so sleeps and read time-outs
// of the master behave as on a real line.
#pragma once
#include "modbus/serial_port.h"
#include "sim/sim_bus.h"
#include "sim/sim_frame.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qwt::sim {

class VirtualPort : public SerialPort {
public:
    // FollowBaud::Yes: opening sets the bus to the master's rate, so that a
    // demo bus answers whatever rate the operator picks.
    enum class FollowBaud { No, Yes };
    explicit VirtualPort(std::shared_ptr<SimBus> bus, FollowBaud follow = FollowBaud::No);
    ~VirtualPort() override;

    void open(const std::string& name, int baudrate, int databits, char parity, int stopbits,
              double timeout_s) override;
    void close() override;
    bool is_open() const override;

    int baudrate() const override;
    double timeout() const override;
    void set_timeout(double timeout_s) override;

    void write(const Bytes& data) override;
    // Waits until the written bytes are through.
    void flush() override;
    Bytes read(std::size_t n) override;

    std::size_t in_waiting() override;
    std::size_t out_waiting() override;
    void reset_input_buffer() override;
    void reset_output_buffer() override;

private:
    FollowBaud follow_;
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;
    struct TxByte {
        Time end;
        std::uint8_t b;
        bool echo;
    };
    struct RxByte {
        Time at;
        std::uint8_t b;
    };

    void check_locked(Time now) const;
    void advance_locked(Time now);
    void deliver_locked(const Bytes& frame, Time end);
    void add_rx_locked(Time at, std::uint8_t b);
    std::size_t ready_locked(Time now) const;
    Clock::duration char_dur() const;
    Clock::duration silence_dur() const;  // end of a frame by line silence

    std::shared_ptr<SimBus> bus_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    std::string name_;
    int baud_ = 9600;
    bool framing_ok_ = true;
    double timeout_ = 0.3;
    std::deque<TxByte> tx_;
    std::deque<RxByte> rx_;
    Time line_free_{};
    Time last_heard_{};
    FrameAssembler assembler_;
    std::optional<Time> vanish_at_;
    // An adapter that holds what it receives in this window passes it on at
    // its end, in order.
    Time hold_from_{}, hold_until_{};
};

// Makes `name` a port that the default port factory hands out: every port
// opened under that name is a new VirtualPort on `bus`.
void register_sim_bus(const std::string& name, std::shared_ptr<SimBus> bus);

}  // namespace qwt::sim
