// Decimal text read as doubles: correctly rounded, ties to even, at the
// edges of the doubles' range and past the digits that decide.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "numbers/decimal_to_double.h"
#include "numbers/double_bits.h"
#include "numbers/exact_digits.h"

using namespace dbfread;

namespace {

// The exact value of significand x 2^exponent as decimal text, every digit
// of it: "d.ddd...e-N".
std::string exactText(std::uint64_t significand, int exponent) {
  int digits[kMaxExactDigits + 1];
  int power = exactDigits(significand, exponent, digits, kMaxExactDigits + 1);
  int count = kMaxExactDigits + 1;
  while (count > 1 && digits[count - 1] == 0) {
    --count;
  }
  std::string text(1, static_cast<char>('0' + digits[0]));
  if (count > 1) {
    text += '.';
    for (int i = 1; i < count; ++i) {
      text += static_cast<char>('0' + digits[i]);
    }
  }
  return text + "e" + std::to_string(power);
}

// The text with its mantissa's last digit lowered by one and nines after:
// just below the number. The last digit of an exact text is never 0.
std::string justBelow(std::string text) {
  std::size_t e = text.find('e');
  --text[e - 1];
  return text.insert(e, "999");
}

std::string justAbove(std::string text) { return text.insert(text.find('e'), "001"); }

TEST(DecimalToDoubleTest, TextReadsAsTheNearestDouble) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t bits;
  };
  const std::string half = "5" + std::string(800, '0');
  const Case cases[] = {
      {"a tenth", "0.1", 0x3FB999999999999A},
      {"a stored number", "-12.50", 0xC029000000000000},
      {"zero keeps its sign", "-0", 0x8000000000000000},
      {"zero in any form", "0.000e400", 0},
      {"exponent form", "1.5e-30", bitsOfDouble(1.5e-30)},
      {"capital E and a plus", "1E+2", bitsOfDouble(100)},
      {"a plus sign", "+1", bitsOfDouble(1)},
      {"a fraction alone", ".5", bitsOfDouble(0.5)},
      {"a point last", "5.", bitsOfDouble(5)},
      {"leading zeros", "000.00012", bitsOfDouble(0.00012)},
      {"a tie rounds to even, down", "9007199254740993", 0x4340000000000000},
      {"a tie rounds to even, up", "9007199254740995", 0x4340000000000002},
      {"just above a tie", "9007199254740993.0000000000000000000001", 0x4340000000000001},
      {"a tie decided past 768 digits", "9007199254740993." + std::string(800, '0') + "1",
       0x4340000000000001},
      {"a long tie", "9007199254740993." + std::string(800, '0'), 0x4340000000000000},
      {"eight hundred digits of one", "1" + std::string(799, '0') + "e-799", bitsOfDouble(1)},
      {"half of 1 ulp above 1 past 768 digits",
       "1.00000000000000011102230246251565404236316680908203125" + std::string(750, '0') + "1",
       0x3FF0000000000001},
      {"the largest double", "1.7976931348623157e308", 0x7FEFFFFFFFFFFFFF},
      {"rounding down to the largest", "1.7976931348623158e308", 0x7FEFFFFFFFFFFFFF},
      {"the smallest normal", "2.2250738585072014e-308", 0x0010000000000000},
      {"the largest subnormal", "2.2250738585072009e-308", 0x000FFFFFFFFFFFFF},
      {"a subnormal rounding up to the smallest normal", "2.2250738585072013e-308",
       0x0010000000000000},
      {"the smallest subnormal", "4.9406564584124654e-324", 1},
      {"just above half the smallest", "2.4703282292062328e-324", 1},
      {"an exponent far beyond, on zero digits", "0e99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double value = 7;
    ASSERT_TRUE(readDecimalText(c.text, value));
    EXPECT_EQ(bitsOfDouble(value), c.bits);
  }
}

TEST(DecimalToDoubleTest, BeyondADoubleOrNoNumberIsFalse) {
  const std::string beyond[] = {
      "1e309",
      "-1.7976931348623159e308",
      "1e99999999999999999999",
      "1e-400",
      "2.4703282292062327e-324",
      // Half the smallest subnormal, exactly: a tie, to the even 0.
      exactText(1, -1075),
      "-" + std::string(400, '9'),
  };
  const std::string notNumbers[] = {"",     "-",     ".",     "-.",  "e5",  "1e",
                                    "1e+",  "1.2.3", " 1",    "1 ",  "inf", "nan",
                                    "0x10", "1,5",   "1e5.0", "--1", "1-",  "1e--1"};
  for (const std::string& text : beyond) {
    SCOPED_TRACE(text.substr(0, 40));
    double value = 7;
    EXPECT_FALSE(readDecimalText(text, value));
    EXPECT_EQ(value, 7);
  }
  for (const std::string& text : notNumbers) {
    SCOPED_TRACE(text);
    double value = 7;
    EXPECT_FALSE(readDecimalText(text, value));
  }
}

// The exact midpoint of two neighbouring doubles reads as the even one, and
// a hair above or below it as the nearer: all of its up to 767 digits
// decide, across the whole range, subnormals included.
TEST(DecimalToDoubleTest, MidpointsOfNeighboursRoundToEven) {
  std::mt19937_64 random(27);
  for (int i = 0; i < 3000; ++i) {
    std::uint64_t bits = random() & 0x7FEFFFFFFFFFFFFF;
    if (i % 3 == 0) {
      bits &= 0x800FFFFFFFFFFFFF;  // a subnormal
    }
    DoubleParts lower = partsOfDouble(doubleOfBits(bits));
    std::string midpoint = exactText(2 * lower.Significand + 1, lower.Exponent - 1);
    SCOPED_TRACE(midpoint);
    double value = 0;
    ASSERT_TRUE(readDecimalText(midpoint, value));
    EXPECT_EQ(bitsOfDouble(value), (bits & 1) == 0 ? bits : bits + 1);
    ASSERT_TRUE(readDecimalText(justAbove(midpoint), value));
    EXPECT_EQ(bitsOfDouble(value), bits + 1);
    ASSERT_TRUE(readDecimalText(justBelow(midpoint), value));
    EXPECT_EQ(bitsOfDouble(value), bits);
  }
}

TEST(DecimalToDoubleTest, DigitsAndAPowerOfTen) {
  EXPECT_EQ(doubleOfDecimal(std::uint64_t{15}, -1), 1.5);
  EXPECT_EQ(doubleOfDecimal(std::uint64_t{18446744073709551615u}, 0), 18446744073709551615.0);
  EXPECT_EQ(doubleOfDecimal(std::uint64_t{1}, -400), 0);
  EXPECT_EQ(bitsOfDouble(doubleOfDecimal(std::uint64_t{1}, 400)), 0x7FF0000000000000u);
  const char digits[] = "17976931348623157";
  EXPECT_EQ(bitsOfDouble(doubleOfDecimal(digits, 17, 292)), 0x7FEFFFFFFFFFFFFFu);
}

}  // namespace
