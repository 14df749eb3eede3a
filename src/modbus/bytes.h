// Byte strings as they travel on the wire.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qwt {

using Bytes = std::vector<std::uint8_t>;

// "01 04 00 04" style: two upper-case digits a byte, single spaces; empty for no bytes.
std::string hex_spaced(const Bytes& b);
// "01040004" style: upper-case digits without separators.
std::string hex_compact(const Bytes& b);

}  // namespace qwt
