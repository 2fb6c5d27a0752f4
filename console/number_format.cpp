// Integers and reals written as console text.
#include "console/number_format.h"

#include <cmath>
#include <cstring>

#include "numbers/exact_digits.h"

namespace dbfread {

namespace {

int copyText(const char* text, char* out) {
  int length = static_cast<int>(std::strlen(text));
  std::memcpy(out, text, static_cast<std::size_t>(length));
  return length;
}

}  // namespace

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
