// A number's exact decimal text as the nearest double, correctly rounded in
// integers alone, whatever the locale, the C library or the machine's
// floating-point evaluation.
#include <cstdint>

#include "dbfread/columns.h"
#include "dbfread/util/ascii.h"
#include "numbers/exact_doubles.h"
#include "numbers/nearest_double.h"

namespace dbfread {

namespace {

// Digits beyond these only say "a little more" (kept as one bit), which
// rounds as they would: the exact value of a double, or of a midpoint between
// two, has at most 768 significant digits. N x 2^k / 5^j stays within a
// WideInteger for every number a double holds (see kMaxLimbs).
constexpr int kMostDigits = 800;
// A double lies between 2^-1074 (4.9e-324) and 2^1024 (1.8e308): a number
// below 10^-324 or from 10^309 is none.
constexpr int kLowestDecimalMagnitude = -324;
constexpr int kHighestDecimalMagnitude = 309;
constexpr int kExponentCap = 100000;  // an exponent beyond it says no more

constexpr int kQuotientBits = 56;  // 53, a rounding bit, and room

constexpr std::uint32_t kTenChunk = 1000000000;  // 10^9, the largest power in 32 bits
constexpr int kTenChunkDigits = 9;
// The significant digits of a number and its power of ten: D x 10^Scale.
struct Decimal {
  const char* DigitsStart;  // the first significant digit; a point may follow among the digits
  int Count;                // significant digits kept, at most kMostDigits
  int Scale;
  bool Negative;
  bool Dropped;  // non-zero digits beyond the kept ones
};

// The digits of `decimal` as a wide integer.
WideInteger digitsOf(const Decimal& decimal) {
  WideInteger n{{0}, 0};
  const char* at = decimal.DigitsStart;
  int chunk = 0;
  std::uint32_t value = 0;
  std::uint32_t power = 1;
  for (int kept = 0; kept < decimal.Count; ++at) {
    if (*at == '.') {
      continue;
    }
    value = value * 10 + static_cast<std::uint32_t>(*at - '0');
    power *= 10;
    ++kept;
    if (++chunk == kTenChunkDigits || kept == decimal.Count) {
      multiplyAdd(n, power, value);
      chunk = 0;
      value = 0;
      power = 1;
    }
  }
  return n;
}

bool correctlyRounded(const Decimal& decimal, double& magnitude) {
  WideInteger n = digitsOf(decimal);
  if (decimal.Scale >= 0) {
    for (int rest = decimal.Scale; rest > 0; rest -= kTenChunkDigits) {
      std::uint32_t power = kTenChunk;
      if (rest < kTenChunkDigits) {
        power = 1;
        for (int i = 0; i < rest; ++i) {
          power *= 10;
        }
      }
      multiplyAdd(n, power, 0);
    }
    return nearestDouble(n, 0, decimal.Dropped, magnitude);
  }
  // N / 10^k is N x 2^shift / 5^k x 2^(-shift - k). 5^k has at most
  // k x 2.322 + 1 bits, so the quotient keeps kQuotientBits or more.
  int fives = -decimal.Scale;
  int shift = kQuotientBits + fives * 2322 / 1000 + 1 - bitLength(n);
  if (shift < 0) {
    shift = 0;
  }
  shiftLeft(n, shift);
  bool inexact = divideByPowerOfFive(n, fives) || decimal.Dropped;
  int exponent = -shift - fives;
  return nearestDouble(n, exponent, inexact, magnitude);
}

// Reads -?digits[.digits][e[+-]digits]; false for any other text.
bool readDecimal(std::string_view text, Decimal& decimal) {
  std::size_t at = 0;
  std::size_t size = text.size();
  decimal = Decimal{text.data(), 0, 0, false, false};
  if (at < size && (text[at] == '-' || text[at] == '+')) {
    decimal.Negative = text[at++] == '-';
  }
  int digits = 0;
  int integerDigits = 0;  // significant digits before the point
  bool point = false;
  int zerosAfterPoint = 0;  // the fraction's zeros before its first significant digit
  int trailingZeros = 0;    // kept digits that end the kept ones as zeros
  for (; at < size; ++at) {
    char c = text[at];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!isAsciiDigit(static_cast<unsigned char>(c))) {
      break;
    }
    ++digits;
    if (decimal.Count == 0 && c == '0') {
      zerosAfterPoint += point ? 1 : 0;
      continue;
    }
    if (decimal.Count == 0) {
      decimal.DigitsStart = text.data() + at;
    }
    if (decimal.Count < kMostDigits) {
      ++decimal.Count;
      trailingZeros = c == '0' ? trailingZeros + 1 : 0;
      integerDigits += point ? 0 : 1;
    } else {
      decimal.Dropped = decimal.Dropped || c != '0';
      integerDigits += point ? 0 : 1;
    }
  }
  if (digits == 0) {
    return false;
  }
  long exponent = 0;
  if (at < size && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool negative = false;
    if (at < size && (text[at] == '-' || text[at] == '+')) {
      negative = text[at++] == '-';
    }
    std::size_t first = at;
    for (; at < size && isAsciiDigit(static_cast<unsigned char>(text[at])); ++at) {
      if (exponent < kExponentCap) {
        exponent = exponent * 10 + (text[at] - '0');
      }
    }
    if (at == first) {
      return false;
    }
    exponent = negative ? -exponent : exponent;
  }
  if (at != size) {
    return false;
  }
  // Trailing zeros of the kept digits move into the scale.
  decimal.Count -= decimal.Dropped ? 0 : trailingZeros;
  int fractionKept = decimal.Count - integerDigits;  // may be negative: zeros before the point
  decimal.Scale = static_cast<int>(exponent) - fractionKept - zerosAfterPoint;
  if (decimal.Count == 0) {
    decimal.Scale = 0;
  }
  return true;
}

}  // namespace

bool realOfNumber(std::string_view text, double& real) {
  Decimal decimal;
  if (!readDecimal(text, decimal)) {
    return false;
  }
  double magnitude = 0;
  if (decimal.Count == 0) {
    real = decimal.Negative ? -0.0 : 0.0;
    return true;
  }
  long magnitudeOrder = static_cast<long>(decimal.Count) + decimal.Scale;  // below 10^order
  if (magnitudeOrder - 1 >= kHighestDecimalMagnitude || magnitudeOrder <= kLowestDecimalMagnitude) {
    return false;
  }
  if (kDoubleOperationsRoundOnce && !decimal.Dropped && decimal.Count <= kExactDoubleDigits &&
      decimal.Scale >= -kExactPowerOfTen && decimal.Scale <= kExactPowerOfTen) {
    double digits = 0;
    const char* at = decimal.DigitsStart;
    for (int kept = 0; kept < decimal.Count; ++at) {
      if (*at != '.') {
        digits = digits * 10 + (*at - '0');
        ++kept;
      }
    }
    magnitude = decimal.Scale >= 0 ? digits * kPowersOfTen[decimal.Scale]
                                   : digits / kPowersOfTen[-decimal.Scale];
  } else if (!correctlyRounded(decimal, magnitude)) {
    return false;
  }
  real = decimal.Negative ? -magnitude : magnitude;
  return true;
}

}  // namespace dbfread
