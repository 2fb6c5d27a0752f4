// Field texts read as numbers: the integer and real rules.
#include "dbfread/db/text_conversions.h"

#include <cstring>

#include "dbfread/util/ascii.h"
#include "numbers/decimal_to_double.h"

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

struct Cursor {
  const unsigned char* at;
  const unsigned char* end;
  bool done() const { return at == end; }
};

int hexValue(unsigned char c) {
  if (isAsciiDigit(c)) {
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
    for (; !text.done() && isAsciiDigit(*text.at); ++text.at, ++digits) {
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
  for (; !text.done() && isAsciiDigit(*text.at); ++text.at, ++integerDigits) {
    gather(*text.at);
  }
  bool point = !text.done() && *text.at == '.';
  if (!point && integerDigits == 0) {
    return false;
  }
  if (point) {
    for (++text.at; !text.done() && isAsciiDigit(*text.at); ++text.at, ++fractionDigits) {
      gather(*text.at);
    }
  }
  std::int32_t exponent = 0;
  if (!text.done() && (*text.at == 'E' || *text.at == 'e')) {
    ++text.at;
    if (!readSignedInteger(text, exponent) || exponent < kMinExponent || exponent > kMaxExponent) {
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
  // N x 10^s lies between 10^(count - 1 + s) and 10^(count + s), so only a
  // value that reaches 10^38 can exceed the largest real, and only one below
  // 10^-38 can fall short of the smallest.
  if (count + scale > kMaxScale && compareScaled(digits, count, scale, kLargestReal) > 0) {
    return false;
  }
  if (count - 1 + scale < -kMaxScale &&
      compareScaled(digits, count, scale + kSmallestRealDecimalShift, kFivePow128) < 0) {
    value = 0;
    return true;
  }
  double magnitude = doubleOfDecimal(digits, count, scale);
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace dbfread
