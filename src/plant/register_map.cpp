/*
 * Fills the Modbus register block from a snapshot, splitting each 32-bit value into two 16-bit
 * registers, high word first. Doubles are narrowed to single-precision floats, whose bit pattern
 * is stored like an unsigned integer, and absent readings become NaN.
 */
#include "plant/register_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qwt::plant_regs {

void put_u32(std::uint16_t* r, std::uint32_t v) {
    // For example, 0x12345678 gives r[0] = 0x1234 and r[1] = 0x5678.
    r[0] = std::uint16_t(v >> 16);
    r[1] = std::uint16_t(v & 0xFFFF);
}

std::uint32_t get_u32(const std::uint16_t* r) { return (std::uint32_t(r[0]) << 16) | r[1]; }

void put_float(std::uint16_t* r, double v) {
    const float f = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put_u32(r, bits);
}

float get_float(const std::uint16_t* r) {
    const std::uint32_t bits = get_u32(r);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

Block encode(std::uint64_t seq, const LiveSnapshot& s) {
    Block b{};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only the low 32 bits of the sequence fit: sequence 2^32 + 5 reads back as 5.
    put_u32(&b[SEQ], std::uint32_t(seq));
    // Timestamps of zero or below are written as 0; others are rounded down to whole seconds.
    put_u32(&b[TIME], s.timestamp > 0 ? std::uint32_t(std::floor(s.timestamp)) : 0);
    put_float(&b[MAX], s.max.value_or(nan));
    put_float(&b[MIN], s.min.value_or(nan));
    put_float(&b[AVG], s.avg.value_or(nan));
    put_float(&b[UNIFORMITY], s.uniformity.value_or(nan));
    b[ALARM_COUNT] = std::uint16_t(std::max(0, s.alarm_count));
    // Probes beyond MAX_PROBES are left out, and PROBE_COUNT then reports 100.
    const int n = std::min<int>(s.probes.size(), MAX_PROBES);
    b[PROBE_COUNT] = std::uint16_t(n);
    for (int k = 0; k < n; ++k) {
        const SnapshotProbe& p = s.probes[k];
        put_float(&b[VALUE + 2 * k], p.value.value_or(nan));
        // With a value present, an alert code of 1 maps to BELOW, 2 to ABOVE, and any other code
        // to NORMAL.
        b[STATUS + k] = !p.value ? NO_VALUE : p.alert == 1 ? BELOW : p.alert == 2 ? ABOVE : NORMAL;
        b[ADDR + k] = std::uint16_t(p.addr);
    }
    // Unused value slots read NaN rather than 0, while their status and address stay 0.
    for (int k = n; k < MAX_PROBES; ++k) put_float(&b[VALUE + 2 * k], nan);
    return b;
}

}  // namespace qwt::plant_regs
