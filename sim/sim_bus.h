// A simulated RS-485 bus with any number of instruments behind an adapter.
// The bus turns one request frame into what comes back on the line; the
// ports (in-process or a pseudo-terminal) pace those bytes at the baud rate.
#pragma once
#include "modbus/bytes.h"
#include "sim/sim_fault.h"
#include "sim/sim_probe.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qwt::sim {

// One burst of bytes on the line: it starts `delay_s` after the previous
// burst ended (the first one: after the request has fully arrived) and its
// bytes follow each other at the character time.
struct Burst {
    double delay_s = 0.0;
    Bytes bytes;
};

struct LineReply {
    std::vector<Burst> bursts;
    // When set, the port dies after this many reply bytes have arrived.
    std::optional<std::size_t> vanish_after;
    Bytes all() const;  // the bursts' bytes back to back
};

class SimBus {
public:
    explicit SimBus(int baud = 9600);

    // Adds a probe at `address` (1..254) speaking at the bus's baud rate;
    // replaces one that sits there already.
    std::shared_ptr<SimProbe> add_probe(ProbeKind kind, int address);
    void add_probes(ProbeKind kind, const std::vector<int>& addresses);
    void remove_probe(int address);
    std::shared_ptr<SimProbe> probe(int address) const;
    std::vector<std::shared_ptr<SimProbe>> probes() const;  // in address order

    int baud() const;
    // Sets the bus rate and moves every probe to it.
    void set_baud(int baud);

    // Time from the end of a request to the first reply byte.
    void set_turnaround(double seconds);
    double turnaround() const;
    // Extra time before the reply to a write (05, 06, 16): the devices
    // commit the value to non-volatile memory before they answer. The
    // default keeps the reply within the transmittance tester's 25 ms
    // response time-out at every rate, as the device itself does, and from
    // 9600 baud up still lets the reply arrive after the master's echo wait.
    void set_write_turnaround(double seconds);
    double write_turnaround() const;
    // Pause between the answers of a group read, in character times.
    void set_group_gap_chars(double chars);

    // Faults of the whole line (adapter echo, and reply faults that hit
    // every probe's answers).
    void add_fault(const Fault& f);
    void clear_faults();

    // An unplugged adapter: ports cannot be opened.
    void set_present(bool present);
    bool present() const;

    // The adapter's echo of a request being written: how many of its bytes
    // come back (0 = no echo), and whether the adapter holds the received
    // bytes for a while after the first `split` of them.
    struct EchoPlan {
        std::size_t length = 0;
        std::size_t split = 0;
        double pause_s = 0.0;
    };
    EchoPlan echo_plan(std::size_t request_size);
    std::size_t echo_length(std::size_t request_size) { return echo_plan(request_size).length; }

    // What the line carries after one complete request frame, heard at
    // `port_baud` with 8N1 framing when `framing_ok`.
    LineReply answer(const Bytes& request, int port_baud, bool framing_ok = true);

    // Seconds per character (10 bit times) at a rate.
    static double char_time(int baud);

    std::uint64_t requests() const;
    // Requests that change something (functions 05, 06, 15 and 16), heard
    // with a good CRC.
    std::uint64_t write_requests() const;

private:
    mutable std::mutex m_;
    int baud_;
    double turnaround_s_ = 0.001;
    double write_turnaround_s_ = 0.03;
    double gap_chars_ = 4.0;
    bool present_ = true;
    std::vector<std::shared_ptr<SimProbe>> probes_;
    FaultSet faults_;
    std::uint64_t requests_ = 0;
    std::uint64_t write_requests_ = 0;
};

}  // namespace qwt::sim
