// Line faults that a simulated bus or probe can be told to produce.
#pragma once
#include "modbus/bytes.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace qwt::sim {

enum class FaultKind {
    Echo,         // the adapter echoes the request (bus only); param: bytes echoed, 0 = all;
                  // split/pause_ms: the adapter passes the echo on in two pieces
    Garbage,      // bytes before the reply; param: how many (content: `bytes` or zeros)
    SwapCrc,      // CRC sent high byte first
    BadCrc,       // CRC corrupted
    Truncate,     // reply cut short; param: bytes dropped from its end (0 = half)
    Exception,    // exception reply instead of the answer; param: code
    Silent,       // no reply
    WrongSlave,   // reply carries another address; param: added to the address
    Late,         // reply delayed; param: milliseconds
    Vanish,       // the port dies; param: reply bytes that still arrive first
};

enum class FaultWhen { Always, Once, EveryNth };

struct Fault {
    FaultKind kind = FaultKind::Silent;
    int param = 0;
    Bytes bytes;
    FaultWhen when = FaultWhen::Always;
    int every = 1;
    // Echo only: after `split` bytes the adapter holds what it receives for
    // `pause_ms` (the rest of the echo and whatever follows it, in order).
    int split = 0;
    int pause_ms = 0;

    static Fault make(FaultKind k, int param = 0, Bytes b = Bytes()) {
        Fault f;
        f.kind = k;
        f.param = param;
        f.bytes = std::move(b);
        return f;
    }
    static Fault echo() { return make(FaultKind::Echo, 0); }
    static Fault partial_echo(int keep) { return make(FaultKind::Echo, keep); }
    static Fault echo_in_two(int first, int pause_ms) {
        Fault f = make(FaultKind::Echo, 0);
        f.split = first;
        f.pause_ms = pause_ms;
        return f;
    }
    // One byte of line noise before the reply, as many adapters produce at
    // the turnaround of the line.
    static Fault glitch(std::uint8_t b = 0xFF) { return garbage(Bytes{b}); }
    static Fault garbage(int n = 3) { return make(FaultKind::Garbage, n); }
    static Fault garbage(Bytes b) { return make(FaultKind::Garbage, static_cast<int>(b.size()), std::move(b)); }
    static Fault swap_crc() { return make(FaultKind::SwapCrc); }
    static Fault bad_crc() { return make(FaultKind::BadCrc); }
    static Fault truncate(int drop = 3) { return make(FaultKind::Truncate, drop); }
    static Fault exception(int code = 4) { return make(FaultKind::Exception, code); }
    static Fault silent() { return make(FaultKind::Silent); }
    static Fault wrong_slave(int offset = 1) { return make(FaultKind::WrongSlave, offset); }
    static Fault late(int ms) { return make(FaultKind::Late, ms); }
    static Fault vanish(int after = 0) { return make(FaultKind::Vanish, after); }

    // Only on the first frame that it applies to.
    Fault once() const {
        Fault f = *this;
        f.when = FaultWhen::Once;
        return f;
    }
    // On the n-th, 2n-th, ... frame.
    Fault every_nth(int n) const {
        Fault f = *this;
        f.when = FaultWhen::EveryNth;
        f.every = n < 1 ? 1 : n;
        return f;
    }
};

// Rules with their frame counters. Echo rules count written requests, the
// others count the frames they could apply to.
class FaultSet {
public:
    void add(const Fault& f) { rules_.push_back({f}); }
    void clear() { rules_.clear(); }
    bool empty() const { return rules_.empty(); }

    // Counts one frame and returns the faults that fire on it.
    std::vector<Fault> fire(bool echo);

private:
    struct Rule {
        Fault fault;
        std::uint64_t seen = 0;
        bool spent = false;
    };
    std::vector<Rule> rules_;
};

// Applies the frame-changing faults to a complete reply (with its CRC).
// Returns false when the reply is not sent at all.
bool apply_reply_faults(const std::vector<Fault>& faults, Bytes& reply, Bytes& prefix,
                        double& delay_s, int& vanish_after);

}  // namespace qwt::sim
