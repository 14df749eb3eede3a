// Numbers as text for data files: independent of the C and Qt locales, and
// fast enough for millions of fields.
#pragma once
#include <string_view>

namespace qwt {

// Room write_fixed needs at most (the digits of DBL_MAX, sign, point, decimals).
constexpr int FIXED_TEXT_MAX = 330;

// Fixed point with `decimals` (0 to 17) decimals, rounded half to even on the
// exact binary value: the digits printf("%.*f") gives in the C locale. A
// negative value keeps its sign even when it rounds to zero ("-0.000").
// Not-a-number and infinities give "nan", "inf" and "-inf". Returns the end.
char* write_fixed(char* out, double v, int decimals);

// Room write_shortest needs at most ("-1.2345678901234567e-308").
constexpr int SHORTEST_TEXT_MAX = 32;

// The shortest decimal text that reads back to the same double, in fixed
// notation with ".0" after a whole number ("100.0", "0.001"), and in exponent
// form with at least two exponent digits when the decimal exponent is below
// -4 or at least 16 ("1e-05", "1.5e-07", "1e+16"). Not-a-number and
// infinities give "nan", "inf" and "-inf". Returns the end.
char* write_shortest(char* out, double v);

// Reads a decimal number: optional blanks around it, an optional sign, digits
// with an optional full stop and an optional exponent. Infinities,
// not-a-number and anything else give false. Correctly rounded.
bool parse_decimal(std::string_view text, double& out);

}  // namespace qwt
