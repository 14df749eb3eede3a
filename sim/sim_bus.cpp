/*
 * Keeps the simulated probes, the line's timing settings, its faults and its request counters
 * behind one mutex, and turns each request frame into the bursts the line carries back. A port
 * calls echo_plan() for the adapter's echo and then answer() for the replies. answer() counts the
 * request and takes the timing and line faults under the lock, then releases it before going
 * through the probes. It does so because probes() takes the same non-recursive mutex itself.
 * Probes are kept in insertion order and sorted by address only in the copies that probes()
 * returns.
 */
#include "sim/sim_bus.h"

#include "sim/sim_frame.h"

#include <algorithm>

namespace qwt::sim {

// The bursts' bytes are joined without their delays.
Bytes LineReply::all() const {
    Bytes out;
    for (const auto& b : bursts) out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    return out;
}

SimBus::SimBus(int baud) : baud_(baud) {}

// An existing probe at the same address is removed before the new one is appended, so each address
// appears at most once.
std::shared_ptr<SimProbe> SimBus::add_probe(ProbeKind kind, int address) {
    std::lock_guard<std::mutex> g(m_);
    auto p = std::make_shared<SimProbe>(kind, address, baud_);
    probes_.erase(std::remove_if(probes_.begin(), probes_.end(),
                                 [&](const auto& q) { return q->address() == address; }),
                  probes_.end());
    probes_.push_back(p);
    return p;
}

void SimBus::add_probes(ProbeKind kind, const std::vector<int>& addresses) {
    for (int a : addresses) add_probe(kind, a);
}

void SimBus::remove_probe(int address) {
    std::lock_guard<std::mutex> g(m_);
    probes_.erase(std::remove_if(probes_.begin(), probes_.end(),
                                 [&](const auto& q) { return q->address() == address; }),
                  probes_.end());
}

// This is a linear search. The shared_ptr it returns keeps the probe alive even if it is later
// removed from the bus.
std::shared_ptr<SimProbe> SimBus::probe(int address) const {
    std::lock_guard<std::mutex> g(m_);
    for (const auto& p : probes_)
        if (p->address() == address) return p;
    return nullptr;
}

// The list is copied under the lock and sorted outside it, so callers can go through the probes
// without holding the mutex.
std::vector<std::shared_ptr<SimProbe>> SimBus::probes() const {
    std::vector<std::shared_ptr<SimProbe>> out;
    {
        std::lock_guard<std::mutex> g(m_);
        out = probes_;
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a->address() < b->address(); });
    return out;
}

int SimBus::baud() const {
    std::lock_guard<std::mutex> g(m_);
    return baud_;
}

// Probes added later get baud_ through their constructor, so the whole bus stays at one rate.
void SimBus::set_baud(int baud) {
    std::lock_guard<std::mutex> g(m_);
    baud_ = baud;
    for (auto& p : probes_) p->set_baud(baud);
}

void SimBus::set_turnaround(double seconds) {
    std::lock_guard<std::mutex> g(m_);
    turnaround_s_ = seconds;
}

double SimBus::turnaround() const {
    std::lock_guard<std::mutex> g(m_);
    return turnaround_s_;
}

void SimBus::set_write_turnaround(double seconds) {
    std::lock_guard<std::mutex> g(m_);
    write_turnaround_s_ = seconds;
}

double SimBus::write_turnaround() const {
    std::lock_guard<std::mutex> g(m_);
    return write_turnaround_s_;
}

void SimBus::set_group_gap_chars(double chars) {
    std::lock_guard<std::mutex> g(m_);
    gap_chars_ = chars;
}

void SimBus::add_fault(const Fault& f) {
    std::lock_guard<std::mutex> g(m_);
    faults_.add(f);
}

void SimBus::clear_faults() {
    std::lock_guard<std::mutex> g(m_);
    faults_.clear();
}

void SimBus::set_present(bool present) {
    std::lock_guard<std::mutex> g(m_);
    present_ = present;
}

bool SimBus::present() const {
    std::lock_guard<std::mutex> g(m_);
    return present_;
}

std::uint64_t SimBus::requests() const {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
}

std::uint64_t SimBus::write_requests() const {
    std::lock_guard<std::mutex> g(m_);
    return write_requests_;
}

// A character is 10 bit times, for example 10/9600 ≈ 1.04 ms. The max(1, baud) guards against
// division by zero: a rate of 0 gives 10 s.
double SimBus::char_time(int baud) { return 10.0 / std::max(1, baud); }

// Among the faults that fire(true) returns, the longest echo wins, capped at the request size. A
// parameter of 0 means the whole request, so with an 8-byte request and faults of 0 and 3 the
// length is 8. The last fault with a split inside the request sets the split.
SimBus::EchoPlan SimBus::echo_plan(std::size_t request_size) {
    std::lock_guard<std::mutex> g(m_);
    EchoPlan plan;
    for (const auto& f : faults_.fire(true)) {
        const std::size_t k = f.param > 0 ? static_cast<std::size_t>(f.param) : request_size;
        plan.length = std::max(plan.length, std::min(k, request_size));
        if (f.split > 0 && f.pause_ms > 0 && static_cast<std::size_t>(f.split) < request_size) {
            plan.split = static_cast<std::size_t>(f.split);
            plan.pause_s = f.pause_ms / 1000.0;
        }
    }
    return plan;
}

LineReply SimBus::answer(const Bytes& request, int port_baud, bool framing_ok) {
    LineReply out;
    // A frame under 4 bytes gets no answer and is not counted.
    if (request.size() < 4) return out;
    std::vector<std::shared_ptr<SimProbe>> targets;
    std::vector<Fault> line_faults;
    double turnaround, gap;
    {
        std::lock_guard<std::mutex> g(m_);
        ++requests_;
        turnaround = turnaround_s_;
        const std::uint8_t fn = request[1];
        // Functions 05, 06 and 16 wait the extra write turnaround before their reply.
        if (fn == 0x05 || fn == 0x06 || fn == 0x10) turnaround += write_turnaround_s_;
        // The gap uses the port's rate: 4 characters at 9600 baud is about 4.17 ms.
        gap = gap_chars_ * char_time(port_baud);
        // A bad frame still counts in requests_, but it draws no line faults and gets no reply.
        if (!crc_ok(request) || !framing_ok) return out;  // the slaves hear noise
        if (fn == 0x05 || fn == 0x06 || fn == 0x0F || fn == 0x10) ++write_requests_;
        line_faults = faults_.fire(false);
    }
    // Address 0xFF selects every probe in address order. Any other address selects only the first
    // probe that sits at it.
    for (const auto& p : probes()) {
        if (request[0] == 0xFF || p->address() == request[0]) targets.push_back(p);
        if (request[0] != 0xFF && !targets.empty()) break;
    }
    double pending_delay = turnaround;
    for (const auto& p : targets) {
        if (p->baud() != port_baud) continue;  // the probe hears only noise
        Bytes reply = p->handle(request);
        if (reply.empty()) continue;
        auto faults = p->fire_faults();
        faults.insert(faults.end(), line_faults.begin(), line_faults.end());
        Bytes prefix;
        double delay = 0.0;
        int vanish_after = -1;
        // A false result drops this probe's answer entirely, and pending_delay is left unchanged.
        if (!apply_reply_faults(faults, reply, prefix, delay, vanish_after)) continue;
        // The cut is counted from the start of the whole reply. For example, an earlier 9-byte
        // burst, a 3-byte prefix and a vanish_after of 2 give 14. Only the first probe that sets a
        // cut is kept.
        if (vanish_after >= 0 && !out.vanish_after) {
            out.vanish_after = out.all().size() + prefix.size() +
                               std::min(reply.size(), static_cast<std::size_t>(vanish_after));
        }
        prefix.insert(prefix.end(), reply.begin(), reply.end());
        // The first burst waits the turnaround plus its own fault delay. Every later burst waits
        // the group gap instead.
        out.bursts.push_back({pending_delay + delay, std::move(prefix)});
        pending_delay = gap;
    }
    return out;
}

}  // namespace qwt::sim
