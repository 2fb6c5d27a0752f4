// Decimal numbers read as doubles: the one exact conversion, correctly
// rounded (to nearest, ties to even) and the same on every machine, whatever
// its floating-point evaluation, locale or C library. The reader of a
// field's real text and the Python module's floats read through it.
#ifndef DBFREAD_NUMBERS_DECIMAL_TO_DOUBLE_H
#define DBFREAD_NUMBERS_DECIMAL_TO_DOUBLE_H

#include <cfloat>
#include <cstdint>
#include <string_view>

#include "dbfread/util/inline.h"
#include "numbers/double_bits.h"
#include "numbers/wide_integer.h"

namespace dbfread {

// Significant digits that can decide a double's rounding: the exact midpoint
// of two neighbouring doubles has no more. Past them a digit that is not 0
// only says "a little more".
inline constexpr int kDecidingDigits = 768;

// Up to 2^53 and a power of ten up to 22 are both exact doubles, so one
// multiplication or division rounds correctly, but only on a machine that
// rounds each operation once to a double. x87 arithmetic (FLT_EVAL_METHOD 2)
// rounds to its 64-bit mantissa first, then again when the result is
// stored: there the integers below do all the work.
inline constexpr bool kDoubleOperationsRoundOnce = FLT_EVAL_METHOD == 0;
inline constexpr std::uint64_t kLargestExactInteger = std::uint64_t{1} << 53;
inline constexpr int kExactPowerOfTen = 22;  // 10^22 is the largest exact power
inline constexpr double kExactPowersOfTen[kExactPowerOfTen + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest to n x 2^exponent, plus a little more when `inexact`
// (less than one unit of n's lowest bit: bits below it that are not all 0),
// ties to even; n has at least two bits below the 53 kept, or all of its
// bits are kept. Infinity above the largest double; below the smallest
// normal one a subnormal, or 0.
DBFREAD_INLINE double nearestDouble(const WideInteger& n, int exponent, bool inexact) {
  int length = bitLength(n);
  if (length == 0) {
    return 0;
  }
  int top = length - 1 + exponent;  // the power of two of n's leading bit
  if (top > kDoubleMaxExponent) {
    return doubleOfBits(std::uint64_t{kDoubleExponentMask} << kDoubleFractionBits);
  }
  int lowest = top - kDoubleFractionBits;  // the power of two of the last bit kept
  if (lowest < kDoubleLowestBit) {
    lowest = kDoubleLowestBit;
  }
  int low = lowest - exponent;  // the same bit's index in n
  std::uint64_t mantissa;
  if (low <= 0) {
    mantissa = bitsFrom(n, 0, length) << -low;
  } else if (low > length) {
    return 0;  // below half the smallest subnormal
  } else {
    mantissa = bitsFrom(n, low, length - low);
    bool half = bitAt(n, low - 1);
    bool below = inexact || anyBitBelow(n, low - 1);
    if (half && (below || (mantissa & 1) != 0)) {
      ++mantissa;
      if (mantissa >> kDoubleSignificandBits != 0) {
        mantissa >>= 1;
        ++lowest;
      }
    }
  }
  // mantissa x 2^lowest: a normal double when mantissa holds 53 bits (a
  // subnormal rounded up to 2^52 is the smallest normal one), else a
  // subnormal.
  if (mantissa >> kDoubleFractionBits == 0) {
    return doubleOfBits(mantissa);
  }
  auto biased = static_cast<std::uint64_t>(lowest + kDoubleFractionBits + kDoubleExponentBias);
  if (biased >= kDoubleExponentMask) {
    return doubleOfBits(std::uint64_t{kDoubleExponentMask} << kDoubleFractionBits);
  }
  return doubleOfBits(biased << kDoubleFractionBits | (mantissa & kDoubleFractionMask));
}

// n x 10^scale (n not 0, with `inexact` as above), correctly rounded. A
// positive scale multiplies; a negative one divides n, shifted left far
// enough that the quotient holds 56 bits or more, by 5^-scale, the
// remainder kept as "a little more". The caller has left out what is beyond
// a double either way (decimalRange).
DBFREAD_INLINE double scaledToDouble(WideInteger& n, int scale, bool inexact) {
  constexpr std::uint32_t kChunkPowerOfTen[] = {1,      10,      100,      1000,      10000,
                                                100000, 1000000, 10000000, 100000000, 1000000000};
  constexpr int kMaxTenChunk = 9;    // 10^9 is the largest power in 32 bits
  constexpr int kQuotientBits = 56;  // 53, a rounding bit, and room
  if (scale >= 0) {
    for (int rest = scale; rest > 0; rest -= kMaxTenChunk) {
      multiplyAdd(n, kChunkPowerOfTen[rest < kMaxTenChunk ? rest : kMaxTenChunk], 0);
    }
    return nearestDouble(n, 0, inexact);
  }
  // N / 10^k is N x 2^shift / 5^k x 2^(-shift - k). 5^k has at most
  // k x 2.322 + 1 bits, so the quotient keeps kQuotientBits or more.
  int fives = -scale;
  int shift = kQuotientBits + fives * 2322 / 1000 + 1 - bitLength(n);
  if (shift < 0) {
    shift = 0;
  }
  shiftLeft(n, shift);
  inexact = divideByPowerOfFive(n, fives) || inexact;
  return nearestDouble(n, -shift - fives, inexact);
}

// Whether a number of `digits` significant digits (the first not 0) times
// 10^scale lies beyond a double either way, and which way: at 10^309 or
// above it is infinite; below 10^-324, less than half the smallest
// subnormal, it is 0. Such a number is never worked out: its integers would
// not fit.
enum class DecimalRange : std::uint8_t { Within, Infinite, Zero };

inline DecimalRange decimalRange(std::int64_t digits, std::int64_t scale) {
  constexpr int kInfiniteFrom = 309;  // 10^309 is beyond the largest double
  constexpr int kZeroBelow = -324;    // 10^-324 is below half of 2^-1074
  if (digits - 1 + scale >= kInfiniteFrom) {
    return DecimalRange::Infinite;
  }
  return digits + scale <= kZeroBelow ? DecimalRange::Zero : DecimalRange::Within;
}

inline double rangeDouble(DecimalRange range) {
  return range == DecimalRange::Infinite
             ? doubleOfBits(std::uint64_t{kDoubleExponentMask} << kDoubleFractionBits)
             : 0.0;
}

inline int decimalDigitCount(std::uint64_t n) {
  int count = 1;
  for (std::uint64_t power = 10; count < 20 && n >= power; power *= 10) {
    ++count;
  }
  return count;
}

// The slow paths, in functions of their own, so that the fast ones below
// need no room for an integer; the integer work is inlined into them, which
// keeps the integer's count in a register (a third faster).

// digits x 10^scale in one multiplication or division, when both are exact
// doubles (see kDoubleOperationsRoundOnce).
inline bool exactlyScaled(std::uint64_t digits, std::int64_t scale, double& value) {
  if (!kDoubleOperationsRoundOnce || digits > kLargestExactInteger || scale < -kExactPowerOfTen ||
      scale > kExactPowerOfTen) {
    return false;
  }
  // Converted as a signed integer, which the machine does in one step.
  double mantissa = static_cast<double>(static_cast<std::int64_t>(digits));
  value = scale >= 0 ? mantissa * kExactPowersOfTen[scale] : mantissa / kExactPowersOfTen[-scale];
  return true;
}

// digits x 10^scale (digits not 0), when it could not be done at once: the
// zeros that end the digits go to the scale ("1.500000000000000000" is 15
// x 10^-1), and a power of ten beyond 22 lends some of its zeros to digits
// that stay exact, else the integers do it.
inline double doubleOfWideDecimal(std::uint64_t digits, std::int64_t scale) {
  while (digits % 10 == 0) {
    digits /= 10;
    ++scale;
  }
  for (; scale > kExactPowerOfTen && digits <= kLargestExactInteger / 10; --scale) {
    digits *= 10;
  }
  double value = 0;
  if (exactlyScaled(digits, scale, value)) {
    return value;
  }
  DecimalRange range = decimalRange(decimalDigitCount(digits), scale);
  if (range != DecimalRange::Within) {
    return rangeDouble(range);
  }
  WideInteger n;
  setWideInteger(n, digits);
  return scaledToDouble(n, static_cast<int>(scale), false);
}

// `count` (more than 19) digits x 10^scale in integers.
inline double doubleOfManyDigits(const char* digits, std::int64_t count, std::int64_t scale) {
  constexpr int kLimbDigits = 9;  // digits that always fit 32 bits
  DecimalRange range = decimalRange(count, scale);
  if (range != DecimalRange::Within) {
    return rangeDouble(range);
  }
  bool inexact = false;
  if (count > kDecidingDigits) {
    for (std::int64_t i = kDecidingDigits; i < count && !inexact; ++i) {
      inexact = digits[i] != '0';
    }
    scale += count - kDecidingDigits;
    count = kDecidingDigits;
  }
  WideInteger n;
  n.Count = 0;
  std::int64_t at = 0;
  while (at < count) {
    std::int64_t chunk = at == 0 && count % kLimbDigits != 0 ? count % kLimbDigits : kLimbDigits;
    std::uint32_t value = 0;
    std::uint32_t power = 1;
    for (std::int64_t i = 0; i < chunk; ++i) {
      value = value * 10 + static_cast<std::uint32_t>(digits[at++] - '0');
      power *= 10;
    }
    multiplyAdd(n, power, value);
  }
  return scaledToDouble(n, static_cast<int>(scale), inexact);
}

// The double nearest to `digits` x 10^scale: infinity at 10^309 and above, 0
// for a number below half the smallest subnormal.
DBFREAD_INLINE double doubleOfDecimal(std::uint64_t digits, std::int64_t scale) {
  double value = 0;
  if (digits == 0 || exactlyScaled(digits, scale, value)) {
    return value;
  }
  return doubleOfWideDecimal(digits, scale);
}

// The same for `count` ASCII digits, the first not '0', of any number:
// those past kDecidingDigits only say whether any of them is not 0.
DBFREAD_INLINE double doubleOfDecimal(const char* digits, std::int64_t count, std::int64_t scale) {
  constexpr int kWordDigits = 19;  // digits that always fit 64 bits
  if (count > kWordDigits) {
    return doubleOfManyDigits(digits, count, scale);
  }
  std::uint64_t value = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(digits[i] - '0');
  }
  return doubleOfDecimal(value, scale);
}

// More than 19 significant digits, in two pieces (the integer part's from
// its first that is not 0, then the fraction's), times 10^scale: the digits
// past kDecidingDigits become one, 1 when any of them is not 0.
inline double readLongDecimal(std::string_view integer, std::string_view fraction,
                              std::int64_t scale) {
  char digits[kDecidingDigits + 1];
  std::int64_t count = 0;
  std::int64_t dropped = 0;
  for (std::string_view part : {integer, fraction}) {
    for (char c : part) {
      if (count < kDecidingDigits) {
        digits[count++] = c;
      } else if (dropped++ == 0) {
        digits[count++] = c == '0' ? '0' : '1';
      } else if (c != '0') {
        digits[kDecidingDigits] = '1';
      }
    }
  }
  return doubleOfDecimal(digits, count, scale + (dropped > 0 ? dropped - 1 : 0));
}

// Reads decimal text, [-+]?D*(.D*)?([eE][-+]?D+)? with a digit in the
// mantissa (a number's exact decimal text: "-12.50", "1.5e-30"), as the
// nearest double, the sign kept on zero. False for any other text and for a
// number beyond a double: infinite, or not zero yet nearest to 0.
inline bool readDecimalText(std::string_view text, double& value) {
  constexpr int kWordDigits = 19;                 // digits that always fit 64 bits
  constexpr std::int64_t kExponentCap = 1000000;  // beyond any number's deciding range
  const char* at = text.data();
  const char* end = at + text.size();
  bool negative = at < end && *at == '-';
  at += at < end && (*at == '-' || *at == '+') ? 1 : 0;
  // One pass for the common case: up to 19 significant digits gathered into
  // one integer as they come, leading zeros left out.
  std::uint64_t digits = 0;
  int significant = 0;
  std::int64_t fractionDigits = 0;
  bool anyDigit = false;
  const char* integerStart = at;
  while (at < end && *at == '0') {
    ++at;
  }
  for (; at < end && *at >= '0' && *at <= '9'; ++at, ++significant) {
    if (significant < kWordDigits) {
      digits = digits * 10 + static_cast<std::uint64_t>(*at - '0');
    }
  }
  const char* integerEnd = at;
  anyDigit = integerEnd != integerStart;
  const char* fractionStart = at;
  if (at < end && *at == '.') {
    fractionStart = ++at;
    while (significant == 0 && at < end && *at == '0') {
      ++at;
    }
    for (; at < end && *at >= '0' && *at <= '9'; ++at, ++significant) {
      if (significant < kWordDigits) {
        digits = digits * 10 + static_cast<std::uint64_t>(*at - '0');
      }
    }
    fractionDigits = at - fractionStart;
    anyDigit = anyDigit || fractionDigits > 0;
  }
  const char* fractionEnd = at;
  if (!anyDigit) {
    return false;
  }
  std::int64_t exponent = 0;
  if (at < end && (*at == 'e' || *at == 'E')) {
    ++at;
    bool negativeExponent = at < end && *at == '-';
    at += at < end && (*at == '-' || *at == '+') ? 1 : 0;
    if (at == end) {
      return false;
    }
    for (; at < end && *at >= '0' && *at <= '9'; ++at) {
      if (exponent < kExponentCap) {
        exponent = exponent * 10 + (*at - '0');
      }
    }
    exponent = negativeExponent ? -exponent : exponent;
  }
  if (at != end) {
    return false;
  }
  double magnitude;
  if (significant <= kWordDigits) {
    magnitude = doubleOfDecimal(digits, exponent - fractionDigits);
  } else {
    // More digits: gathered again, all of them, from the first that is not
    // 0, in two pieces.
    const char* first = integerStart;
    while (first < integerEnd && *first == '0') {
      ++first;
    }
    const char* fractionFirst = fractionStart;
    while (first == integerEnd && fractionFirst < fractionEnd && *fractionFirst == '0') {
      ++fractionFirst;
    }
    magnitude = readLongDecimal(
        std::string_view(first, static_cast<std::size_t>(integerEnd - first)),
        std::string_view(fractionFirst, static_cast<std::size_t>(fractionEnd - fractionFirst)),
        exponent - fractionDigits);
  }
  if (magnitude - magnitude != 0 || (magnitude == 0 && significant != 0)) {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace dbfread

#endif
