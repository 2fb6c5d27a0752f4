// The exact decimal digits of a double, for every writer of reals: the
// console's fixed point, the shortest text and the digits of an integral
// double.
#ifndef DBFREAD_NUMBERS_EXACT_DIGITS_H
#define DBFREAD_NUMBERS_EXACT_DIGITS_H

#include <cstdint>

#include "dbfread/util/inline.h"
#include "numbers/double_bits.h"
#include "numbers/wide_integer.h"

namespace dbfread {

inline constexpr int kMaxExactDigits = 767;  // significant digits of the longest double
inline constexpr int kWordDigits = 19;       // digits of a leading word, at most
inline constexpr std::uint64_t kIntegerPowersOfTen[kWordDigits + 1] = {1u,
                                                                       10u,
                                                                       100u,
                                                                       1000u,
                                                                       10000u,
                                                                       100000u,
                                                                       1000000u,
                                                                       10000000u,
                                                                       100000000u,
                                                                       1000000000u,
                                                                       10000000000u,
                                                                       100000000000u,
                                                                       1000000000000u,
                                                                       10000000000000u,
                                                                       100000000000000u,
                                                                       1000000000000000u,
                                                                       10000000000000000u,
                                                                       100000000000000000u,
                                                                       1000000000000000000u,
                                                                       10000000000000000000u};

// floor(significand x 2^binaryExponent / 10^scale) into `n`; true when
// that cut anything off. 10^scale is 5^scale x 2^scale: a power of five
// multiplies or divides, the power of two shifts.
DBFREAD_INLINE bool scaledDown(std::uint64_t significand, int binaryExponent, int scale,
                               WideInteger& n) {
  setWideInteger(n, significand);
  int shift = binaryExponent - scale;
  bool inexact = false;
  if (scale < 0) {
    multiplyByPowerOfFive(n, -scale);
  } else if (scale > 0) {
    if (shift > 0) {
      shiftLeft(n, shift);
      shift = 0;
    }
    inexact = divideByPowerOfFive(n, scale);
  }
  if (shift > 0) {
    shiftLeft(n, shift);
  } else if (shift < 0) {
    inexact = shiftRight(n, -shift) || inexact;
  }
  return inexact;
}

// The leading 18 or 19 digits of a value above 0: it is (Digits plus a
// fraction, which is not 0 when Inexact) x 10^Scale.
struct LeadingWord {
  std::uint64_t Digits;
  int Scale;
  bool Inexact;
};

inline LeadingWord leadingWord(std::uint64_t significand, int binaryExponent) {
  // floor(log10 value) is floor(log2 value) x log10 2 or one more; 78913 /
  // 2^18 is log10 2 less 8e-7, which may move the estimate by one more
  // either way.
  int log2 = binaryExponent - 1 + bitLengthOf(significand);
  std::int64_t product = std::int64_t{log2} * 78913;
  int estimate = static_cast<int>(product >= 0 ? product >> 18 : -((-product + 262143) >> 18));
  LeadingWord word{0, estimate - 17, false};
  WideInteger n;
  word.Inexact = scaledDown(significand, binaryExponent, word.Scale, n);
  if (bitsFrom(n, 0, 64) < kIntegerPowersOfTen[17] && n.Count <= 2) {
    // The estimate was one too high: one digit more, from the start.
    --word.Scale;
    word.Inexact = scaledDown(significand, binaryExponent, word.Scale, n);
  }
  while (n.Count > 2 || bitsFrom(n, 0, 64) >= kIntegerPowersOfTen[kWordDigits]) {
    word.Inexact = divideInPlace(n, 10) != 0 || word.Inexact;
    ++word.Scale;
  }
  word.Digits = bitsFrom(n, 0, 64);
  return word;
}

// The decimal digits of a word, most significant first; returns their count.
inline int digitsOfWord(std::uint64_t word, int* digits) {
  int count = 1;
  while (count < kWordDigits + 1 && word >= kIntegerPowersOfTen[count]) {
    ++count;
  }
  for (int i = count - 1; i >= 0; --i) {
    digits[i] = static_cast<int>(word % 10);
    word /= 10;
  }
  return count;
}

// Writes the first `count` decimal digits of the exact value of
// significand x 2^binaryExponent (a significand below 2^63; the value's
// digits no more than kMaxExactDigits + 1) to `digits`, one digit 0 to 9
// each, cut, not rounded, and 0 past the end of the expansion; returns the
// power of ten of digits[0] (0 for zero). `beyond`, when given, is set when a
// digit past the first `count` is not 0.
inline int exactDigits(std::uint64_t significand, int binaryExponent, int* digits, int count,
                       bool* beyond = nullptr) {
  constexpr std::uint32_t kChunkBase = 1000000000;  // nine decimal digits
  constexpr int kChunkDigits = 9;
  constexpr int kMaxChunks = (kMaxExactDigits + 1 + kChunkDigits - 1) / kChunkDigits + 1;

  for (int i = 0; i < count; ++i) {
    digits[i] = 0;
  }
  if (beyond != nullptr) {
    *beyond = false;
  }
  if (significand == 0) {
    return 0;
  }
  if (count < kWordDigits) {
    // A few leading digits: from a word of them, without the rest.
    LeadingWord word = leadingWord(significand, binaryExponent);
    int all[kWordDigits + 1];
    int length = digitsOfWord(word.Digits, all);
    bool more = word.Inexact;
    for (int i = 0; i < length; ++i) {
      if (i < count) {
        digits[i] = all[i];
      } else {
        more = more || all[i] != 0;
      }
    }
    if (beyond != nullptr) {
      *beyond = more;
    }
    return word.Scale + length - 1;
  }

  // Every digit: for a negative exponent the value is significand x
  // 5^-exponent / 10^-exponent, an integer scaled by a power of ten, whose
  // decimal digits are those sought.
  while ((significand & 1) == 0 && binaryExponent < 0) {
    significand >>= 1;
    ++binaryExponent;
  }
  WideInteger number;
  setWideInteger(number, significand);
  int scale = 0;  // the value is number x 10^-scale
  if (binaryExponent >= 0) {
    shiftLeft(number, binaryExponent);
  } else {
    scale = -binaryExponent;
    multiplyByPowerOfFive(number, scale);
  }

  // Nine digits at a time from the lowest; the leading ones come last.
  std::uint32_t chunk[kMaxChunks];
  int chunks = 0;
  while (number.Count > 0) {
    chunk[chunks++] = divideInPlace(number, kChunkBase);
  }
  char top[kChunkDigits];
  int topDigits = 0;
  for (std::uint32_t rest = chunk[chunks - 1]; rest != 0; rest /= 10) {
    top[topDigits++] = static_cast<char>(rest % 10);
  }
  int totalDigits = topDigits + kChunkDigits * (chunks - 1);
  int written = 0;
  bool more = false;
  while (topDigits > 0) {
    char digit = top[--topDigits];
    if (written < count) {
      digits[written++] = digit;
    } else {
      more = more || digit != 0;
    }
  }
  int c = chunks - 2;
  for (; c >= 0 && written < count; --c) {
    std::uint32_t divisor = kChunkBase / 10;
    int d = 0;
    for (; d < kChunkDigits && written < count; ++d, divisor /= 10) {
      digits[written++] = static_cast<int>(chunk[c] / divisor % 10);
    }
    if (d < kChunkDigits) {  // the last digit written lies inside this chunk
      more = more || chunk[c] % (divisor * 10) != 0;
    }
  }
  for (; c >= 0 && !more; --c) {
    more = chunk[c] != 0;
  }
  if (beyond != nullptr) {
    *beyond = more;
  }
  return totalDigits - 1 - scale;
}

// The same for the exact value of `magnitude`, a finite double, 0 or more.
inline int leadingDigits(double magnitude, int* digits, int count, bool* beyond = nullptr) {
  DoubleParts parts = partsOfDouble(magnitude);
  return exactDigits(parts.Significand, parts.Exponent, digits, count, beyond);
}

}  // namespace dbfread

#endif
