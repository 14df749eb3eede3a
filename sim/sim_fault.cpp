/*
 * Decides which configured faults fire on a frame, then rewrites a finished reply so that it
 * carries them. FaultSet::fire counts each rule on every frame the rule could apply to and marks
 * one-shot rules as spent. The list it returns goes to apply_reply_faults. That function edits the
 * reply bytes in a fixed order and reports extra leading bytes, added delay and a vanish count
 * through its out-parameters.
 */
#include "sim/sim_fault.h"

#include "sim/sim_frame.h"

#include <algorithm>

namespace qwt::sim {

// A rule whose kind does not match the echo flag, or that is spent, is skipped without being
// counted. An EveryNth rule with every = 3 therefore fires on its own 3rd, 6th and later eligible
// frames.
std::vector<Fault> FaultSet::fire(bool echo) {
    std::vector<Fault> out;
    for (auto& r : rules_) {
        if ((r.fault.kind == FaultKind::Echo) != echo || r.spent) continue;
        ++r.seen;
        bool hit = true;
        if (r.fault.when == FaultWhen::Once) r.spent = true;
        if (r.fault.when == FaultWhen::EveryNth) hit = r.seen % r.fault.every == 0;
        if (hit) out.push_back(r.fault);
    }
    return out;
}

namespace {
// Finds the first fault of kind k. When several faults share a kind, only that first one's param
// is used below.
bool has(const std::vector<Fault>& fs, FaultKind k, const Fault** which = nullptr) {
    for (const auto& f : fs)
        if (f.kind == k) {
            if (which) *which = &f;
            return true;
        }
    return false;
}
}  // namespace

bool apply_reply_faults(const std::vector<Fault>& faults, Bytes& reply, Bytes& prefix,
                        double& delay_s, int& vanish_after) {
    const Fault* f = nullptr;
    // Silent overrides everything else: nothing is sent and no other fault is applied.
    if (has(faults, FaultKind::Silent)) return false;
    // A reply too short to hold address, function and CRC passes unchanged, which keeps the index
    // arithmetic below in range.
    if (reply.size() < 4) return true;
    // The whole reply is replaced by a 5-byte exception frame with a fresh CRC, and the later
    // faults act on that frame.
    if (has(faults, FaultKind::Exception, &f)) {
        Bytes e{reply[0], static_cast<std::uint8_t>(reply[1] | 0x80),
                static_cast<std::uint8_t>(f->param)};
        append_crc(e);
        reply = e;
    }
    // Drops the old CRC, adds param to the address byte (wrapping mod 256) and recomputes the CRC,
    // so only the address is wrong.
    if (has(faults, FaultKind::WrongSlave, &f)) {
        reply.resize(reply.size() - 2);
        reply[0] = static_cast<std::uint8_t>(reply[0] + f->param);
        append_crc(reply);
    }
    // Swapping and corrupting the CRC run after every CRC rebuild above, so neither is undone.
    if (has(faults, FaultKind::SwapCrc)) std::swap(reply[reply.size() - 2], reply[reply.size() - 1]);
    if (has(faults, FaultKind::BadCrc)) {
        reply[reply.size() - 2] ^= 0x5A;
        reply[reply.size() - 1] ^= 0xA5;
    }
    if (has(faults, FaultKind::Truncate, &f)) {
        // With param 0 half the reply is dropped. The cap keeps at least one byte: a 7-byte reply
        // with param 10 keeps 1 byte.
        std::size_t drop = f->param > 0 ? static_cast<std::size_t>(f->param) : reply.size() / 2;
        drop = std::min(drop, reply.size() - 1);
        reply.resize(reply.size() - drop);
    }
    // Garbage goes into the separate prefix and leaves the frame intact. With no bytes given,
    // max(1, param) zero bytes are used.
    if (has(faults, FaultKind::Garbage, &f)) {
        Bytes g = f->bytes;
        if (g.empty()) g.assign(static_cast<std::size_t>(std::max(1, f->param)), 0x00);
        prefix.insert(prefix.end(), g.begin(), g.end());
    }
    // Every Late fault adds its delay, so two faults of 100 ms give 0.2 s.
    for (const auto& x : faults)
        if (x.kind == FaultKind::Late) delay_s += x.param / 1000.0;
    if (has(faults, FaultKind::Vanish, &f)) vanish_after = std::max(0, f->param);
    return true;
}

}  // namespace qwt::sim
