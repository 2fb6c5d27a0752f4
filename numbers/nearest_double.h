// The double nearest to a wide integer times a power of two, for the
// readers of number texts.
#ifndef DBFREAD_NUMBERS_NEAREST_DOUBLE_H
#define DBFREAD_NUMBERS_NEAREST_DOUBLE_H

#include <cstdint>

#include "numbers/double_bits.h"
#include "numbers/wide_integer.h"

namespace dbfread {

inline constexpr int kDoubleLowestExponent = -1074;  // of the smallest subnormal's bit
inline constexpr int kDoubleLowestNormalExponent = -1022;
inline constexpr int kDoubleHighestExponent = 1023;

// n x 2^exponent, plus a little more when `inexact`, rounded to the nearest
// double, ties to even; false when that is beyond the largest double or 0.
inline bool nearestDouble(const WideInteger& n, int exponent, bool inexact, double& magnitude) {
  int length = bitLength(n);
  int top = length - 1 + exponent;  // n x 2^exponent lies in [2^top, 2^(top + 1))
  if (top > kDoubleHighestExponent) {
    return false;
  }
  int lowest =
      top >= kDoubleLowestNormalExponent ? top - kDoubleFractionBits : kDoubleLowestExponent;
  int low = lowest - exponent;  // the bit of n that becomes the double's lowest
  std::uint64_t mantissa;
  if (low <= 0) {
    mantissa = bitsFrom(n, 0, length) << -low;
  } else if (low > length) {
    return false;  // below half the smallest subnormal
  } else {
    mantissa = low < length ? bitsFrom(n, low, length - low) : 0;
    bool half = bitAt(n, low - 1);
    bool below = inexact || anyBitBelow(n, low - 1);
    if (half && (below || (mantissa & 1) != 0)) {
      ++mantissa;
    }
  }
  if (mantissa >> kDoubleSignificandBits != 0) {
    mantissa >>= 1;
    ++lowest;
  }
  if (mantissa == 0) {
    return false;
  }
  if (lowest == kDoubleLowestExponent) {
    // A subnormal, or the smallest normal that rounding reached: the bits
    // are the mantissa itself.
    magnitude = doubleOfBits(mantissa);
    return true;
  }
  int biased = lowest + kDoubleFractionBits + kDoubleExponentBias;
  if (biased >= kDoubleExponentMask) {
    return false;
  }
  magnitude = doubleOfBits(static_cast<std::uint64_t>(biased) << kDoubleFractionBits |
                           (mantissa & kDoubleFractionMask));
  return true;
}

}  // namespace dbfread

#endif
