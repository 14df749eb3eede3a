// RTU wire codec: CRC, request frames, response classification and data
// decoding. No state, no input or output.
#pragma once
#include "modbus/bytes.h"
#include "modbus/modbus_error.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qwt {

using Registers = std::vector<std::uint16_t>;

// CRC-16/MODBUS (init 0xFFFF, reflected polynomial 0xA001, no final XOR).
std::uint16_t crc16(const Bytes& data);
std::uint16_t crc16(const std::uint8_t* data, std::size_t len);
// The CRC as the two bytes appended to a frame, low byte first.
Bytes crc16_bytes(const Bytes& data);

// Request frames with their CRC. Addresses, counts and values are masked to
// 16 bits.
Bytes build_read_coils(int slave, int addr, int count);                 // 01
Bytes build_read_holding_registers(int slave, int addr, int count);     // 03
Bytes build_read_input_registers(int slave, int addr, int count);       // 04
Bytes build_write_coil(int slave, int addr, long long value);           // 05
Bytes build_write_single_register(int slave, int addr, long long value);  // 06
Bytes build_write_multiple_registers(int slave, int addr,
                                     const std::vector<long long>& values);  // 16

// What the second byte of a received frame start announces.
enum class FrameKind {
    Exception,  // bit 7 set: slave, function, code, CRC
    Data,       // 01..04: slave, function, byte count N, N data bytes, CRC
    Fixed,      // 05, 06, 16: always 8 bytes
    NotAStart,  // anything else
};
FrameKind classify_function(std::uint8_t function);

// Whether a frame starting with `slave`, `function` can be the answer to
// `request`: the request's slave (any slave after a group read) and its
// function code, or that code with the exception bit.
bool header_fits(const Bytes& request, std::uint8_t slave, std::uint8_t function);

// Data bytes that a reply to a 01/03/04 request must carry: ceil(n/8) for
// coils, 2n for registers. None for other requests.
std::optional<std::size_t> expected_data_bytes(const Bytes& request);

// Length of the frame at the start of `data` by its own layout; none when
// its second byte is no function code or its byte count has not arrived.
std::optional<std::size_t> frame_length(const Bytes& data);

// Whether the CRC of a complete frame checks out in either byte order.
bool crc_ok(const Bytes& frame);

// Why a complete frame whose CRC checks out is no answer to `request`
// (other slave, other function, byte count, length, or for 05/06/16 other
// address and value or quantity); none when it is the answer.
std::optional<std::string> reply_mismatch(const Bytes& request, const Bytes& frame);

// Where, at or after `from`, the next frame that could answer `request`
// may begin in `data`: a fitting slave (any after a group read) followed by
// the request's function code or its exception, or a fitting slave as the
// last byte (its function code has not arrived yet). data.size() if none.
std::size_t next_reply_start(const Bytes& request, const Bytes& data, std::size_t from = 0);

// The first complete frame in `data`, at or after `from`, that answers
// `request` (exception frames included) with a CRC that checks out: its
// offset and length. None when there is none.
std::optional<std::pair<std::size_t, std::size_t>> find_reply(const Bytes& request,
                                                              const Bytes& data,
                                                              std::size_t from = 0);

// Requests that change the device: 05, 06 and 16.
bool is_write_request(const Bytes& request);

// Accepts the CRC of a complete frame in either byte order; otherwise throws
// ModbusError(0) whose last line carries the received bytes as 响应帧=0x....
void verify_crc(const Bytes& request, const Bytes& frame);

// The error that an exception response with `code` stands for.
ModbusError exception_error(int code);

// Failures of turning a verified response into values. They are no
// ModbusError: the frame was fine, its content does not fit.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Registers of a 03/04 response; the byte count decides how many.
Registers decode_registers(const Bytes& frame);
// Bits of a 01 response, least significant bit first, at most `count`.
std::vector<int> decode_coils(const Bytes& frame, int count);

// Typed values from registers, high word (byte) first.
std::uint32_t regs_to_u32(const Registers& regs);  // needs at least 2
std::int32_t regs_to_i32(const Registers& regs);   // needs at least 2
double regs_to_double(const Registers& regs);      // needs exactly 4

}  // namespace qwt
