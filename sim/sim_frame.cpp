/*
 * Computes and checks the Modbus RTU CRC, parses hex text into bytes and splits a slave's incoming
 * byte stream into request frames. FrameAssembler keeps one pending buffer. feed appends the data
 * one byte at a time and asks request_length after each byte, cutting a frame as soon as a known
 * length is reached. A frame whose length cannot be told waits for flush.
 */
#include "sim/sim_frame.h"

#include <cctype>
#include <stdexcept>

namespace qwt::sim {

// Reflected CRC-16 with polynomial 0xA001 and initial value 0xFFFF, taking each byte least
// significant bit first.
std::uint16_t crc16(const std::uint8_t* data, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

std::uint16_t crc16(const Bytes& data) { return crc16(data.data(), data.size()); }

void append_crc(Bytes& frame) {
    const std::uint16_t c = crc16(frame);
    frame.push_back(static_cast<std::uint8_t>(c & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(c >> 8));
}

bool crc_ok(const Bytes& frame) {
    // Four bytes is the shortest frame accepted: address, function and two CRC bytes.
    if (frame.size() < 4) return false;
    const std::uint16_t c = crc16(frame.data(), frame.size() - 2);
    return frame[frame.size() - 2] == (c & 0xFF) && frame[frame.size() - 1] == (c >> 8);
}

Bytes from_hex(const std::string& text) {
    Bytes out;
    int hi = -1;
    for (char ch : text) {
        if (std::isspace(static_cast<unsigned char>(ch))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(ch)))
            throw std::invalid_argument("not a hex digit in: " + text);
        const int v = std::isdigit(static_cast<unsigned char>(ch))
                          ? ch - '0'
                          : std::toupper(static_cast<unsigned char>(ch)) - 'A' + 10;
        // hi holds the pending high nibble, or -1 when there is none. Whitespace may therefore
        // fall between the two digits of a byte, so "0 1" gives the single byte 0x01.
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    if (hi >= 0) throw std::invalid_argument("odd number of hex digits in: " + text);
    return out;
}

std::optional<std::size_t> request_length(const Bytes& head) {
    if (head.size() < 2) return std::nullopt;
    switch (head[1]) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06:
        // Reads and single writes are address, function, four data bytes and CRC.
        return 8;
    case 0x0F: case 0x10:
        if (head.size() < 7) return std::nullopt;
        // Multiple writes carry a byte count at offset 6, giving seven header bytes, the data and
        // the CRC. A count of 4 gives 13 bytes.
        return 9 + static_cast<std::size_t>(head[6]);
    default:
        // Length 0 is never treated as complete by feed, so such frames end only on flush.
        return 0;
    }
}

std::vector<Bytes> FrameAssembler::feed(const Bytes& data) {
    std::vector<Bytes> frames;
    for (auto b : data) {
        buf_.push_back(b);
        const auto len = request_length(buf_);
        // Testing after every byte lets one call return several back-to-back frames and leave a
        // partial one pending.
        if (len && *len != 0 && buf_.size() >= *len) {
            frames.push_back(std::move(buf_));
            buf_.clear();
        }
    }
    return frames;
}

std::optional<Bytes> FrameAssembler::flush() {
    if (buf_.empty()) return std::nullopt;
    Bytes out = std::move(buf_);
    buf_.clear();
    return out;
}

}  // namespace qwt::sim
