/*
 * Simulates one measuring instrument as a Modbus RTU slave. It holds holding registers, input
 * registers and coils built per kind, a scripted measured value and a set of injected faults.
 * handle takes the mutex for the whole request, checks framing and refused functions, then
 * dispatches by function code to the *_locked helpers, which assume m_ is already held. A read of
 * the measured input registers draws a fresh value from the script, corrects it for the kind and
 * updates peak and last value. A write is checked, then stored unless its address is stuck, then
 * followed by kind-specific side effects.
 */
#include "sim/sim_probe.h"

#include "sim/sim_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qwt::sim {

namespace {

// Indexed by baud code minus one, so codes 1..5 map to these rates in order.
constexpr int kBauds[] = {4800, 9600, 19200, 57600, 115200};
constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalAddress = 2;
constexpr std::uint8_t kIllegalValue = 3;

// Reads a big-endian 16-bit word at offset i, the byte order Modbus uses for register numbers and
// values.
std::uint16_t be16(const Bytes& b, std::size_t i) {
    return static_cast<std::uint16_t>((b[i] << 8) | b[i + 1]);
}

void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// memcpy reinterprets the IEEE double bit for bit. Doubles are spread over four registers, most
// significant word first.
std::uint64_t double_bits(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

double bits_double(std::uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Tests whether the half-open ranges [start, start+count) and [first, first+n) share any number;
// overlaps(3, 2, 4, 2) is true.
bool overlaps(int start, int count, int first, int n) {
    return start < first + n && first < start + count;
}

}  // namespace

std::string kind_name(ProbeKind k) {
    switch (k) {
    case ProbeKind::Transmittance: return "transmittance";
    case ProbeKind::Irradiance: return "irradiance";
    case ProbeKind::Luminance: return "luminance";
    }
    return {};
}

std::optional<ProbeKind> parse_kind(const std::string& name) {
    for (auto k : {ProbeKind::Transmittance, ProbeKind::Irradiance, ProbeKind::Luminance})
        if (kind_name(k) == name) return k;
    return std::nullopt;
}

// An unknown code gives 0, which check_write_locked rejects as an illegal value.
int baud_for_code(int code) { return code >= 1 && code <= 5 ? kBauds[code - 1] : 0; }

int code_for_baud(int baud) {
    for (int i = 0; i < 5; ++i)
        if (kBauds[i] == baud) return i + 1;
    return 0;
}

SimProbe::SimProbe(ProbeKind kind, int address, int baud) : kind_(kind), baud_(baud) {
    build_map(address, baud);
    // Each kind starts with a constant value, so reads work before set_value is called.
    script_ = ValueScript::constant(kind == ProbeKind::Transmittance ? 88.5
                                    : kind == ProbeKind::Irradiance  ? 1000.0
                                                                     : 250.0);
}

// Sets both the current value and the default to v. Words with keep set survive a factory reset.
void SimProbe::def_u16(int addr, std::uint16_t v, bool keep) { holding_[addr] = {v, v, keep}; }

// The high word goes to addr, the low word to addr+1.
void SimProbe::def_u32(int addr, std::uint32_t v, bool keep) {
    def_u16(addr, static_cast<std::uint16_t>(v >> 16), keep);
    def_u16(addr + 1, static_cast<std::uint16_t>(v & 0xFFFF), keep);
}

void SimProbe::def_double(int addr, double v) {
    const auto bits = double_bits(v);
    // Word i holds bits 63-16i down to 48-16i, so word 0 carries the sign and exponent.
    for (int i = 0; i < 4; ++i) def_u16(addr + i, static_cast<std::uint16_t>(bits >> (48 - 16 * i)));
}

void SimProbe::def_coil(int addr, bool v) { coils_[addr] = {v, v}; }

void SimProbe::build_map(int address, int baud) {
    // A rate outside the table gives code 0, so the baud register may start at 0.
    const auto code = static_cast<std::uint16_t>(code_for_baud(baud));
    if (kind_ == ProbeKind::Transmittance) {
        // address(), handle and check_write_locked find the slave address and baud code through
        // these two register numbers, which differ per kind.
        addr_reg_ = 21;
        baud_reg_ = 22;
        def_u16(2, 1);
        def_u32(6, 100500);
        def_u16(9, 150);
        def_u16(10, 2);
        def_u16(11, 30);
        def_u32(16, 7000000);
        def_u16(20, 10);
        def_u16(21, static_cast<std::uint16_t>(address), true);
        def_u16(22, code, true);
        def_u32(24, 0);
        def_u32(26, 100000);
        def_u16(28, 3);
        // Registers 35/36 and 39/40 start equal, and after_write_locked keeps them mirrored.
        def_u32(35, 26080000u + static_cast<std::uint32_t>(address), true);
        def_u32(37, 10203, true);
        def_u32(39, 26080000u + static_cast<std::uint32_t>(address), true);
        def_u16(41, 10);
        def_u16(42, 10);
        def_u16(44, 272, true);
        // Input registers 29/30 hold -1234 as a two's complement 32-bit value, high word first.
        const auto adc = static_cast<std::uint32_t>(-1234);
        input_[29] = static_cast<std::uint16_t>(adc >> 16);
        input_[30] = static_cast<std::uint16_t>(adc & 0xFFFF);
        input_[33] = 0;
        // The coils defined here form the whole coil map, so any other coil address is illegal;
        // coils 0 and 23 default to on.
        for (int c : {1, 3, 5, 8, 14, 18, 19}) def_coil(c, false);
        def_coil(0, true);
        def_coil(23, true);
    } else {
        addr_reg_ = 79;
        baud_reg_ = 95;
        def_u32(76, 20240000u + static_cast<std::uint32_t>(address), true);
        def_u16(79, static_cast<std::uint16_t>(address), true);
        // Correction factor at 87..90 and zero offset at 224..227, both doubles. measure_locked
        // computes v * factor - zero from them.
        def_double(87, 1.0);
        def_u16(93, 1);
        def_u16(95, code, true);
        def_double(224, 0.0);
        def_coil(96, false);
        def_coil(125, false);
    }
}

int SimProbe::measure_register() const { return kind_ == ProbeKind::Transmittance ? 4 : 80; }

int SimProbe::address() const {
    std::lock_guard<std::mutex> g(m_);
    return holding_.at(addr_reg_).value;
}

int SimProbe::baud() const {
    std::lock_guard<std::mutex> g(m_);
    return baud_;
}

void SimProbe::set_baud(int baud) {
    std::lock_guard<std::mutex> g(m_);
    baud_ = baud;
    // baud_ changes even for a rate without a code; in that case the register keeps its old value.
    if (code_for_baud(baud)) holding_[baud_reg_].value = static_cast<std::uint16_t>(code_for_baud(baud));
}

void SimProbe::set_value(ValueScript script) {
    std::lock_guard<std::mutex> g(m_);
    script_ = std::move(script);
}

void SimProbe::add_fault(const Fault& f) {
    std::lock_guard<std::mutex> g(m_);
    faults_.add(f);
}

void SimProbe::clear_faults() {
    std::lock_guard<std::mutex> g(m_);
    faults_.clear();
}

void SimProbe::set_stuck(int addr) {
    std::lock_guard<std::mutex> g(m_);
    // One set serves registers and coils, since put_locked and coil_written_locked check the same
    // addresses.
    stuck_.insert(addr);
}

void SimProbe::refuse_function(int fn, int code) {
    std::lock_guard<std::mutex> g(m_);
    // Code 0 removes the refusal instead of storing a zero exception.
    if (code)
        refused_[fn] = code;
    else
        refused_.erase(fn);
}

void SimProbe::put_locked(int addr, std::uint16_t v) {
    // A stuck write is dropped while the caller still acknowledges it. operator[] would insert a
    // word for an address not yet mapped.
    if (!stuck_.count(addr)) holding_[addr].value = v;
}

std::vector<Fault> SimProbe::fire_faults() {
    std::lock_guard<std::mutex> g(m_);
    // Counts one reply frame for every non-echo rule.
    return faults_.fire(false);
}

std::optional<std::uint16_t> SimProbe::holding(int addr) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = holding_.find(addr);
    if (it == holding_.end()) return std::nullopt;
    return it->second.value;
}

void SimProbe::set_holding(int addr, std::uint16_t value) {
    std::lock_guard<std::mutex> g(m_);
    auto it = holding_.find(addr);
    // Only existing entries change, and stuck addresses are not checked here.
    if (it != holding_.end()) it->second.value = value;
}

std::optional<std::uint16_t> SimProbe::input(int addr) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = input_.find(addr);
    if (it == input_.end()) return std::nullopt;
    return it->second;
}

void SimProbe::set_input(int addr, std::uint16_t value) {
    std::lock_guard<std::mutex> g(m_);
    auto it = input_.find(addr);
    if (it != input_.end()) it->second = value;
}

std::optional<bool> SimProbe::coil(int addr) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = coils_.find(addr);
    if (it == coils_.end()) return std::nullopt;
    return it->second.first;
}

std::optional<double> SimProbe::peak() const {
    std::lock_guard<std::mutex> g(m_);
    return peak_;
}

std::optional<double> SimProbe::last_value() const {
    std::lock_guard<std::mutex> g(m_);
    return last_;
}

std::uint64_t SimProbe::measurements() const {
    std::lock_guard<std::mutex> g(m_);
    return script_.count();
}

std::uint64_t SimProbe::requests() const {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
}

double SimProbe::measure_locked() {
    // Each call advances the script by one step.
    double v = script_.next();
    if (kind_ == ProbeKind::Transmittance) {
        // The >100 % clamp coil.
        if (coils_[8].first && v > 100.0) v = 100.0;
    } else {
        // Rebuilds both doubles from their four registers, high word first. With the defaults 1.0
        // and 0.0, the value passes unchanged.
        std::uint64_t corr = 0, zero = 0;
        for (int i = 0; i < 4; ++i) {
            corr = (corr << 16) | holding_[87 + i].value;
            zero = (zero << 16) | holding_[224 + i].value;
        }
        v = v * bits_double(corr) - bits_double(zero);
    }
    last_ = v;
    // peak_ keeps the largest value since construction or since the last clear through coil 96.
    if (!peak_ || v > *peak_) peak_ = v;
    return v;
}

Bytes SimProbe::read_bits_locked(const Bytes& req, std::uint8_t& exc) {
    const int start = be16(req, 2), count = be16(req, 4);
    // At most 2000 bits per read. Every requested coil must be mapped, or the whole read fails
    // with illegal address.
    if (count < 1 || count > 2000) {
        exc = kIllegalValue;
        return {};
    }
    for (int a = start; a < start + count; ++a)
        if (!coils_.count(a)) {
            exc = kIllegalAddress;
            return {};
        }
    // Bits pack least significant bit first from coil start, so 10 coils need 2 bytes.
    Bytes data(static_cast<std::size_t>((count + 7) / 8), 0);
    for (int i = 0; i < count; ++i)
        if (coils_[start + i].first) data[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    return data;
}

Bytes SimProbe::read_regs_locked(const Bytes& req, bool input, std::uint8_t& exc) {
    const int start = be16(req, 2), count = be16(req, 4);
    if (count < 1 || count > 125) {
        exc = kIllegalValue;
        return {};
    }
    // Registers computed from a measurement, as (first register, registers).
    std::map<int, std::uint16_t> computed;
    if (input) {
        if (kind_ == ProbeKind::Transmittance) {
            // One measurement is taken per request, and only when the read touches the value
            // registers. The value is scaled by 1000, rounded and clamped to 32 bits: 88.5 gives
            // 88500, split into 0x0001 and 0x59B4.
            if (overlaps(start, count, 4, 2)) {
                const double raw = std::round(measure_locked() * 1000.0);
                const auto r = static_cast<std::uint32_t>(std::clamp(raw, 0.0, 4294967295.0));
                computed[4] = static_cast<std::uint16_t>(r >> 16);
                computed[5] = static_cast<std::uint16_t>(r & 0xFFFF);
            }
        } else if (overlaps(start, count, 80, 4) || overlaps(start, count, 121, 4)) {
            const double v = measure_locked();
            const auto vb = double_bits(v), pb = double_bits(*peak_);
            for (int i = 0; i < 4; ++i) {
                computed[80 + i] = static_cast<std::uint16_t>(vb >> (48 - 16 * i));
                computed[121 + i] = static_cast<std::uint16_t>(pb >> (48 - 16 * i));
            }
        }
    }
    Bytes data;
    for (int a = start; a < start + count; ++a) {
        if (input) {
            auto c = computed.find(a);
            auto f = input_.find(a);
            // Measured addresses return the computed word. Other input registers come from the
            // fixed map, and any unmapped address fails the whole read.
            const bool measured = kind_ == ProbeKind::Transmittance
                                      ? (a == 4 || a == 5)
                                      : ((a >= 80 && a < 84) || (a >= 121 && a < 125));
            if (measured && c != computed.end()) {
                put16(data, c->second);
            } else if (f != input_.end()) {
                put16(data, f->second);
            } else {
                exc = kIllegalAddress;
                return {};
            }
        } else {
            auto h = holding_.find(a);
            if (h == holding_.end()) {
                exc = kIllegalAddress;
                return {};
            }
            put16(data, h->second.value);
        }
    }
    return data;
}

std::uint8_t SimProbe::check_write_locked(int start, const std::vector<std::uint16_t>& values) const {
    const int count = static_cast<int>(values.size());
    // Returns 0 when the write may go ahead, otherwise the exception code; nothing is stored here.
    for (int a = start; a < start + count; ++a)
        if (!holding_.count(a)) return kIllegalAddress;
    // For a two-register write at 9, only register 9 is checked, against the low word, before the
    // loop stops. The limit on register 10 is therefore not applied.
    const bool wide9 = kind_ == ProbeKind::Transmittance && start == 9 && count == 2;
    for (int i = 0; i < count; ++i) {
        const int a = start + i;
        const int v = wide9 ? values[1] : values[i];
        // Slave addresses must be 1..254 and baud codes 1..5.
        if (a == addr_reg_ && (v < 1 || v > 254)) return kIllegalValue;
        if (a == baud_reg_ && baud_for_code(v) == 0) return kIllegalValue;
        // Register 10 of a transmittance probe accepts only 0..3.
        if (kind_ == ProbeKind::Transmittance && a == 10 && !wide9 && v > 3) return kIllegalValue;
        if (wide9) break;
    }
    return 0;
}

void SimProbe::store_locked(int start, const std::vector<std::uint16_t>& values, bool multi) {
    // The auto-correction range is one register that also takes a two-word
    // write (high word first); the register after it is not touched.
    if (multi && kind_ == ProbeKind::Transmittance && start == 9 && values.size() == 2) {
        // A nonzero high word saturates to 0xFFFF, so 70000 (0x0001, 0x1170) stores 0xFFFF. Side
        // effects are skipped because only register 9 is written.
        put_locked(9, values[0] ? 0xFFFF : values[1]);
        return;
    }
    // Stuck registers keep their value while the loop continues, and the side effects then run
    // over the whole written span.
    for (std::size_t i = 0; i < values.size(); ++i) put_locked(start + static_cast<int>(i), values[i]);
    after_write_locked(start, static_cast<int>(values.size()));
}

void SimProbe::after_write_locked(int start, int count) {
    if (kind_ == ProbeKind::Transmittance) {
        // The serial number is written through 39/40 and read at 35/36.
        if (overlaps(start, count, 39, 2)) {
            // When one write spans both pairs, 39/40 win and are copied into 35/36.
            put_locked(35, holding_[39].value);
            put_locked(36, holding_[40].value);
        } else if (overlaps(start, count, 35, 2)) {
            put_locked(39, holding_[35].value);
            put_locked(40, holding_[36].value);
        }
    } else if (overlaps(start, count, 87, 4)) {
        std::uint64_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = (bits << 16) | holding_[87 + i].value;
        const double c = bits_double(bits);
        // A factor that is zero, negative, NaN or infinite is replaced by 1.0, so the factor stays
        // positive and finite after a write.
        if (!(c > 0.0) || !std::isfinite(c)) {
            const auto one = double_bits(1.0);
            for (int i = 0; i < 4; ++i)
                holding_[87 + i].value = static_cast<std::uint16_t>(one >> (48 - 16 * i));
        }
    }
    // baud_ follows the stored register value, so a stuck baud register keeps the old rate.
    if (overlaps(start, count, baud_reg_, 1)) baud_ = baud_for_code(holding_[baud_reg_].value);
}

void SimProbe::factory_reset_locked() {
    // Words with keep set, such as address and baud, keep their value; every coil returns to its
    // default.
    for (auto& [a, w] : holding_)
        if (!w.keep) w.value = w.def;
    for (auto& [a, c] : coils_) c.first = c.second;
}

void SimProbe::coil_written_locked(int addr, bool on) {
    // A stuck coil ignores the write completely, reset included.
    if (stuck_.count(addr)) return;
    const bool reset = (kind_ == ProbeKind::Transmittance && addr == 3) ||
                       (kind_ != ProbeKind::Transmittance && addr == 125);
    // The reset runs before the coil itself is stored, so the reset coil then reads as on.
    if (reset && on) factory_reset_locked();
    if (kind_ != ProbeKind::Transmittance && addr == 96 && on) {
        peak_.reset();
        on = false;  // a trigger, not a state
    }
    coils_[addr].first = on;
}

Bytes SimProbe::handle(const Bytes& req) {
    std::lock_guard<std::mutex> g(m_);
    // Requests under four bytes get no reply and are not counted.
    if (req.size() < 4) return {};
    ++requests_;
    const std::uint8_t fn = req[1];
    // 0xFF is the group address. Only reads are answered, and the reply carries the probe's own
    // address.
    const bool group = req[0] == 0xFF;
    const auto own = static_cast<std::uint8_t>(holding_.at(addr_reg_).value);
    if (group && fn != 0x01 && fn != 0x03 && fn != 0x04) return {};  // writes are not carried out

    Bytes reply{own, fn};
    std::uint8_t exc = 0;
    const bool fixed8 = fn == 0x01 || fn == 0x03 || fn == 0x04 || fn == 0x05 || fn == 0x06;
    // A fixed-size function with the wrong length is dropped without a reply.
    if (fixed8 && req.size() != 8) return {};
    // Refusals are checked before any state change, so a refused write leaves the registers
    // untouched.
    if (auto r = refused_.find(fn); r != refused_.end()) {
        reply = {own, static_cast<std::uint8_t>(fn | 0x80), static_cast<std::uint8_t>(r->second)};
        append_crc(reply);
        return reply;
    }
    switch (fn) {
    case 0x01: {
        Bytes d = read_bits_locked(req, exc);
        if (!exc) {
            reply.push_back(static_cast<std::uint8_t>(d.size()));
            reply.insert(reply.end(), d.begin(), d.end());
        }
        break;
    }
    case 0x03:
    case 0x04: {
        Bytes d = read_regs_locked(req, fn == 0x04, exc);
        if (!exc) {
            reply.push_back(static_cast<std::uint8_t>(d.size()));
            reply.insert(reply.end(), d.begin(), d.end());
        }
        break;
    }
    case 0x05: {
        const int a = be16(req, 2);
        if (!coils_.count(a)) {
            exc = kIllegalAddress;
        } else {
            coil_written_locked(a, be16(req, 4) != 0);
            // The echo repeats the requested address and value, even when the coil was stuck or
            // turned off as a trigger.
            reply.insert(reply.end(), req.begin() + 2, req.begin() + 6);
        }
        break;
    }
    case 0x06: {
        const int a = be16(req, 2);
        const std::vector<std::uint16_t> v{be16(req, 4)};
        exc = check_write_locked(a, v);
        if (!exc) {
            store_locked(a, v, false);
            reply.insert(reply.end(), req.begin() + 2, req.begin() + 6);
        }
        break;
    }
    case 0x10: {
        if (req.size() < 9) return {};
        const int a = be16(req, 2), n = be16(req, 4), bc = req[6];
        // A frame whose length disagrees with its byte count is dropped silently. A consistent
        // frame with a bad count gets illegal value.
        if (req.size() != static_cast<std::size_t>(9 + bc)) return {};
        if (n < 1 || n > 123 || bc != 2 * n) {
            exc = kIllegalValue;
            break;
        }
        std::vector<std::uint16_t> v;
        for (int i = 0; i < n; ++i) v.push_back(be16(req, 7 + 2 * static_cast<std::size_t>(i)));
        exc = check_write_locked(a, v);
        if (!exc) {
            store_locked(a, v, true);
            reply.insert(reply.end(), req.begin() + 2, req.begin() + 6);
        }
        break;
    }
    // Any other function, including 0x0F, is answered with illegal function.
    default:
        exc = kIllegalFunction;
    }
    // An exception replaces any partial reply with address, function with its high bit set, and
    // the code.
    if (exc) reply = {own, static_cast<std::uint8_t>(fn | 0x80), exc};
    append_crc(reply);
    return reply;
}

}  // namespace qwt::sim
