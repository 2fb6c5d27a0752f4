// Integers and reals written as console text.
#include "console/number_format.h"

#include <cmath>
#include <cstring>

#include "numbers/double_bits.h"
#include "numbers/wide_integer.h"

namespace dbfread {

namespace {

constexpr std::uint32_t kLargestPowerOfFive = 1220703125;  // 5^13
constexpr int kLargestPowerOfFiveExponent = 13;
constexpr std::uint32_t kChunkBase = 1000000000;  // nine decimal digits
constexpr int kChunkDigits = 9;
constexpr int kMaxChunks = 86;  // 767 digits at most

int copyText(const char* text, char* out) {
  int length = static_cast<int>(std::strlen(text));
  std::memcpy(out, text, static_cast<std::size_t>(length));
  return length;
}

}  // namespace

int leadingDigits(double magnitude, int* digits, int count) {
  // magnitude = mantissa * 2^binaryExponent exactly; for a negative exponent
  // it is mantissa * 5^-binaryExponent / 10^-binaryExponent, an integer
  // scaled by a power of ten, whose decimal digits are those sought.
  std::uint64_t bits = bitsOfDouble(magnitude);
  std::uint64_t mantissa = bits & kDoubleFractionMask;
  int biased = static_cast<int>(bits >> kDoubleFractionBits) & kDoubleExponentMask;
  if (biased != 0) {
    mantissa |= std::uint64_t{1} << kDoubleFractionBits;
  }
  int binaryExponent = (biased == 0 ? 1 : biased) - kDoubleExponentBias - kDoubleFractionBits;
  for (int i = 0; i < count; ++i) {
    digits[i] = 0;
  }
  if (mantissa == 0) {
    return 0;
  }
  while ((mantissa & 1) == 0 && binaryExponent < 0) {
    mantissa >>= 1;
    ++binaryExponent;
  }

  WideInteger number = wideIntegerOf(mantissa);
  int scale = 0;  // the value is number * 10^-scale
  if (binaryExponent >= 0) {
    for (int left = binaryExponent; left > 0; left -= 31) {
      multiplyAdd(number, std::uint32_t{1} << (left < 31 ? left : 31), 0);
    }
  } else {
    scale = -binaryExponent;
    int left = scale;
    for (; left >= kLargestPowerOfFiveExponent; left -= kLargestPowerOfFiveExponent) {
      multiplyAdd(number, kLargestPowerOfFive, 0);
    }
    std::uint32_t rest = 1;
    for (; left > 0; --left) {
      rest *= 5;
    }
    multiplyAdd(number, rest, 0);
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
  while (topDigits > 0 && written < count) {
    digits[written++] = top[--topDigits];
  }
  for (int c = chunks - 2; c >= 0 && written < count; --c) {
    std::uint32_t divisor = kChunkBase / 10;
    for (int d = 0; d < kChunkDigits && written < count; ++d, divisor /= 10) {
      digits[written++] = static_cast<int>(chunk[c] / divisor % 10);
    }
  }
  return totalDigits - 1 - scale;
}

int formatInteger(std::int32_t value, char* out) {
  // Work on the negative magnitude, which also holds -2147483648.
  char digits[kMaxIntegerChars];
  int count = 0;
  std::int32_t rest = value < 0 ? value : -value;
  do {
    digits[count++] = static_cast<char>('0' - rest % 10);
    rest /= 10;
  } while (rest != 0);
  int length = 0;
  if (value < 0) {
    out[length++] = '-';
  }
  while (count > 0) {
    out[length++] = digits[--count];
  }
  return length;
}

int formatReal(double value, int decimals, char* out) {
  if (decimals < 0) {
    decimals = 0;
  }
  if (decimals > kMaxRealDecimals) {
    decimals = kMaxRealDecimals;
  }
  if (std::isnan(value)) {
    return copyText("NAN", out);
  }
  if (std::isinf(value)) {
    return copyText(value < 0 ? "-INF" : "INF", out);
  }
  bool negative = value < 0;

  // The 11 significant digits, rounded half away from zero from the exact
  // binary value: only the twelfth digit decides, so the exact expansion is
  // cut there. `exponent` is the power of ten of significant[0].
  int significant[kRealSignificantDigits] = {};
  int exponent = 0;
  if (value != 0) {
    int exact[kRealSignificantDigits + 1];
    exponent = leadingDigits(std::fabs(value), exact, kRealSignificantDigits + 1);
    for (int i = 0; i < kRealSignificantDigits; ++i) {
      significant[i] = exact[i];
    }
    if (exact[kRealSignificantDigits] >= 5) {
      int i = kRealSignificantDigits - 1;
      while (i >= 0 && significant[i] == 9) {
        significant[i--] = 0;
      }
      if (i >= 0) {
        ++significant[i];
      } else {
        significant[0] = 1;
        ++exponent;
      }
    }
  }
  auto digitAt = [&](int power) {
    int index = exponent - power;
    return (index >= 0 && index < kRealSignificantDigits) ? significant[index] : 0;
  };

  // The written digits, from the highest power down to 10^-decimals, then
  // rounded half away from zero at the last of them.
  int top = exponent > 0 ? exponent : 0;
  char digits[kMaxRealChars];
  int count = 0;
  for (int power = top; power >= -decimals; --power) {
    digits[count++] = static_cast<char>('0' + digitAt(power));
  }
  bool carry = digitAt(-decimals - 1) >= 5;
  for (int i = count - 1; carry && i >= 0; --i) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      carry = false;
    }
  }

  int length = 0;
  if (negative) {
    out[length++] = '-';
  }
  if (carry) {
    out[length++] = '1';
  }
  int integerDigits = count - decimals;
  for (int i = 0; i < count; ++i) {
    if (i == integerDigits) {
      out[length++] = '.';
    }
    out[length++] = digits[i];
  }
  return length;
}

}  // namespace dbfread
