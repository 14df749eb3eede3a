/*
 * Builds Modbus RTU request frames with their CRC and checks received bytes against the request
 * they should answer. Requests go through put16 and with_crc; on receipt, find_reply takes
 * candidate starts from next_reply_start, sizes each by frame_length and keeps the first that
 * passes crc_ok and reply_mismatch. verify_crc and exception_error turn failures into ModbusError,
 * while decode_registers, decode_coils and the regs_to_ functions turn an accepted frame's data
 * into values, throwing DecodeError when the content does not fit. No function keeps state between
 * calls.
 */
#include "modbus/frames.h"

#include <cstring>

namespace qwt {

namespace {

// The group-read address: every slave answers a read sent to it.
constexpr std::uint8_t kGroupAddr = 255;

// High byte first, and only the low 16 bits of v reach the frame: 70000 (0x11170) is written as 11
// 70.
void put16(Bytes& out, long long v) {
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// The CRC goes low byte first, the reverse of the data fields: a CRC of 0x1234 appends 34 12.
Bytes with_crc(Bytes frame) {
    const std::uint16_t c = crc16(frame);
    frame.push_back(static_cast<std::uint8_t>(c & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(c >> 8));
    return frame;
}

// Slave, function, 16-bit address, 16-bit value or count, then the CRC: 8 bytes, the layout shared
// by 01, 03, 04, 05 and 06. The slave is masked to 8 bits.
Bytes build_four_field(int slave, int function, int addr, long long value) {
    Bytes f;
    f.push_back(static_cast<std::uint8_t>(slave & 0xFF));
    f.push_back(static_cast<std::uint8_t>(function));
    put16(f, addr);
    put16(f, value);
    return with_crc(std::move(f));
}

std::string hex4(std::uint16_t v) {
    return hex_compact(Bytes{static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

std::string hex2(std::uint8_t v) { return hex_compact(Bytes{v}); }

// Big-endian 16-bit field; the caller must make sure at + 1 lies inside b.
std::uint16_t get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

}  // namespace

// For each byte, XOR it into the low end, then shift right eight times, XORing 0xA001 whenever the
// bit shifted out was 1. No bytes give 0xFFFF.
std::uint16_t crc16(const std::uint8_t* data, std::size_t len) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            if (crc & 1)
                crc = static_cast<std::uint16_t>((crc >> 1) ^ 0xA001);
            else
                crc = static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

std::uint16_t crc16(const Bytes& data) { return crc16(data.data(), data.size()); }

Bytes crc16_bytes(const Bytes& data) {
    const std::uint16_t c = crc16(data);
    return Bytes{static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(c >> 8)};
}

Bytes build_read_coils(int slave, int addr, int count) {
    return build_four_field(slave, 0x01, addr, count);
}
Bytes build_read_holding_registers(int slave, int addr, int count) {
    return build_four_field(slave, 0x03, addr, count);
}
Bytes build_read_input_registers(int slave, int addr, int count) {
    return build_four_field(slave, 0x04, addr, count);
}
Bytes build_write_coil(int slave, int addr, long long value) {
    return build_four_field(slave, 0x05, addr, value);
}
Bytes build_write_single_register(int slave, int addr, long long value) {
    return build_four_field(slave, 0x06, addr, value);
}

// After address and quantity comes a byte count of two per value, kept to its low 8 bits, then
// each value as 16 bits.
Bytes build_write_multiple_registers(int slave, int addr, const std::vector<long long>& values) {
    Bytes f;
    f.push_back(static_cast<std::uint8_t>(slave & 0xFF));
    f.push_back(0x10);
    put16(f, addr);
    put16(f, static_cast<long long>(values.size()));
    f.push_back(static_cast<std::uint8_t>((values.size() * 2) & 0xFF));
    for (long long v : values) put16(f, v);
    return with_crc(std::move(f));
}

// The exception bit is tested before the switch, so 0x83 is Exception although 0x03 is Data.
FrameKind classify_function(std::uint8_t function) {
    if (function & 0x80) return FrameKind::Exception;
    switch (function) {
    case 1: case 2: case 3: case 4: return FrameKind::Data;
    case 5: case 6: case 16: return FrameKind::Fixed;
    default: return FrameKind::NotAStart;
    }
}

// After a group read (slave 255) any slave byte fits.
bool header_fits(const Bytes& request, std::uint8_t slave, std::uint8_t function) {
    if (request.size() < 2) return false;
    if (request[0] != kGroupAddr && slave != request[0]) return false;
    return function == request[1] || function == (request[1] | 0x80);
}

// The quantity is read from bytes 4 and 5: 10 coils need (10 + 7) / 8 = 2 bytes, 10 registers need
// 20.
std::optional<std::size_t> expected_data_bytes(const Bytes& request) {
    if (request.size() < 6) return std::nullopt;
    const std::size_t n = get16(request, 4);
    switch (request[1]) {
    case 0x01: return (n + 7) / 8;
    case 0x03:
    case 0x04: return 2 * n;
    default: return std::nullopt;
    }
}

// Exception frames are 5 bytes (slave, function, code, two CRC bytes), fixed ones 8, data frames 3
// + N + 2 with N in data[2]. A data frame with only two bytes so far gives none, as N is unknown.
std::optional<std::size_t> frame_length(const Bytes& data) {
    if (data.size() < 2) return std::nullopt;
    switch (classify_function(data[1])) {
    case FrameKind::Exception: return 5;
    case FrameKind::Fixed: return 8;
    case FrameKind::Data:
        if (data.size() < 3) return std::nullopt;
        return 5 + static_cast<std::size_t>(data[2]);
    default: return std::nullopt;
    }
}

// Frames under 4 bytes fail; a CRC sent high byte first is accepted as well.
bool crc_ok(const Bytes& frame) {
    if (frame.size() < 4) return false;
    const std::size_t n = frame.size() - 2;
    const std::uint16_t calc = crc16(frame.data(), n);
    const std::uint8_t lo = frame[n], hi = frame[n + 1];
    return calc == static_cast<std::uint16_t>(lo | (hi << 8)) ||
           calc == static_cast<std::uint16_t>((lo << 8) | hi);
}

// Checks slave, function, length and then content, returning the first mismatch found; an
// exception frame passes once its length fits, as it carries neither data nor repeated fields.
std::optional<std::string> reply_mismatch(const Bytes& request, const Bytes& frame) {
    if (request.size() < 6 || frame.size() < 4) return std::string("帧过短");
    if (request[0] != kGroupAddr && frame[0] != request[0])
        return "从机地址 " + std::to_string(frame[0]) + " 不符（请求 " +
               std::to_string(request[0]) + "）";
    if (frame[1] != request[1] && frame[1] != (request[1] | 0x80))
        return "功能码 0x" + hex2(frame[1]) + " 不符（请求 0x" + hex2(request[1]) + "）";
    const auto own = frame_length(frame);
    if (!own || *own != frame.size())
        return "长度 " + std::to_string(frame.size()) + " 与帧头不符";
    if (frame[1] & 0x80) return std::nullopt;
    // Reads compare the byte count with what the quantity demands; other requests fall through to
    // the repeated fields.
    if (const auto want = expected_data_bytes(request)) {
        if (frame[2] != *want)
            return "字节数 " + std::to_string(frame[2]) + " 不符（应为 " + std::to_string(*want) +
                   "）";
        return std::nullopt;
    }
    // 05, 06 and 16 repeat the address and the value or quantity.
    if (get16(frame, 2) != get16(request, 2) || get16(frame, 4) != get16(request, 4))
        return "地址/数值 0x" + hex4(get16(frame, 2)) + hex4(get16(frame, 4)) +
               " 不符（请求 0x" + hex4(get16(request, 2)) + hex4(get16(request, 4)) + "）";
    return std::nullopt;
}

// Scans byte by byte for the request's slave followed by a fitting function byte. A slave byte at
// the very end counts, so a frame still arriving is not passed over; a request under 2 bytes finds
// nothing.
std::size_t next_reply_start(const Bytes& request, const Bytes& data, std::size_t from) {
    if (request.size() < 2) return data.size();
    for (std::size_t i = from; i < data.size(); ++i) {
        if (request[0] != kGroupAddr && data[i] != request[0]) continue;
        if (i + 1 == data.size() || header_fits(request, data[i], data[i + 1])) return i;
    }
    return data.size();
}

std::optional<std::pair<std::size_t, std::size_t>> find_reply(const Bytes& request,
                                                              const Bytes& data,
                                                              std::size_t from) {
    // A candidate that is incomplete, fails its CRC or does not answer is left by searching again
    // one byte past its start, so noise before the reply is stepped over. The loop needs two bytes
    // at a start, and copies the rest of the data for each candidate.
    for (std::size_t i = next_reply_start(request, data, from); i + 1 < data.size();
         i = next_reply_start(request, data, i + 1)) {
        const Bytes rest(data.begin() + static_cast<std::ptrdiff_t>(i), data.end());
        const auto len = frame_length(rest);
        if (!len || *len > rest.size()) continue;
        const Bytes frame(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(*len));
        if (crc_ok(frame) && !reply_mismatch(request, frame)) return std::make_pair(i, *len);
    }
    return std::nullopt;
}

bool is_write_request(const Bytes& request) {
    return request.size() > 1 && (request[1] == 0x05 || request[1] == 0x06 || request[1] == 0x10);
}

// The same two-order check as crc_ok, but a failure throws with the computed CRC, the received one
// read low byte first, and both frames in hex. Under 2 bytes it reports the CRC of no bytes
// against 0000.
void verify_crc(const Bytes& request, const Bytes& frame) {
    if (frame.size() >= 2) {
        const std::size_t n = frame.size() - 2;
        const std::uint16_t calc = crc16(frame.data(), n);
        const std::uint8_t lo = frame[n], hi = frame[n + 1];
        const std::uint16_t recv_lo_first = static_cast<std::uint16_t>(lo | (hi << 8));
        const std::uint16_t recv_hi_first = static_cast<std::uint16_t>((lo << 8) | hi);
        if (calc == recv_lo_first || calc == recv_hi_first) return;
        throw ModbusError(0, "CRC 校验失败: 期望=0x" + hex4(calc) + " 收到=0x" + hex4(recv_lo_first) +
                                 "\n  请求帧=0x" + hex_compact(request) +
                                 "\n  响应帧=0x" + hex_compact(frame));
    }
    throw ModbusError(0, "CRC 校验失败: 期望=0x" + hex4(crc16(Bytes())) + " 收到=0x0000" +
                             "\n  请求帧=0x" + hex_compact(request) +
                             "\n  响应帧=0x" + hex_compact(frame));
}

// Codes found in EXCEPTION_TEXT take their text; others get a message carrying the number.
ModbusError exception_error(int code) {
    const auto it = EXCEPTION_TEXT.find(code);
    return ModbusError(code, it != EXCEPTION_TEXT.end() ? it->second
                                                         : "异常码 " + std::to_string(code));
}

// The byte count in frame[2] must be even and fully present; count 4 with data 00 0A 01 00 gives
// registers 10 and 256.
Registers decode_registers(const Bytes& frame) {
    if (frame.size() < 3) throw DecodeError("响应帧过短，无法解析寄存器数据");
    const std::size_t count = frame[2];
    if (count % 2 != 0)
        throw DecodeError("寄存器数据字节数为奇数: " + std::to_string(count));
    if (frame.size() < 3 + count) throw DecodeError("寄存器数据不完整");
    Registers regs;
    regs.reserve(count / 2);
    for (std::size_t i = 0; i < count; i += 2)
        regs.push_back(static_cast<std::uint16_t>((frame[3 + i] << 8) | frame[4 + i]));
    return regs;
}

// Bits come low bit first within each byte, stopping at count: data byte 0x05 with count 3 gives
// 1, 0, 1. A short frame yields fewer bits without an error.
std::vector<int> decode_coils(const Bytes& frame, int count) {
    std::vector<int> bits;
    if (frame.size() < 3 || count <= 0) return bits;
    const std::size_t n = frame[2];
    for (std::size_t i = 0; i < n && 3 + i < frame.size(); ++i) {
        for (int b = 0; b < 8; ++b) {
            if (static_cast<int>(bits.size()) >= count) return bits;
            bits.push_back((frame[3 + i] >> b) & 1);
        }
    }
    return bits;
}

// Registers past the first two are ignored: 0x0001, 0x0002 give 65538.
std::uint32_t regs_to_u32(const Registers& regs) {
    if (regs.size() < 2)
        throw DecodeError("寄存器数量不足: 期望 2 实际 " + std::to_string(regs.size()));
    return (static_cast<std::uint32_t>(regs[0]) << 16) | regs[1];
}

// Two's complement by hand: 0xFFFFFFFF gives 4294967295 − 4294967296 = −1.
std::int32_t regs_to_i32(const Registers& regs) {
    const std::uint32_t u = regs_to_u32(regs);
    return static_cast<std::int32_t>(static_cast<std::int64_t>(u) -
                                     ((u & 0x80000000u) ? 4294967296LL : 0));
}

// The four registers, first highest, form the 64-bit IEEE pattern: 0x3FF0, 0, 0, 0 gives 1.0.
double regs_to_double(const Registers& regs) {
    if (regs.size() != 4)
        throw DecodeError("寄存器数量不符: 期望 4 实际 " + std::to_string(regs.size()));
    std::uint64_t bits = 0;
    for (auto r : regs) bits = (bits << 16) | r;
    double d;
    static_assert(sizeof d == sizeof bits, "IEEE 754 double expected");
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace qwt
