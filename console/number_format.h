// Integers and reals written as console text.
#ifndef CONSOLE_NUMBER_FORMAT_H
#define CONSOLE_NUMBER_FORMAT_H

#include <cstdint>

namespace dbfread {

inline constexpr int kMaxIntegerChars = 11;  // "-2147483648"
inline constexpr int kMaxRealDecimals = 11;  // digits after the point at most
inline constexpr int kRealSignificantDigits = 11;
// A sign, 309 integer digits plus a carry, the point and the decimals.
inline constexpr int kMaxRealChars = 1 + 310 + 1 + kMaxRealDecimals;

// Writes the decimal digits of `value` (with "-" when negative) to `out`,
// which holds kMaxIntegerChars; returns their number.
int formatInteger(std::int32_t value, char* out);

// Writes `value` in fixed point with `decimals` digits after the point (0 to
// 11; others are clamped) to `out`, which holds kMaxRealChars; returns the
// number of characters. The exact binary value is first rounded half away
// from zero to 11 significant digits, then half away from zero at the last
// decimal; digits beyond the 11 significant ones are 0. A negative value
// keeps its "-" even when it rounds to zero. Infinities and NaN give "INF",
// "-INF" and "NAN".
int formatReal(double value, int decimals, char* out);

}  // namespace dbfread

#endif
