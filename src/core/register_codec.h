// Register words <-> raw values of a row's data type, and the display text of
// a value. Free of widgets, shared by the command console and qwt-modbus.
#pragma once
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace qwt {

// Integer data types ("u16", "u32", "i32") carry qint64, "double" a double.
using RawValue = std::variant<qint64, double>;

// Words needed by a data type: 1 for "u16", 4 for "double", else 2.
int register_count(const QString& dtype);

// Register words (first word most significant) to the raw value. Reads only
// the words the type needs; throws std::invalid_argument if there are fewer.
RawValue regs_to_value(const std::vector<uint16_t>& regs, const QString& dtype);

// Raw value to register words. Integers are truncated toward zero and masked
// to the type's width, so -1 as "u32" is [0xFFFF, 0xFFFF]. Throws
// std::invalid_argument for a double that is not finite or beyond 64 bits
// when an integer type is asked for, since no word would be right.
std::vector<uint16_t> value_to_regs(RawValue value, const QString& dtype);

// Default decimals of a scale: 3 from 1000, 2 from 100, 1 from 10, else 0.
int decimals_for_scale(std::optional<double> scale);

// Display value = raw / scale; a scale of 0 leaves the raw value unchanged.
double raw_to_display(RawValue raw, double scale);

// raw = display * scale (a scale of 0 writes the display value as it is),
// rounded halves to even for integer types and kept as it is for "double".
// Throws std::out_of_range when the rounded value does not fit the integer
// type (or is not finite): masking it would write a different number.
RawValue display_to_raw(double display, double scale, const QString& dtype);

// Fixed-point text: `decimals` when given, else decimals_for_scale(scale);
// exact decimal rounding with halves to even, never exponent form, trailing
// zeros and a trailing point removed, one space before a non-empty unit.
// An absent value is "—"; a non-finite one "nan", "inf" or "-inf" (with the
// unit), which callers treat as a failed reading.
QString fmt_display(std::optional<double> value, double scale = 1, const QString& unit = {},
                    std::optional<int> decimals = std::nullopt);

// Plain form for log lines: integers as digits; doubles as write_shortest
// gives them ("26080002.0", "0.001", "1e-05", "1e+16", "nan").
QString raw_text(RawValue raw);

// True when the value is a double that is not finite.
bool is_non_finite(RawValue raw);

}  // namespace qwt
