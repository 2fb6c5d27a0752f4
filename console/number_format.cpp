// Integers and reals written as console text.
#include "console/number_format.h"

#include <cmath>
#include <cstring>

namespace dbfread {

namespace {

// A non-negative integer in 32-bit limbs, least significant first: large
// enough for every double's mantissa times 5^1074 (below 2^2547).
constexpr int kBigLimbs = 80;
constexpr std::uint32_t kLargestPowerOfFive = 1220703125;  // 5^13
constexpr int kLargestPowerOfFiveExponent = 13;
constexpr std::uint32_t kChunkBase = 1000000000;  // nine decimal digits
constexpr int kChunkDigits = 9;
constexpr int kMaxChunks = 86;  // 767 digits at most

constexpr int kMantissaBits = 52;   // stored fraction bits of a double
constexpr int kExponentMask = 0x7ff;
constexpr int kExponentBias = 1075;  // bias plus the fraction bits

struct BigInteger {
  std::uint32_t limb[kBigLimbs];
  int used;
};

void multiply(BigInteger& number, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (int i = 0; i < number.used; ++i) {
    std::uint64_t product = std::uint64_t{number.limb[i]} * factor + carry;
    number.limb[i] = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) {
    number.limb[number.used++] = static_cast<std::uint32_t>(carry);
  }
}

// Divides in place; returns the remainder.
std::uint32_t divide(BigInteger& number, std::uint32_t divisor) {
  std::uint64_t rest = 0;
  for (int i = number.used - 1; i >= 0; --i) {
    std::uint64_t current = rest << 32 | number.limb[i];
    number.limb[i] = static_cast<std::uint32_t>(current / divisor);
    rest = current % divisor;
  }
  while (number.used > 0 && number.limb[number.used - 1] == 0) {
    --number.used;
  }
  return static_cast<std::uint32_t>(rest);
}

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
  std::uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << kMantissaBits) - 1);
  int biased = static_cast<int>(bits >> kMantissaBits) & kExponentMask;
  if (biased != 0) {
    mantissa |= std::uint64_t{1} << kMantissaBits;
  }
  int binaryExponent = (biased == 0 ? 1 : biased) - kExponentBias;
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

  BigInteger number = {{static_cast<std::uint32_t>(mantissa),
                        static_cast<std::uint32_t>(mantissa >> 32)}, 2};
  if (number.limb[1] == 0) {
    number.used = 1;
  }
  int scale = 0;  // the value is number * 10^-scale
  if (binaryExponent >= 0) {
    for (int left = binaryExponent; left > 0; left -= 31) {
      multiply(number, std::uint32_t{1} << (left < 31 ? left : 31));
    }
  } else {
    scale = -binaryExponent;
    int left = scale;
    for (; left >= kLargestPowerOfFiveExponent; left -= kLargestPowerOfFiveExponent) {
      multiply(number, kLargestPowerOfFive);
    }
    std::uint32_t rest = 1;
    for (; left > 0; --left) {
      rest *= 5;
    }
    multiply(number, rest);
  }

  // Nine digits at a time from the lowest; the leading ones come last.
  std::uint32_t chunk[kMaxChunks];
  int chunks = 0;
  while (number.used > 0) {
    chunk[chunks++] = divide(number, kChunkBase);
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
