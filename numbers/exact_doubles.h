// The decimal numbers that doubles hold exactly, for the readers of number
// texts: up to 15 digits and a power of ten up to 22 are both exact doubles,
// so one multiplication or division rounds correctly, but only on a machine
// that rounds each operation once to a double. x87 arithmetic
// (FLT_EVAL_METHOD 2) rounds to its 64-bit mantissa first, then again when
// the result is stored: there the readers' integers do all the work.
#ifndef DBFREAD_NUMBERS_EXACT_DOUBLES_H
#define DBFREAD_NUMBERS_EXACT_DOUBLES_H

#include <cfloat>

namespace dbfread {

inline constexpr bool kDoubleOperationsRoundOnce = FLT_EVAL_METHOD == 0;
inline constexpr int kExactDoubleDigits = 15;  // every 15-digit integer is a double
inline constexpr int kExactPowerOfTen = 22;    // 10^22 is the largest exact power
inline constexpr double kPowersOfTen[kExactPowerOfTen + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace dbfread

#endif
