// Field texts read as numbers: the integer and real rules.
#include "dbfread/text_conversions.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace dbfread {

namespace {

constexpr std::uint32_t kDecimalLimit = 2147483647;  // largest decimal integer text
constexpr int kMinExponent = -63;
constexpr int kMaxExponent = 63;
constexpr int kMinScale = -74;
constexpr int kMaxScale = 38;
constexpr int kMaxGatheredDigits = 39;  // digits of the largest real
// The largest real, (2^40 - 1) x 2^87, in decimal.
constexpr char kLargestReal[] = "170141183460314489226776631181521715200";
// 2^-128 is 5^128 x 10^-128; 5^128 in decimal.
constexpr char kFivePow128[] =
    "293873587705571876992184134305561419454666389193021880377187926569604314863681793212890625";
constexpr int kSmallestRealDecimalShift = 128;
constexpr int kExactDoubleDigits = 15;  // every 15-digit integer is a double
constexpr int kExactPowerOfTen = 22;    // 10^22 is the largest exact power
constexpr double kPowersOfTen[kExactPowerOfTen + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

struct Cursor {
  const unsigned char* at;
  const unsigned char* end;
  bool done() const { return at == end; }
};

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int hexValue(unsigned char c) {
  if (isDigit(c)) {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

void skipBlanks(Cursor& text) {
  while (!text.done() && *text.at == ' ') {
    ++text.at;
  }
}

// An optional sign; returns true for "-".
bool readSign(Cursor& text) {
  if (!text.done() && (*text.at == '+' || *text.at == '-')) {
    return *text.at++ == '-';
  }
  return false;
}

// An optional sign, then decimal digits or "$" and hexadecimal digits, at
// least one; stops at the first character that is no digit of the form.
bool readSignedInteger(Cursor& text, std::int32_t& value) {
  bool negative = readSign(text);
  std::uint32_t magnitude = 0;
  int digits = 0;
  if (!text.done() && *text.at == '$') {
    ++text.at;
    for (int digit; !text.done() && (digit = hexValue(*text.at)) >= 0; ++text.at, ++digits) {
      if (magnitude > 0x0FFFFFFFu) {
        return false;  // more than 32 significant bits
      }
      magnitude = magnitude << 4 | static_cast<std::uint32_t>(digit);
    }
  } else {
    for (; !text.done() && isDigit(*text.at); ++text.at, ++digits) {
      std::uint32_t digit = *text.at - '0';
      if (magnitude > (kDecimalLimit - digit) / 10) {
        return false;
      }
      magnitude = magnitude * 10 + digit;
    }
  }
  if (digits == 0) {
    return false;
  }
  // Two's complement: "$FFFFFFFF" is -1, "-$FFFFFFFF" is 1.
  if (negative) {
    magnitude = 0u - magnitude;
  }
  value = static_cast<std::int32_t>(magnitude);
  return true;
}

// Compares digits x 10^zeros, the digits without leading zeros, with the
// decimal number `other`: below 0, 0 or above 0.
int compareScaled(const char* digits, int count, int zeros, const char* other) {
  int otherLength = static_cast<int>(std::strlen(other));
  if (count + zeros != otherLength) {
    return count + zeros < otherLength ? -1 : 1;
  }
  int order = std::memcmp(digits, other, static_cast<std::size_t>(count));
  if (order != 0) {
    return order;
  }
  for (int i = count; i < otherLength; ++i) {
    if (other[i] != '0') {
      return -1;
    }
  }
  return 0;
}

// N x 10^s where N and 10^s are both exact doubles.
double exactlyScaled(const char* digits, int count, int scale) {
  double mantissa = 0;
  for (int i = 0; i < count; ++i) {
    mantissa = mantissa * 10 + (digits[i] - '0');
  }
  return scale >= 0 ? mantissa * kPowersOfTen[scale] : mantissa / kPowersOfTen[-scale];
}

// N x 10^s, correctly rounded by the C library's strtod: the text "NeS"
// holds no decimal point, so no locale reads it otherwise, and it lies well
// inside the range of a double, so no errno is set. (The C++ library's
// from_chars would do as well, but would tie the programs to the shared C++
// runtime for this one call.)
double correctlyRounded(const char* digits, int count, int scale) {
  char decimal[kMaxGatheredDigits + 8];
  std::memcpy(decimal, digits, static_cast<std::size_t>(count));
  char* end = decimal + count;
  *end++ = 'e';
  end = std::to_chars(end, decimal + sizeof decimal - 1, scale).ptr;
  *end = '\0';
  return std::strtod(decimal, nullptr);
}

}  // namespace

bool parseInteger(const unsigned char* chars, int length, std::int32_t& value) {
  Cursor text{chars, chars + length};
  skipBlanks(text);
  return readSignedInteger(text, value) && text.done();
}

bool parseReal(const unsigned char* chars, int length, double& value) {
  Cursor text{chars, chars + length};
  skipBlanks(text);
  if (text.done()) {
    return false;
  }
  bool negative = readSign(text);

  // N gathers every digit of the mantissa, leading zeros dropped.
  char digits[kMaxGatheredDigits + 1];
  int count = 0;
  bool tooLarge = false;
  int integerDigits = 0;
  int fractionDigits = 0;
  auto gather = [&](unsigned char c) {
    if (count == 0 && c == '0') {
      return;
    }
    if (count == kMaxGatheredDigits) {
      tooLarge = true;
      return;
    }
    digits[count++] = static_cast<char>(c);
  };
  for (; !text.done() && isDigit(*text.at); ++text.at, ++integerDigits) {
    gather(*text.at);
  }
  bool point = !text.done() && *text.at == '.';
  if (!point && integerDigits == 0) {
    return false;
  }
  if (point) {
    for (++text.at; !text.done() && isDigit(*text.at); ++text.at, ++fractionDigits) {
      gather(*text.at);
    }
  }
  std::int32_t exponent = 0;
  if (!text.done() && (*text.at == 'E' || *text.at == 'e')) {
    ++text.at;
    if (!readSignedInteger(text, exponent) || exponent < kMinExponent ||
        exponent > kMaxExponent) {
      return false;
    }
  }
  if (!text.done() || tooLarge ||
      (count == kMaxGatheredDigits && compareScaled(digits, count, 0, kLargestReal) > 0)) {
    return false;
  }
  int scale = exponent - fractionDigits;
  if (scale < kMinScale || scale > kMaxScale) {
    return false;
  }
  if (count == 0) {
    value = 0;  // never a negative zero
    return true;
  }
  // Up to 15 digits and a power of ten up to 22 are both exact doubles, so
  // one multiplication or division rounds correctly, and the result lies
  // well inside the range of the reals.
  bool exact = count <= kExactDoubleDigits && scale >= -kExactPowerOfTen &&
               scale <= kExactPowerOfTen;
  if (!exact && scale > 0 && compareScaled(digits, count, scale, kLargestReal) > 0) {
    return false;
  }
  if (!exact && scale < 0 &&
      compareScaled(digits, count, scale + kSmallestRealDecimalShift, kFivePow128) < 0) {
    value = 0;
    return true;
  }
  double magnitude = exact ? exactlyScaled(digits, count, scale)
                           : correctlyRounded(digits, count, scale);
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace dbfread
