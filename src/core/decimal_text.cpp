/*
 * Turns doubles into text and back with its own digit loops, so no locale setting changes the
 * result. The two writers fill a caller's buffer, return its end and write no terminator.
 * write_fixed and parse_decimal try an integer fast path first and fall back on std::to_chars or
 * std::from_chars when exactness cannot be shown. write_shortest takes its digits from to_chars
 * and only lays them out.
 */
#include "core/decimal_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qwt {

namespace {

// Every power up to 1e22 is exact in a double, so scaling by one adds no error of its own; this
// bounds the decimals both fast paths accept.
constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Digits come out lowest first into tmp and are copied back reversed. The do-while writes "0" for
// zero, and 24 bytes hold all 20 digits of the largest uint64.
char* put_uint(char* out, std::uint64_t n) {
    char tmp[24];
    int len = 0;
    do {
        tmp[len++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    while (len) *out++ = tmp[--len];
    return out;
}

// The C locale's white space, tested by hand.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

char* write_shortest(char* out, double v) {
    if (!std::isfinite(v)) return write_fixed(out, v, 0);
    // The shortest digits come from the exponent form: [-]d[.ddd]e[+-]x.
    char sci[SHORTEST_TEXT_MAX];
    // Without a precision, scientific to_chars gives the fewest digits that read back to v, at
    // most 17, so digits[20] is enough.
    const char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    const char* p = sci;
    if (*p == '-') *out++ = *p++;
    char digits[20];
    int n = 0;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    int exp = 0;
    // from_chars takes no leading '+', so it is stepped over.
    std::from_chars(p + 1 + (p[1] == '+'), end, exp);
    // For example, 1e16 has exp 16 and stays in exponent form, and 1e-05 has exp -5.
    if (exp < -4 || exp >= 16) {
        *out++ = digits[0];
        if (n > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, std::size_t(n - 1));
            out += n - 1;
        }
        *out++ = 'e';
        *out++ = exp < 0 ? '-' : '+';
        const int a = exp < 0 ? -exp : exp;
        // Pads to two exponent digits, so exp -5 gives "e-05".
        if (a < 10) *out++ = '0';
        return put_uint(out, std::uint64_t(a));
    }
    if (exp < 0) {
        *out++ = '0';
        *out++ = '.';
        // For 0.001, exp is -3, so "0." is followed by two zeros and then the digit 1.
        for (int i = 0; i < -exp - 1; ++i) *out++ = '0';
        std::memcpy(out, digits, std::size_t(n));
        return out + n;
    }
    // For 100.0 the digits are "1", exp is 2 and int_len is 3, so zeros fill out "100" and ".0"
    // follows, since no digits are left.
    const int int_len = exp + 1;
    for (int i = 0; i < int_len; ++i) *out++ = i < n ? digits[i] : '0';
    *out++ = '.';
    if (n <= int_len) {
        *out++ = '0';
        return out;
    }
    std::memcpy(out, digits + int_len, std::size_t(n - int_len));
    return out + (n - int_len);
}

char* write_fixed(char* out, double v, int decimals) {
    // Clamped so POW10 is indexed in range and 10^decimals fits the uint64 divisor.
    decimals = decimals < 0 ? 0 : (decimals > 17 ? 17 : decimals);
    if (std::isnan(v)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    if (std::isinf(v)) {
        if (v < 0) *out++ = '-';
        std::memcpy(out, "inf", 3);
        return out + 3;
    }
    const double a = std::fabs(v);
    const double scaled = a * POW10[decimals];
    // Below 2^40 the product is off the exact one by at most 2^-13, so the
    // nearest integer is the right one unless the product sits that close to
    // a half; those rare cases, and large numbers, go the exact slow way.
    if (scaled < 1099511627776.0) {
        const double n = std::nearbyint(scaled);
        // For example, 1.234 at 2 decimals scales to 123.4, which is 0.1 from a half, so 123 is
        // used and written as "1.23". 2.5 at 0 decimals sits exactly on a half and takes the
        // to_chars path.
        if (std::fabs(std::fabs(scaled - n) - 0.5) > 1.0 / 4096) {
            // signbit rather than v < 0, so -0.0 and small negatives that round to zero keep their
            // '-'.
            if (std::signbit(v)) *out++ = '-';
            const auto digits = std::uint64_t(n);
            if (decimals == 0) return put_uint(out, digits);
            const std::uint64_t p = std::uint64_t(POW10[decimals]);
            out = put_uint(out, digits / p);
            *out++ = '.';
            // The fraction is filled right to left so its leading zeros stay: 1.05 at 2 decimals
            // gives 105, written as "1" and "05".
            std::uint64_t frac = digits % p;
            for (int i = decimals - 1; i >= 0; --i) {
                out[i] = char('0' + frac % 10);
                frac /= 10;
            }
            return out + decimals;
        }
    }
    // Exact rounding of the binary value, used for large numbers and near-halves.
    return std::to_chars(out, out + FIXED_TEXT_MAX, v, std::chars_format::fixed, decimals).ptr;
}

// For example, " 12.50 " trims to "12.50", giving m 1250 and frac 2, and 1250 / 100 returns 12.5.
bool parse_decimal(std::string_view s, double& out) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    bool neg = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    // A second sign is refused here because from_chars would accept a '-' of its own.
    if (s.empty() || s.front() == '+' || s.front() == '-') return false;
    // Plain "digits[.digits]" with an exactly representable mantissa and at
    // most 22 decimals: one correctly rounded division gives the nearest
    // double (the classic fast path of decimal conversion).
    std::uint64_t m = 0;
    int digits = 0, frac = 0;
    bool point = false, plain = true;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            // At most 19 significant digits fit a uint64 without overflow; a 20th sends the text
            // to from_chars.
            if (digits < 19) {
                m = m * 10 + std::uint64_t(c - '0');
                if (m) ++digits;  // leading zeros do not count
                if (point) ++frac;
            } else {
                plain = false;
                break;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            plain = false;
            break;
        }
    }
    // A lone "." leaves m at 0 and would otherwise read as 0. Above 2^53, double(m) may not be
    // exact.
    if (plain && s != "." && m <= (std::uint64_t(1) << 53) && frac <= 22) {
        const double v = frac ? double(m) / POW10[frac] : double(m);
        out = neg ? -v : v;
        return true;
    }
    double v = 0.0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // Rejects trailing characters, and the "inf" and "nan" that from_chars accepts are caught by
    // the finiteness test.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
    out = neg ? -v : v;
    return true;
}

}  // namespace qwt
