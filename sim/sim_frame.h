// Frame-level helpers of the simulated slaves. The simulator is a peer of the
// master and keeps its own CRC so that a codec fault in the master cannot
// hide behind a shared implementation.
#pragma once
#include "modbus/bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qwt::sim {

std::uint16_t crc16(const std::uint8_t* data, std::size_t n);
std::uint16_t crc16(const Bytes& data);
// Appends the CRC, low byte first.
void append_crc(Bytes& frame);
// True when the last two bytes are the CRC of the rest, low byte first.
bool crc_ok(const Bytes& frame);

// Parses "01 04 00 04" or "010400 04" into bytes; throws std::invalid_argument.
Bytes from_hex(const std::string& text);

// Cuts the byte stream a slave hears into request frames. Requests of the
// known functions end by their own length; anything else ends when the line
// goes quiet (flush), as RTU framing by silence would end it.
class FrameAssembler {
public:
    // Returns the frames that the new bytes complete.
    std::vector<Bytes> feed(const Bytes& data);
    // The line went quiet: whatever is pending is one frame.
    std::optional<Bytes> flush();
    bool pending() const { return !buf_.empty(); }

private:
    Bytes buf_;
};

// Length of a request frame given its first bytes, or none while it cannot
// be told yet; 0 when the function has no fixed layout.
std::optional<std::size_t> request_length(const Bytes& head);

}  // namespace qwt::sim
