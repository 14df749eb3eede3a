/*
 * Turns byte strings into upper-case hex text, taking each digit from one table by the byte's high
 * and low nibble.
 */
#include "modbus/bytes.h"

namespace qwt {

namespace {
const char kDigits[] = "0123456789ABCDEF";
}

std::string hex_spaced(const Bytes& b) {
    std::string out;
    // Three characters a byte: two digits and a space, one space fewer overall.
    out.reserve(b.size() * 3);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) out += ' ';
        out += kDigits[b[i] >> 4];
        out += kDigits[b[i] & 0x0F];
    }
    return out;
}

std::string hex_compact(const Bytes& b) {
    std::string out;
    out.reserve(b.size() * 2);
    for (auto c : b) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
    return out;
}

}  // namespace qwt
