// The shortest text of a double that reads back as the same double, as the
// exports write reals: "1.5", "1e+300", "-0".
#ifndef DBFREAD_NUMBERS_SHORTEST_REAL_H
#define DBFREAD_NUMBERS_SHORTEST_REAL_H

#include <cstdint>
#include <cstring>

#include "numbers/decimal_digits.h"
#include "numbers/double_bits.h"
#include "numbers/exact_digits.h"
#include "numbers/wide_integer.h"

namespace dbfread {

inline constexpr int kMaxShortestDigits = 17;         // enough for any double to read back
inline constexpr std::size_t kShortestRealSize = 24;  // "-1.7976931348623157e+308"

// A midpoint between two doubles, significand x 2^binaryExponent, in units
// of 10^scale: the integer part, `inexact` when a fraction was cut off.
inline std::uint64_t boundOf(std::uint64_t significand, int binaryExponent, int scale,
                             bool& inexact) {
  WideInteger bound;
  inexact = scaledDown(significand, binaryExponent, scale, bound);
  return bitsFrom(bound, 0, 64);
}

// The fewest significant digits of `magnitude` (finite, above 0) that read
// back as it, each try rounded half to even from the exact value (as the C
// library's %.*e rounds): into `digits` as ASCII, trailing zeros dropped;
// returns their count and sets `exponent`, the power of ten of the first.
//
// A text reads back as the double when it lies between the midpoints to its
// neighbours, or on one of them and the double's significand is even (the
// reader's ties go to even). The value and both midpoints are taken to the
// same power of ten, as integers of about 19 digits and whether a fraction
// was cut off, so that each try is a comparison of integers.
inline int shortestDigits(double magnitude, char* digits, int& exponent) {
  DoubleParts parts = partsOfDouble(magnitude);
  std::uint64_t m = parts.Significand;
  int e = parts.Exponent;
  LeadingWord word = leadingWord(m, e);
  // Below a power of two the neighbour is half as far, but for the smallest
  // normal double, whose lower neighbour is a subnormal as far as the upper.
  bool nearerBelow = m == std::uint64_t{1} << kDoubleFractionBits && e > kDoubleLowestBit;
  bool lowInexact = false;
  std::uint64_t low = nearerBelow ? boundOf(4 * m - 1, e - 2, word.Scale, lowInexact)
                                  : boundOf(2 * m - 1, e - 1, word.Scale, lowInexact);
  bool highInexact = false;
  std::uint64_t high = boundOf(2 * m + 1, e - 1, word.Scale, highInexact);
  bool even = (m & 1) == 0;

  int exact[kWordDigits + 1];
  int length = digitsOfWord(word.Digits, exact);  // 18 or 19
  // after[i]: a digit from exact[i] on, or a fraction past them, is not 0.
  bool after[kWordDigits + 2];
  after[length] = word.Inexact;
  for (int i = length - 1; i >= 0; --i) {
    after[i] = after[i + 1] || exact[i] != 0;
  }
  std::uint64_t cut = 0;
  std::uint64_t tried = 0;
  int precision = 0;
  while (precision < kMaxShortestDigits) {
    ++precision;
    cut = cut * 10 + static_cast<std::uint64_t>(exact[precision - 1]);
    int next = exact[precision];
    bool up = next > 5 || (next == 5 && (after[precision + 1] || (cut & 1) != 0));
    tried = cut + (up ? 1 : 0);
    // The try in units of 10^Scale, as the bounds are.
    std::uint64_t at = tried * kIntegerPowersOfTen[length - precision];
    bool aboveLow = at > low || (at == low && !lowInexact && even);
    bool belowHigh = at < high || (at == high && (highInexact || even));
    if (aboveLow && belowHigh) {
      break;
    }
  }
  exponent = word.Scale + length - 1;
  if (tried == kIntegerPowersOfTen[precision]) {  // 9.96 to two digits is 10
    tried /= 10;
    ++exponent;
  }
  int count = precision;
  for (int i = count - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + tried % 10);
    tried /= 10;
  }
  while (count > 1 && digits[count - 1] == '0') {
    --count;
  }
  return count;
}

// Writes the shortest text of `value` at `out` (which holds kShortestRealSize)
// and returns the end of what it wrote: the fewest significant digits that
// read back, then the shorter of the fixed and the scientific form
// (d[.ddd]e+XX, at least two exponent digits), fixed on a tie, the rule of
// std::to_chars. An integral value in fixed form is written with its exact
// digits. Nothing is written for NaN and the infinities.
inline char* writeShortestReal(char* out, double value) {
  if (value != value || value - value != 0) {
    return out;
  }
  if (bitsOfDouble(value) >> 63 != 0) {
    *out++ = '-';
  }
  double magnitude = value < 0 ? -value : value;
  if (magnitude == 0) {
    *out++ = '0';
    return out;
  }
  char digits[kMaxShortestDigits];
  int exponent = 0;
  int count = shortestDigits(magnitude, digits, exponent);
  // Scientific: d[.ddd]e+XX, at least two exponent digits.
  char scientific[kShortestRealSize];
  char* s = scientific;
  *s++ = digits[0];
  if (count > 1) {
    *s++ = '.';
    std::memcpy(s, digits + 1, static_cast<std::size_t>(count - 1));
    s += count - 1;
  }
  *s++ = 'e';
  *s++ = exponent < 0 ? '-' : '+';
  auto exponentMagnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  s = writeDigits(s, exponentMagnitude, exponentMagnitude >= 100 ? 3 : 2);
  auto scientificLength = static_cast<std::size_t>(s - scientific);
  // Fixed: as many zeros as the exponent asks for around the digits.
  std::size_t fixedLength;
  if (exponent >= count - 1) {
    fixedLength = static_cast<std::size_t>(exponent + 1);
  } else if (exponent >= 0) {
    fixedLength = static_cast<std::size_t>(count + 1);
  } else {
    fixedLength = static_cast<std::size_t>(count + 1 - exponent);
  }
  if (scientificLength < fixedLength) {
    std::memcpy(out, scientific, scientificLength);
    return out + scientificLength;
  }
  if (exponent >= count - 1) {
    // An integer: its exact digits, where the shortest would end in zeros
    // that are not the value's (below 10^23, as the fixed form is then the
    // shorter).
    int exact[kShortestRealSize];
    int power = leadingDigits(magnitude, exact, exponent + 1);
    for (int i = 0; i <= power; ++i) {
      *out++ = static_cast<char>('0' + exact[i]);
    }
  } else if (exponent >= 0) {
    std::memcpy(out, digits, static_cast<std::size_t>(exponent + 1));
    out += exponent + 1;
    *out++ = '.';
    std::memcpy(out, digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
    out += count - exponent - 1;
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > exponent; --i) {
      *out++ = '0';
    }
    std::memcpy(out, digits, static_cast<std::size_t>(count));
    out += count;
  }
  return out;
}

}  // namespace dbfread

#endif
