// The one Modbus RTU master of the program: a synchronous client over one
// serial port, shared by every thread that talks to the instruments.
#pragma once
#include "modbus/bus_clock.h"
#include "modbus/bytes.h"
#include "modbus/modbus_error.h"
#include "modbus/serial_port.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qwt {

using Registers = std::vector<std::uint16_t>;

class ModbusClient {
public:
    // Trace of one frame exchange: request hex, response hex, error text,
    // send time stamp (seconds since the epoch) or none.
    using FrameDebugCallback = std::function<void(const std::string& request,
                                                  const std::string& response,
                                                  const std::string& err,
                                                  std::optional<double> sent_ts)>;

    // `factory` makes the port at every connect; the default hands out
    // registered virtual ports and real devices (make_port).
    explicit ModbusClient(PortFactory factory = PortFactory());
    ~ModbusClient();
    ModbusClient(const ModbusClient&) = delete;
    ModbusClient& operator=(const ModbusClient&) = delete;

    void connect(const std::string& port, int baudrate, int databits = 8, char parity = 'N',
                 int stopbits = 1, double timeout = 0.3);
    void disconnect();
    bool is_open() const;

    void set_frame_debug_callback(FrameDebugCallback cb);

    // The open port's read time-out, changed without the lock (the poll
    // thread shortens it while it runs). No effect when disconnected.
    void set_port_timeout(double seconds);
    std::optional<double> port_timeout() const;
    int baudrate() const;  // of the open port, 0 when closed

    // Read time-out asked for at the last connect.
    std::atomic<double> timeout{0.5};
    // Bus silence before every transaction.
    std::atomic<double> silence_ms{15.0};

    // Register operations (function codes 01, 03, 04, 05, 06, 16).
    Registers read_holding_registers(int slave, int addr, int count, int retries = 3);
    Registers read_input_registers(int slave, int addr, int count, int retries = 3);
    std::vector<int> read_coils(int slave, int addr, int count = 1);
    // Writes are sent again only after complete silence (`retries` times at
    // most); a write whose repetition would do something twice (a trigger
    // such as a restart) is given 0.
    bool write_single_register(int slave, int addr, long long value, int retries = 3);
    bool write_coil(int slave, int addr, long long value, int retries = 3);
    bool write_multiple_registers(int slave, int addr, const std::vector<long long>& values,
                                  int retries = 3);

    std::uint32_t read_u32(int slave, int addr);
    std::int32_t read_i32(int slave, int addr);
    std::uint32_t read_input_u32(int slave, int addr, int retries = 3);
    std::int32_t read_input_i32(int slave, int addr);
    double read_input_double(int slave, int addr, int retries = 3);
    bool write_u32(int slave, int addr, long long value, int retries = 3);

    // Whether the adapter echoes what the master sends: learnt from the
    // traffic, none until a request has shown it (after every connect). A
    // caller that knows the adapter may say so.
    std::optional<bool> adapter_echo();
    void set_adapter_echo(std::optional<bool> echoes);

    // Replaces the engine's sleeps (silence, reply wait, retry pause), for
    // runs that step time themselves; none restores real sleeping.
    void set_sleep_function(std::function<void(double seconds)> fn);

    // Group read: one request, up to n answers in arrival order.
    std::vector<std::pair<int, Registers>> broadcast_read_input_registers(int slave, int addr,
                                                                          int count, int n,
                                                                          double timeout = 0.5);
    std::vector<std::pair<int, std::uint32_t>> broadcast_read_input_u32(int slave, int addr,
                                                                        int n,
                                                                        double timeout = 0.5);
    std::vector<std::pair<int, double>> broadcast_read_input_double(int slave, int addr, int n,
                                                                    double timeout = 0.5);

    // Engine (public so that tests and the group read can reach it).
    // _read_response takes only a frame that answers `request` (slave,
    // function or its exception, byte count, echoed fields; any slave after
    // a group read); a complete frame that does not is passed over and
    // traced, bytes that cannot begin an answer are skipped, and the search
    // goes on in what was received.
    //
    // RTU frames carry nothing that ties a reply to its request, so a reply
    // that comes after its request was given up could answer a later one.
    // The line is therefore listened to before the first request after a
    // connect (until it has been quiet for the connect's time-out), and
    // after a request that timed out (for the read time-out again) before
    // the next request is sent or the port is closed.
    Bytes _transaction(const Bytes& request, int retries = 3);
    Bytes _read_response(const Bytes& request, const Bytes& pre_bytes = Bytes(),
                         Bytes* pre_list = nullptr, bool reset_leftover = true);
    Bytes _read_n(std::size_t n, Bytes* pre_bytes_list = nullptr);
    std::vector<std::pair<int, Registers>> _broadcast_transaction(const Bytes& request, int count,
                                                                  int n, double timeout);
    void _debug_frame(const Bytes& request, const Bytes& response = Bytes(),
                      const std::string& err = std::string(),
                      std::optional<double> sent_ts = std::nullopt);

private:
    // Listening to the line before the next request (and, after a give-up,
    // before the port is closed).
    struct LineWatch {
        bool pending = false;
        bool at_close = false;
        BusClock::time_point until{}, cap{};
        double quiet = 0.0;  // after each arrival the line must stay quiet this long
    };
    // What came while the master listened for a reply it had given up.
    struct LateReply {
        Bytes heard;
        std::optional<Bytes> frame;  // a complete answer to the request
    };

    void _drop_port();
    void _settle_line();
    Bytes _listen(BusClock::time_point until, double quiet, BusClock::time_point cap);
    void _expect_late_reply(double timeout_s);
    LateReply _await_late_reply(const Bytes& request, double timeout_s);
    bool _echo_arriving(Bytes& head, Bytes* buf, const Bytes& request);
    void _skip_to_next_start(const Bytes& consumed, Bytes* buf, const Bytes& request);
    void _pull_waiting(Bytes* buf);
    void nap(double seconds) const;
    void nap_until(BusClock::time_point deadline) const;
    // Writes and drains a request; returns when its last byte left the line.
    BusClock::time_point _send(SerialPort& port, const Bytes& request) const;
    void _drain_output(SerialPort& port) const;
    Bytes _take_arrived_frame(const Bytes& head, Bytes* buf);

    std::function<void(double)> sleep_fn_;

    PortFactory factory_;
    // Serialises whole transactions; connect/disconnect take it too so that
    // the port is never closed under a running transaction.
    std::mutex lock_;
    // Guards the port pointer itself for the lock-free readers (is_open,
    // port time-out) against connect/disconnect.
    mutable std::mutex port_mutex_;
    std::shared_ptr<SerialPort> serial_;
    // Whether the adapter echoes requests; unknown after connect. Without
    // it, a fast 05/06 reply behind a non-echoing adapter looks exactly like
    // an echo. Guarded by lock_.
    std::optional<bool> adapter_echoes_;
    // State of the attempt in progress (guarded by lock_): the next bytes
    // may be the adapter's echo still arriving; the search met the echo;
    // bytes other than the echo came; the last read gave up waiting.
    bool await_echo_ = false;
    bool echo_seen_ = false;
    bool heard_ = false;
    bool timed_out_ = false;
    LineWatch watch_;  // guarded by lock_
    std::mutex cb_mutex_;
    FrameDebugCallback frame_debug_cb_;
};

}  // namespace qwt
