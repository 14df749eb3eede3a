/*
 * Converts between Modbus register words and typed raw values, between raw and scaled display
 * values, and from values to text. The first word is the most significant for u32, i32 and the
 * 64-bit pattern of a double. Type names other than "u16" and "double" take the two-word path, and
 * only "i32" is sign-extended. Display text goes through std::to_chars in fixed form, so no
 * exponent appears.
 */
#include "core/register_codec.h"

#include "core/decimal_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace qwt {

namespace {

const QString U16 = QStringLiteral("u16");
const QString I32 = QStringLiteral("i32");
const QString DOUBLE = QStringLiteral("double");

double as_double(const RawValue& v) {
    return std::holds_alternative<qint64>(v) ? double(std::get<qint64>(v)) : std::get<double>(v);
}

QString non_finite_text(double v) {
    if (std::isnan(v)) return QStringLiteral("nan");
    return v < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

// Exact fixed-point text of a finite double; to_chars rounds the exact binary
// value to nearest with ties to even, whatever the size of the number.
std::string fixed_text(double v, int decimals) {
    // The largest double has 309 integer digits; 330 leaves room for those, a sign and the point,
    // and the requested decimals are added for the fraction.
    std::string buf(std::size_t(330 + decimals), '\0');
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v,
                                   std::chars_format::fixed, decimals);
    buf.resize(std::size_t(res.ptr - buf.data()));
    return buf;
}

}  // namespace

int register_count(const QString& dtype) {
    if (dtype == U16) return 1;
    if (dtype == DOUBLE) return 4;
    return 2;
}

RawValue regs_to_value(const std::vector<uint16_t>& regs, const QString& dtype) {
    const std::size_t need = std::size_t(register_count(dtype));
    if (regs.size() < need)
        throw std::invalid_argument("need " + std::to_string(need) + " register words for " +
                                    dtype.toStdString() + ", got " + std::to_string(regs.size()));
    if (dtype == U16) return qint64(regs[0]);
    if (dtype == DOUBLE) {
        uint64_t bits = 0;
        // Example: words 0x3FF0, 0, 0, 0 build 0x3FF0000000000000, the bit pattern of 1.0.
        for (std::size_t i = 0; i < 4; ++i) bits = (bits << 16) | regs[i];
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    qint64 v = (qint64(regs[0]) << 16) | regs[1];
    // Example: as "i32", words 0xFFFF, 0xFFFE give 0xFFFFFFFE, minus 2^32 = -2. As "u32" the same
    // words stay 4294967294.
    if (dtype == I32 && (v & 0x80000000LL)) v -= 0x100000000LL;
    return v;
}

std::vector<uint16_t> value_to_regs(RawValue value, const QString& dtype) {
    if (dtype == DOUBLE) {
        const double d = as_double(value);
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return {uint16_t(bits >> 48), uint16_t(bits >> 32), uint16_t(bits >> 16), uint16_t(bits)};
    }
    qint64 v;
    if (std::holds_alternative<qint64>(value)) {
        v = std::get<qint64>(value);
    } else {
        // Truncation comes first, so 3.9 is written as 3 and -3.9 as -3.
        const double d = std::trunc(std::get<double>(value));
        // 2^63 itself is already out of range, hence >= on the upper side.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            throw std::invalid_argument("value " + raw_text(value).toStdString() +
                                        " cannot be written as " + dtype.toStdString());
        v = qint64(d);
    }
    // Casting to unsigned keeps the two's-complement bits, and the mask keeps the low 16 or 32.
    // For example, 70000 as u16 becomes 4464.
    const uint64_t u = uint64_t(v);
    if (dtype == U16) return {uint16_t(u & 0xFFFF)};
    return {uint16_t((u >> 16) & 0xFFFF), uint16_t(u & 0xFFFF)};
}

int decimals_for_scale(std::optional<double> scale) {
    // An absent scale, or one of 1 or less, gives 0 decimals. Example: a scale of 50 falls in the
    // 10 to 99 band and gives 1.
    if (!scale || *scale <= 1) return 0;
    if (*scale >= 1000) return 3;
    if (*scale >= 100) return 2;
    if (*scale >= 10) return 1;
    return 0;
}

double raw_to_display(RawValue raw, double scale) {
    const double v = as_double(raw);
    // Example: raw 87654 at scale 1000 displays as 87.654.
    return scale == 0 ? v : v / scale;
}

RawValue display_to_raw(double display, double scale, const QString& dtype) {
    const double raw = scale == 0 ? display : display * scale;
    if (dtype == DOUBLE) return raw;
    // nearbyint follows the default rounding mode: to nearest, ties to even.
    const double r = std::nearbyint(raw);
    double lo = 0, hi = 4294967295.0;
    if (dtype == U16) hi = 65535.0;
    else if (dtype == I32) lo = -2147483648.0, hi = 2147483647.0;
    // The test is written as !(in range) so that NaN, which fails both comparisons, also throws.
    // Types other than u16, i32 and double get the range 0 to 4294967295. Example: 2.5 rounds to
    // 2, while 70000 as u16 throws.
    if (!(r >= lo && r <= hi))
        throw std::out_of_range("value " + raw_text(display).toStdString() +
                                " is outside the range of " + dtype.toStdString());
    return qint64(r);
}

QString fmt_display(std::optional<double> value, double scale, const QString& unit,
                    std::optional<int> decimals) {
    if (!value) return QStringLiteral("—");
    QString text;
    if (!std::isfinite(*value)) {
        text = non_finite_text(*value);
    } else {
        // Past 1074 decimals every double has shown all its digits.
        const int d = decimals ? std::clamp(*decimals, 0, 1100) : decimals_for_scale(scale);
        std::string s = fixed_text(*value, d);
        // Zeros are trimmed only when there is a point, so 100 with 0 decimals stays "100", while
        // "1.500" becomes "1.5" and "2.000" becomes "2".
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0') s.pop_back();
            if (s.back() == '.') s.pop_back();
        }
        text = QString::fromLatin1(s.data(), int(s.size()));
    }
    if (!unit.isEmpty()) text += QLatin1Char(' ') + unit;
    return text;
}

QString raw_text(RawValue raw) {
    if (std::holds_alternative<qint64>(raw)) return QString::number(std::get<qint64>(raw));
    char buf[SHORTEST_TEXT_MAX];
    // The text's length is taken from the end pointer that write_shortest returns.
    return QString::fromLatin1(buf, int(write_shortest(buf, std::get<double>(raw)) - buf));
}

bool is_non_finite(RawValue raw) {
    return std::holds_alternative<double>(raw) && !std::isfinite(std::get<double>(raw));
}

}  // namespace qwt
